/*
 * Decodes a whole PNG through libpng's simplified API into one packed buffer, three bytes a pixel,
 * row after row, which the pixel lookup then indexes.
 */
#pragma once
// PNG files read back as RGB, for the tests that look at the pictures the programs write.

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "machine/rgb.h"

namespace korax::testsupport {

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  machine::Rgb at(int x, int y) const {
    // There is no bounds check, so x and y must lie inside the picture. At width 10, pixel (2, 1)
    // starts at byte (1 * 10 + 2) * 3 = 36.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline std::optional<Png> read_png(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  // Must precede the sizing below, as PNG_IMAGE_SIZE depends on the format.
  image.format = PNG_FORMAT_RGB;
  Png png;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) return std::nullopt;
  return png;
}

}  // namespace korax::testsupport
