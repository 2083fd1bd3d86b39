// The loader of the card's programmable logic ("INITIALIZING PLA"): reads the init file once and
// clocks it into the logic through option-select register 3, reading every byte back, then checks
// that the logic came up and that its registers answer; up to 20 attempts.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::uint16_t kSetupPort = 0x96;
constexpr std::uint16_t kPos2 = 0x102;  // bit 0: card enable
constexpr std::uint16_t kPos3 = 0x103;  // configuration port
constexpr std::uint8_t kForced = 0x4A;  // bits 1, 3 (out of reset) and 6 (configuration enable)
constexpr std::uint8_t kClock = 0x80;   // the configuration clock
constexpr std::uint8_t kDone = 0x0A;    // both read 1 once the logic runs
constexpr std::uint8_t kAttempts = 20;

}  // namespace

std::uint16_t Korax::XILINIT(const char* file_name) {
  std::uint8_t attempts = kAttempts;
  std::uint16_t mismatches = 0;  // over all attempts; wraps at 65,536

  const machine::DosResult opened = pc_.dos_open(file_name);
  if (!opened.ok()) {
    outp(kSetupPort, 0x00);
    return 2;
  }
  const machine::DosResult got = pc_.dos_read(opened.value, load_buffer.data(), kImageSize);
  if (!got.ok()) {
    pc_.dos_close(opened.value);
    outp(kSetupPort, 0x00);
    return 3;
  }
  const std::uint16_t n = got.value;  // whatever the read returned, without a length check
  pc_.dos_close(opened.value);

  const std::uint16_t pcyaddr = card_port(regoff::pcyaddr);
  const std::uint16_t pcxaddr = card_port(regoff::pcxaddr);
  for (;;) {
    // Decided: a retry re-selects the card's slot, which the register test's attempt has left.
    if (attempts != kAttempts) outp(kSetupPort, card_setup);

    // Reset the logic and enable its configuration.
    outp(kPos2, 0x00);
    outp(kPos3, 0x8A);
    busy_loop(16);
    outp(kPos3, 0x80);  // bits 1 and 3 low: the reset pulse
    busy_loop(65536);
    outp(kPos3, 0x8A);
    busy_loop(200);
    outp(kPos3, 0xCA);
    busy_loop(65536);

    // One image byte per clock period: present it, read it back, then raise the clock.
    std::uint8_t last = 0xCA;
    for (std::uint16_t i = 0; i < n; ++i) {
      const std::uint8_t v = static_cast<std::uint8_t>(load_buffer[i] | kForced);
      outp(kPos3, v);
      const std::uint8_t r = static_cast<std::uint8_t>(inp(kPos3) | kForced);
      if (r != v) ++mismatches;  // counted only; the load goes on
      last = static_cast<std::uint8_t>(r | kClock);
      outp(kPos3, last);
    }
    // Six more clock cycles for the logic's start-up.
    for (int k = 0; k < 6; ++k) {
      outp(kPos3, static_cast<std::uint8_t>(last & ~kClock));
      outp(kPos3, static_cast<std::uint8_t>(last | kClock));
    }
    outp(kPos2, 0x01);

    if ((inp(kPos3) & kDone) == kDone) {
      outp(kSetupPort, 0x00);
      // The logic runs: its line and column registers must hold what is written to them.
      outpw(pcyaddr, 0x0001);
      if ((inpw(pcyaddr) & 0x1FF) == 1) {
        outpw(pcxaddr, 0x0001);
        if ((inpw(pcxaddr) & 0x3FF) == 1) return 0;
      }
    }

    if (--attempts == 0) break;
  }
  outp(kSetupPort, 0x00);
  return mismatches != 0 ? mismatches : 1;
}

}  // namespace korax::diag
