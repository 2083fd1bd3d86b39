#pragma once
// A 32-bit integer hash with full avalanche: fixed pseudo-random values from an index, for what
// the models fill with "whatever was there" (the frame buffer at power-on) and for the video
// sources' noise, the same on every run.

#include <cstdint>

namespace korax::machine {

constexpr std::uint32_t mix32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

}  // namespace korax::machine
