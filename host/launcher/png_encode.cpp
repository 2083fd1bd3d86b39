// PNG into memory with libpng (the web page has its own encoder, host/web/).

#include "host/launcher/png_encode.h"

#include <png.h>

namespace korax::host {

namespace {

// ---- PNG into memory ------------------------------------------------------------------------------

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  // libpng hands back the pointer given to png_set_write_fn, here the caller's string, so each
  // chunk is appended as it comes.
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}
void no_flush(png_structp) {}

}  // namespace

// `data` must hold width * height bytes with a palette, or three times as many without, with no
// padding between rows.
std::string encode_png(int width, int height, const std::vector<std::uint8_t>& data,
                       const std::vector<machine::Rgb>* palette) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this setjmp, which then returns nonzero: the
  // structs are freed and the result is empty, not the part written so far. A failed info
  // allocation takes the same way out, with no info to free.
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
    // Neighbouring palette numbers need not be similar colours, so predicting one dot from another
    // gains little.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    if (depth == 4) {
      // An odd width rounds up: 5 dots take 3 bytes, and the low half of the last one stays 0.
      row_bytes = static_cast<std::size_t>(width + 1) / 2;
      packed.assign(row_bytes * static_cast<std::size_t>(height), 0);
      // The left dot of a pair goes into the high four bits, as PNG orders them: indices 3 and 10
      // become 0x3A. An index must be below 16, or its upper bits would be lost or spill into its
      // neighbour.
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

}  // namespace korax::host
