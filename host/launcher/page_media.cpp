/*
 * Encodes pictures as PNG and sound as Ogg Vorbis wholly in memory, and wraps bytes as base64 data
 * URIs that a page can carry inside itself. The libraries write through callbacks into strings, so
 * no file is opened. Pictures are stored with a palette: exactly when they have at most 256
 * colours, otherwise at half size with a fixed, dithered one. The two encoders return an empty
 * string when they have nothing to encode or a checked library step fails, so a caller should test
 * for that before building a URI.
 */
#include "host/launcher/page_media.h"

#include <png.h>
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace korax::host {

namespace {

// ---- PNG into memory ------------------------------------------------------------------------------

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  // The pointer is the one given to png_set_write_fn, here encode_png's local string, which
  // outlives every write.
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}
// The string has nothing to flush. The function still has to be passed, because libpng replaces a
// null one with its default, which treats the pointer as a FILE.
void no_flush(png_structp) {}

// Writes indexed rows (one palette index a dot) or RGB rows; empty on failure.
std::string encode_png(int width, int height, const std::vector<std::uint8_t>& data,
                       const std::vector<machine::Rgb>* palette) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this setjmp, which then returns non-zero, so later
  // failures share this exit with a failed info struct.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  // Fast compression: the page is written as the run ends, and a faster level loses little here.
  png_set_compression_level(png, 6);
  std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> packed;
  const std::vector<std::uint8_t>* rows = &data;
  if (palette) {
    // 16 colours or fewer: two dots a byte.
    const int depth = palette->size() <= 16 ? 4 : 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const machine::Rgb c : *palette) colours.push_back({c.r, c.g, c.b});
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    // Neighbouring palette indices are labels, not nearby brightness values, so the differences
    // that PNG filters store seldom compress better.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    if (depth == 4) {
      // Rounded up for odd widths: 5 dots take 3 bytes, and the low half of the last byte stays 0.
      // The left dot of a pair goes in the high half, as PNG requires, so indices 1 and 2 pack to
      // 0x12.
      row_bytes = static_cast<std::size_t>(width + 1) / 2;
      packed.assign(row_bytes * static_cast<std::size_t>(height), 0);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          packed[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 2)] |=
              static_cast<std::uint8_t>(data[static_cast<std::size_t>(y * width + x)]
                                        << (x % 2 ? 0 : 4));
      rows = &packed;
    } else {
      row_bytes = static_cast<std::size_t>(width);
    }
  } else {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows->data() + static_cast<std::size_t>(y) * row_bytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The picture's colours as palette indices, or false when it has more than 256.
bool index_colours(const machine::RgbImage& m, std::vector<machine::Rgb>& palette,
                   std::vector<std::uint8_t>& indices) {
  std::unordered_map<std::uint32_t, std::uint8_t> seen;
  const std::size_t dots = static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height);
  indices.resize(dots);
  // A key uses only 24 bits, so this start value matches no colour and the first dot is always
  // looked up. After that, a run of equal dots skips the map.
  std::uint32_t last = 0xFFFFFFFF;
  std::uint8_t last_index = 0;
  for (std::size_t i = 0; i < dots; ++i) {
    const std::uint32_t key = static_cast<std::uint32_t>(m.rgb[i * 3] << 16 | m.rgb[i * 3 + 1] << 8 |
                                                         m.rgb[i * 3 + 2]);
    if (key != last) {
      auto it = seen.find(key);
      if (it == seen.end()) {
        // A 257th colour ends the search, as its index would not fit in a byte. The palette and
        // indices are then only partly filled, and page_png goes on without them.
        if (seen.size() == 256) return false;
        // The map's size before the insertion is the new colour's index, which equals its position
        // in the palette only because the push below follows each insertion.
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
  // 6 × 7 × 6 gives 252 colours, which fits a byte index. The nesting, with blue changing fastest,
  // must agree with the index formula below.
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
      // The offset is in units of one level and depends on the dot's place in its 2 × 2 cell. A
      // value of 2.3 becomes 2, 2, 3 and 2 over the cell, averaging 2.25. No offset reaches half a
      // level, so pure black and full white stay flat.
      const double d = kDither[(y % 2) * 2 + x % 2];
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += picture.rgb[(static_cast<std::size_t>(2 * y + dy) * static_cast<std::size_t>(picture.width) +
                                static_cast<std::size_t>(2 * x + dx)) * 3 + static_cast<std::size_t>(c)];
        const double v = sum / (4.0 * 255.0) * (kLevels[c] - 1) + d;
        level[c] = std::clamp(static_cast<int>(std::lround(v)), 0, kLevels[c] - 1);
      }
      // Levels 2, 3 and 4 give (2 × 7 + 3) × 6 + 4 = 106, the cube entry with red 102, green 127
      // and blue 204.
      small[static_cast<std::size_t>(y * w + x)] =
          static_cast<std::uint8_t>((level[0] * kLevels[1] + level[1]) * kLevels[2] + level[2]);
    }
  return encode_png(w, h, small, &cube);
}

namespace {

// ---- Ogg Vorbis into memory ---------------------------------------------------------------------

struct Memory {
  // A string with a cursor that stands in for a file in libsndfile's callbacks. The cursor stays
  // between 0 and the string's length: seeks are clamped, reads stop at the end and writes grow
  // the string first.
  std::string bytes;
  sf_count_t at = 0;
};
sf_count_t mem_length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<Memory*>(user);
  const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
  // Any whence other than SEEK_SET and SEEK_CUR counts from the end.
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : size + offset;
  m->at = std::clamp<sf_count_t>(to, 0, size);
  return m->at;
}
sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  const sf_count_t n = std::min<sf_count_t>(count, static_cast<sf_count_t>(m->bytes.size()) - m->at);
  if (n <= 0) return 0;
  std::memcpy(ptr, m->bytes.data() + m->at, static_cast<std::size_t>(n));
  m->at += n;
  return n;
}
sf_count_t mem_write(const void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  const auto at = static_cast<std::size_t>(m->at);
  // Grows only by what passes the end: 4 bytes written at 8 in a string of 10 make it 12. A write
  // after a seek back replaces bytes in place.
  if (m->bytes.size() < at + static_cast<std::size_t>(count)) m->bytes.resize(at + static_cast<std::size_t>(count));
  std::memcpy(m->bytes.data() + at, ptr, static_cast<std::size_t>(count));
  m->at += count;
  return count;
}
sf_count_t mem_tell(void* user) { return static_cast<Memory*>(user)->at; }

