// The time-critical frame-buffer and timing primitives. They address the card as iobase plus
// the register offset, with the port computed once per call.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

void Korax::WRT_QUAD(std::uint16_t w1, std::uint16_t w2, std::uint16_t w3, std::uint16_t w4,
                     std::uint16_t count) {
  const std::uint16_t port = static_cast<std::uint16_t>(iobase + regoff::fbdata);
  for (std::uint16_t i = 0; i < count; ++i) {
    outpw(port, w1);
    outpw(port, w2);
    outpw(port, w3);
    outpw(port, w4);
  }
}

std::int16_t Korax::WAIT_SCAN() {
  return 1;  // not built yet: reports the time-out, having sampled nothing
}

}  // namespace korax::diag
