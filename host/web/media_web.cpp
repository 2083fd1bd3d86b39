// Pictures and sound files in the page: the browser decodes what the person drops on an input
// (createImageBitmap, decodeAudioData) before the run, and the page's script keeps the pixels and
// samples by file name; reading such a file here takes them. The pictures the page writes (the
// run report's, --snapshot's) are PNG files of stored (uncompressed) deflate blocks: what the
// browser shows and saves like any other, and what a server compresses on the way.

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/launcher/page_media.h"
#include "host/launcher/png_encode.h"
#include "machine/picture_file.h"
#include "machine/png_file.h"
#include "machine/sources/line_input.h"

// A picture the page decoded: its size into *width and *height, 0 if it has none by that name.
EM_JS(int, page_decoded_picture, (const char* path, int* width, int* height), {
  const page = Module.koraxPage;
  const p = page && page.decodedPictures[UTF8ToString(path)];
  if (!p) return 0;
  HEAP32[width >> 2] = p.width;
  HEAP32[height >> 2] = p.height;
  return 1;
});
EM_JS(void, page_decoded_picture_rgb, (const char* path, unsigned char* out), {
  HEAPU8.set(Module.koraxPage.decodedPictures[UTF8ToString(path)].rgb, out);
});
// A sound the page decoded: its frame count, channel count and rate; 0 if it has none.
EM_JS(int, page_decoded_sound, (const char* path, int* channels, double* rate), {
  const page = Module.koraxPage;
  const s = page && page.decodedSounds[UTF8ToString(path)];
  if (!s) return 0;
  HEAP32[channels >> 2] = s.channels.length;
  HEAPF64[rate >> 3] = s.rate;
  return s.channels[0].length;
});
EM_JS(void, page_decoded_sound_channel, (const char* path, int channel, float* out), {
  HEAPF32.set(Module.koraxPage.decodedSounds[UTF8ToString(path)].channels[channel], out >> 2);
});

namespace korax {

namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& out, const char type[4], const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

// The rows (each with its filter byte) as a zlib stream of stored blocks.
std::string stored_zlib(const std::string& raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, b << 16 | a);
  return out;
}

}  // namespace

namespace host {

std::string encode_png(int width, int height, const std::vector<std::uint8_t>& data,
                       const std::vector<machine::Rgb>* palette) {
  if (width <= 0 || height <= 0) return {};
  const std::size_t dot_bytes = palette ? 1 : 3;
  const std::size_t row = static_cast<std::size_t>(width) * dot_bytes;
  if (data.size() < row * static_cast<std::size_t>(height)) return {};
  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header += '\x08';                        // 8 bits a sample
  header += palette ? '\x03' : '\x02';     // indexed or RGB
  header += std::string("\0\0\0", 3);      // deflate, adaptive filters, no interlace
  std::string raw;
  raw.reserve((row + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(data.data()) + static_cast<std::size_t>(y) * row, row);
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  if (palette) {
    std::string colours;
    for (const machine::Rgb c : *palette) colours += {static_cast<char>(c.r), static_cast<char>(c.g),
                                                     static_cast<char>(c.b)};
    chunk(out, "PLTE", colours);
  }
  chunk(out, "IDAT", stored_zlib(raw));
  chunk(out, "IEND", "");
  return out;
}

// The page's report plays its sound from WAV (there is no Vorbis encoder here): 16-bit PCM at
// the card's own rate, or, from a faster rate, the mean of each few samples at 16 kHz or a little
// above, which keeps what a person hears of the tests' sounds and the file small.
PageSound page_sound(const std::vector<float>& left, const std::vector<float>& right, double rate) {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0 || !(rate >= 1000) || rate > 1e6) return {{}, "audio/wav"};
  const auto step = static_cast<std::size_t>(std::max(1.0, std::floor(rate / 16000)));
  const auto out_rate = static_cast<std::uint32_t>(std::lround(rate / static_cast<double>(step)));
  const std::size_t out_frames = frames / step;
  const std::uint32_t data_size = static_cast<std::uint32_t>(out_frames * 4);
  std::string wav;
  wav.reserve(44 + data_size);
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  wav += "RIFF";
  le(36 + data_size, 4);
  wav += "WAVEfmt ";
  le(16, 4);
  le(1, 2);             // PCM
  le(2, 2);             // stereo
  le(out_rate, 4);
  le(out_rate * 4, 4);  // bytes a second
  le(4, 2);             // bytes a frame
  le(16, 2);
  wav += "data";
  le(data_size, 4);
  const auto sample = [&](const std::vector<float>& v, std::size_t at) {
    double sum = 0;
    for (std::size_t i = at; i < at + step; ++i) sum += static_cast<double>(v[i]);
    const double s = std::clamp(sum / static_cast<double>(step), -1.0, 1.0);
    le(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767))), 2);
  };
  for (std::size_t f = 0; f < out_frames; ++f) {
    sample(left, f * step);
    sample(right, f * step);
  }
  return {std::move(wav), "audio/wav"};
}

}  // namespace host

namespace machine {

std::optional<std::string> encode_png(const RgbImage& image, std::string& error) {
  std::string bytes = host::encode_png(image.width, image.height, image.rgb, nullptr);
  if (bytes.empty()) {
    error = "the picture has no dots";
    return std::nullopt;
  }
  return bytes;
}

bool write_png(const std::filesystem::path& file, const RgbImage& image, std::string& error) {
  const std::string bytes = host::encode_png(image.width, image.height, image.rgb, nullptr);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (bytes.empty() || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      !out.flush()) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

std::optional<RgbImage> read_picture(const std::filesystem::path& file, std::string& error) {
  int width = 0, height = 0;
  if (!page_decoded_picture(file.string().c_str(), &width, &height) || width <= 0 || height <= 0) {
    error = "the page has not decoded " + file.string() + " (drop the picture on the page)";
    return std::nullopt;
  }
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  page_decoded_picture_rgb(file.string().c_str(), image.rgb.data());
  return image;
}

std::shared_ptr<const Recording> Recording::read(const std::string& path) {
  int channels = 0;
  double rate = 0;
  const int frames = page_decoded_sound(path.c_str(), &channels, &rate);
  if (frames <= 0 || channels < 1 || rate <= 0) throw std::runtime_error("the page has not decoded it");
  if (frames > kLongestRecording)
    throw std::runtime_error("it is longer than " + std::to_string(kLongestRecording) + " sample frames");
  std::vector<float> left(static_cast<std::size_t>(frames)), right;
  page_decoded_sound_channel(path.c_str(), 0, left.data());
  if (channels >= 2) {
    right.resize(static_cast<std::size_t>(frames));
    page_decoded_sound_channel(path.c_str(), 1, right.data());
  }
  // As a sound card's converter takes it: beyond full scale clipped, a NaN as silence.
  for (std::vector<float>* v : {&left, &right})
    for (float& s : *v) s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
  return of(rate, std::move(left), std::move(right));
}

}  // namespace machine

}  // namespace korax