// At this rate nothing above 8 kHz can be kept, in exchange for less data in the page.
constexpr int kPageRate = 16000;

}  // namespace

std::string page_ogg(const std::vector<float>& left, const std::vector<float>& right, double rate) {
  // The longer channel is cut to the shorter, so each frame has both samples.
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0 || rate <= 0) return {};
  std::vector<float> in(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) in[2 * i] = left[i], in[2 * i + 1] = right[i];
  const double ratio = kPageRate / rate;
  // Room for the expected frames plus 32 spare, as the product is truncated: 48,000 frames at 48
  // kHz give 16,000 + 32. The resize after the conversion cuts this to the frames really produced,
  // so no silent tail is encoded.
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(frames) * ratio) * 2 + 64);
  SRC_DATA src{};
  src.data_in = in.data();
  src.input_frames = static_cast<long>(frames);
  src.data_out = out.data();
  src.output_frames = static_cast<long>(out.size() / 2);
  src.src_ratio = ratio;
  if (src_simple(&src, SRC_SINC_FASTEST, 2) != 0) return {};
  out.resize(static_cast<std::size_t>(src.output_frames_gen) * 2);
  // The sinc filter can overshoot near loud peaks, so samples are brought back to full scale
  // before encoding.
  for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);

  Memory memory;
  // The callbacks are matched by position: length, seek, read, write, tell. This struct and memory
  // must both outlive the open file.
  SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
  SF_INFO info{};
  info.samplerate = kPageRate;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (file == nullptr) return {};
  double quality = 0.3;  // of 0 (lowest) … 1 (highest): a small file that still sounds right
  // The quality must be set before the first samples are written, since the encoder is set up by
  // then.
  sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  const sf_count_t written = sf_writef_float(file, out.data(), static_cast<sf_count_t>(out.size() / 2));
  const bool ok = written == static_cast<sf_count_t>(out.size() / 2);
  // Closing writes the encoder's remaining data through mem_write, so memory.bytes is complete
  // only after this call.
  sf_close(file);
  return ok ? memory.bytes : std::string();
}

std::string data_uri(std::string_view media_type, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:" + std::string(media_type) + ";base64,";
  // Base64 gives 4 characters for each 3 bytes or part of them, so 4 bytes need 8.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size − 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte is made unsigned first, or a negative char would spread its sign bits over the
    // others. "Man" comes out as "TWFu".
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  // One or two bytes may remain, and "=" fills the group to four characters: "M" gives "TQ==" and
  // "Ma" gives "TWE=". With none left, nothing is added.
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
