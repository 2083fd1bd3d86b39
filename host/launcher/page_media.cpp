/*
 * Prepares pictures and raw bytes for embedding in a page. page_png first asks index_colours for
 * an exact palette and, if that works, encodes the picture at full size. Otherwise it averages the
 * picture down to half size and maps it onto a fixed cube of colours. data_uri is independent of
 * both and encodes any bytes as base64.
 */
#include "host/launcher/page_media.h"

#include "host/launcher/png_encode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace korax::host {

namespace {

// The picture's colours as palette indices, or false when it has more than 256.
bool index_colours(const machine::RgbImage& m, std::vector<machine::Rgb>& palette,
                   std::vector<std::uint8_t>& indices) {
  std::unordered_map<std::uint32_t, std::uint8_t> seen;
  const std::size_t dots = static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height);
  indices.resize(dots);
  // No 24-bit colour has this value, so the first dot is always looked up. After that, a run of
  // one colour skips the map.
  std::uint32_t last = 0xFFFFFFFF;
  std::uint8_t last_index = 0;
  for (std::size_t i = 0; i < dots; ++i) {
    const std::uint32_t key = static_cast<std::uint32_t>(m.rgb[i * 3] << 16 | m.rgb[i * 3 + 1] << 8 |
                                                         m.rgb[i * 3 + 2]);
    if (key != last) {
      auto it = seen.find(key);
      if (it == seen.end()) {
        // A 257th colour would not fit a one-byte index. The palette is left partly filled, and
        // page_png then ignores it.
        if (seen.size() == 256) return false;
        // The size is read before the insertion, so the index equals the position the colour takes
        // in the palette on the next line.
        it = seen.emplace(key, static_cast<std::uint8_t>(seen.size())).first;
        palette.push_back({m.rgb[i * 3], m.rgb[i * 3 + 1], m.rgb[i * 3 + 2]});
      }
      last = key;
      last_index = it->second;
    }
    indices[i] = last_index;
  }
  return true;
}

}  // namespace

std::string page_png(const machine::RgbImage& picture) {
  if (picture.width <= 0 || picture.height <= 0) return {};
  std::vector<machine::Rgb> palette;
  std::vector<std::uint8_t> indices;
  if (index_colours(picture, palette, indices))
    return encode_png(picture.width, picture.height, indices, &palette);
  // Live video: half the dots each way (each the mean of four), 6 × 7 × 6 levels with a 2 × 2
  // ordered dither.
  const int w = picture.width / 2, h = picture.height / 2;
  constexpr int kLevels[3] = {6, 7, 6};
  constexpr double kDither[4] = {-0.375, 0.125, 0.375, -0.125};
  std::vector<machine::Rgb> cube;
  for (int r = 0; r < kLevels[0]; ++r)
    for (int g = 0; g < kLevels[1]; ++g)
      for (int b = 0; b < kLevels[2]; ++b)
        cube.push_back({static_cast<std::uint8_t>(r * 255 / (kLevels[0] - 1)),
                        static_cast<std::uint8_t>(g * 255 / (kLevels[1] - 1)),
                        static_cast<std::uint8_t>(b * 255 / (kLevels[2] - 1))});
  std::vector<std::uint8_t> small(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int level[3];
      const double d = kDither[(y % 2) * 2 + x % 2];
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += picture.rgb[(static_cast<std::size_t>(2 * y + dy) * static_cast<std::size_t>(picture.width) +
                                static_cast<std::size_t>(2 * x + dx)) * 3 + static_cast<std::size_t>(c)];
        // The dither shifts the level before rounding: a mean of 128 in red is 2.51 of 5, which
        // becomes 2 with -0.375 and 3 with 0.375, so neighbouring dots mix the two.
        const double v = sum / (4.0 * 255.0) * (kLevels[c] - 1) + d;
        level[c] = std::clamp(static_cast<int>(std::lround(v)), 0, kLevels[c] - 1);
      }
      // Must follow the loop order that filled the cube, red outermost and blue innermost: levels
      // 2, 3, 4 give (2 × 7 + 3) × 6 + 4 = 106, and the highest is 251.
      small[static_cast<std::size_t>(y * w + x)] =
          static_cast<std::uint8_t>((level[0] * kLevels[1] + level[1]) * kLevels[2] + level[2]);
    }
  return encode_png(w, h, small, &cube);
}

std::string data_uri(std::string_view media_type, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:" + std::string(media_type) + ";base64,";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs under two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned cast, a byte from 0x80 up could be sign-extended and spoil the other
    // bits.
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  // One byte left over gives two digits and two equals signs; two bytes give three digits and one.
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace korax::host
