// The check that the card interrupts the processor on the level its option byte selects: a
// handler of our own on the level's vector for 25 frames of the card's timing, the card armed
// meanwhile, then the previous handler back. The card's registers are addressed from iobase.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::uint16_t kFrameToggle = 0x04;  // reg_status bit 2: one period per frame
constexpr int kFrames = 25;
// Decided: the 25 frames (0.83 s at 525 lines, 1 s at 625) get 36 ticks (about 2 s); then
// RESET_INTRP as usual.
constexpr std::uint16_t kFrameTicks = 36;

}  // namespace

std::int16_t Korax::SET_INTRP_HDLR(std::int16_t level) {
  // Decided: cleared at the start; a flag left from an earlier run would pass a silent card.
  intr.seen = 0;

  const bool high = (level & 0x08) != 0;
  const std::uint8_t vector = high ? 0x71 : 0x0B;
  intr.previous = pc_.dos_get_vector(vector);
  intr.level = high ? 9 : 3;  // recorded before the handler can run
  pc_.dos_set_vector(vector, machine::InterruptVector{&Korax::DDINTRP, this});
  if (high)
    outp(0xA1, static_cast<std::uint8_t>(inp(0xA1) & 0xFD));
  else
    outp(0x21, static_cast<std::uint8_t>(inp(0x21) & 0xF7));

  const std::uint16_t inten = card_port(regoff::inten);
  const std::uint16_t status = card_port(regoff::status);
  outpw(inten, 3);  // armed

  // 25 rising edges of the frame toggle.
  const std::uint16_t start = pc_.bios_tick_count();
  const auto wait_until = [&](bool high_level) {
    for (;;) {
      if (ticks_since(start, pc_.bios_tick_count()) > kFrameTicks) return false;
      if (((inpw(status) & kFrameToggle) != 0) == high_level) return true;
    }
  };
  for (int n = 0; n < kFrames; ++n) {
    if (!wait_until(false) || !wait_until(true)) break;
  }

  RESET_INTRP();
  return intr.seen != 0 ? 0 : 1;
}

void Korax::RESET_INTRP() {
  pc_.dos_set_vector(intr.level == 9 ? 0x71 : 0x0B, intr.previous);
  outpw(card_port(regoff::inten), 0);  // no further interrupt
}

void Korax::DDINTRP(void* context) {
  Korax& k = *static_cast<Korax*>(context);
  const std::uint16_t inten = k.card_port(regoff::inten);
  k.inpw(inten);
  const std::uint16_t request = k.inpw(inten);  // the second read counts
  if ((request & 0x02) != 0) {
    // The card's request: accept it and end the interrupt at the controllers.
    k.outpw(inten, 2);
    k.intr.seen = 1;
    if (k.intr.level != 3) k.outp(0xA0, 0x20);
    k.outp(0x20, 0x20);
    return;
  }
  // Not the card's: on to the handler that was there before, as if it had gone there directly.
  if (k.intr.previous.fn != nullptr) k.intr.previous.fn(k.intr.previous.context);
}

}  // namespace korax::diag
