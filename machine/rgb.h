#pragma once
// A colour as a monitor shows it, eight bits each of red, green and blue, and a picture of them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korax::machine {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// An RGB image, three bytes a pixel, row by row.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

}  // namespace korax::machine
