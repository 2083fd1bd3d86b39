#pragma once
// A colour as a monitor shows it: eight bits each of red, green and blue.

#include <cstdint>

namespace korax::machine {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

}  // namespace korax::machine
