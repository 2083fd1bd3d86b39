// The time-critical frame-buffer and timing primitives. They address the card as iobase plus
// the register offset, with the port computed once per call (once per line in VRAMTEST).

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::uint16_t kFieldToggle = 0x02;  // reg_status bit 1: one period per field
// Ticks WAIT_SCAN allows from its start to the end of its first sampled period (about 0.66 s).
constexpr std::uint16_t kScanTicks = 12;
// Decided: the last three waits (1.5 periods) get 12 ticks of their own, then sampling off, 1.
constexpr std::uint16_t kScanEndTicks = 12;

}  // namespace

void Korax::WRT_QUAD(std::uint16_t w1, std::uint16_t w2, std::uint16_t w3, std::uint16_t w4,
                     std::uint16_t count) {
  const std::uint16_t port = card_port(regoff::fbdata);
  for (std::uint16_t i = 0; i < count; ++i) {
    outpw(port, w1);
    outpw(port, w2);
    outpw(port, w3);
    outpw(port, w4);
  }
}

std::int16_t Korax::WAIT_SCAN() {
  const std::uint16_t s = card_port(regoff::status);
  // The tick count's low word against the deadline, as unsigned 16-bit numbers. Started in the
  // last 12 ticks of a 65,536-tick round, the deadline has wrapped below the tick count and the
  // first check times out. Midnight is never taken for a time-out: the low word starts again
  // from 0, below any deadline, and a card whose timing stands still is given up only once the
  // new day's count has passed the deadline (189 ticks, about 10 s, after a start in the old
  // day's last 12 ticks).
  const std::uint16_t deadline = static_cast<std::uint16_t>(pc_.bios_tick_count() + kScanTicks);
  const auto wait_until = [&](bool high) {
    for (;;) {
      if (pc_.bios_tick_count() > deadline) return false;
      if (((inpw(s) & kFieldToggle) != 0) == high) return true;
    }
  };
  if (!wait_until(true)) return 1;
  if (!wait_until(false)) return 1;
  outpw(s, 1);  // sampling on, from a falling edge
  if (!wait_until(true)) return 1;  // sampling stays on

  const std::uint16_t start = pc_.bios_tick_count();
  const auto wait_bounded = [&](bool high) {
    for (;;) {
      if (ticks_since(start, pc_.bios_tick_count()) > kScanEndTicks) return false;
      if (((inpw(s) & kFieldToggle) != 0) == high) return true;
    }
  };
  if (!wait_bounded(false) || !wait_bounded(true) || !wait_bounded(false)) {
    outpw(s, 0);
    return 1;
  }
  outpw(s, 0);  // sampling off: the buffer holds two periods' picture, frozen
  return 0;
}

std::int16_t Korax::VRAMTEST() {
  const std::uint16_t fbdata = card_port(regoff::fbdata);
  const std::uint16_t pcyaddr = card_port(regoff::pcyaddr);
  const std::uint16_t pcxaddr = card_port(regoff::pcxaddr);
  machine::Pc& bus = pc_;  // held in a register through the inner loops
  vram.pass = 0;
  for (;;) {
    outpw(card_port(regoff::pcxainc), 1);
    outpw(card_port(regoff::wecr), 3);
    const std::uint16_t pattern = vram.pattern;

    // Every line holds its column numbers, XOR the pattern word.
    for (std::uint16_t line = 0; line < 512; ++line) {
      outpw(pcyaddr, line);
      outpw(pcxaddr, 0);
      for (std::uint16_t i = 0; i < 1024; ++i)
        bus.outpw(fbdata, static_cast<std::uint16_t>(pattern ^ i));
    }
    for (std::uint16_t line = 0; line < 512; ++line) {
      outpw(pcyaddr, line);
      outpw(pcxaddr, 0);
      for (std::uint16_t i = 0; i < 1024; ++i) {
        if (((bus.inpw(fbdata) ^ pattern) & 0xFFF) != i) return 1;  // the pattern stays as it was
      }
    }

    ++vram.pass;
    vram.pattern ^= 0xFFFF;  // the next pass, and the next call, write the complements
    if (vram.pass == 5) return 0;
  }
}

}  // namespace korax::diag
