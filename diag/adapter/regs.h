#pragma once
// The adapter's register map and the shared adapter state of the diagnostics.
//
// The card has 29 word-wide registers at even offsets 0x00 to 0x38 above its I/O base. The
// program keeps one port word per register; each word holds the bare offset until the card has
// been found, and iobase + offset from then on (set_register_ports). The time-critical routines
// (logic loader, frame-buffer primitives, interrupt check, audio transfers) skip the words and
// add the offsets below to iobase themselves.

#include <array>
#include <cstdint>

namespace korax::diag {

// The 29 registers, each once: its name (the register word is reg_ and the name) and its offset
// from the card's I/O base. The offsets, the register words and set_register_ports follow from
// this one list.
#define KORAX_PROGRAM_REGISTERS(X) \
  X(inten, 0x00) \
  X(status, 0x02) \
  X(tvmode, 0x04) \
  X(commode, 0x06) \
  X(sda, 0x08) \
  X(scl, 0x0A) \
  X(audcnt, 0x0C) \
  X(colkey, 0x0E) \
  X(wecr, 0x10) \
  X(pramcr, 0x12) \
  X(pramclr, 0x14) \
  X(prdatr, 0x16) \
  X(pcyaddr, 0x18) \
  X(vref, 0x1A) \
  X(sya, 0x1C) \
  X(unused, 0x1E) \
  X(pcxaddr, 0x20) \
  X(pcxainc, 0x22) \
  X(sxa, 0x24) \
  X(href, 0x26) \
  X(vidfmt, 0x28) \
  X(ilcr, 0x2A) \
  X(olcr, 0x2C) \
  X(audlden, 0x2E) \
  X(fbdata, 0x30) \
  X(vidoutcr, 0x32) \
  X(ldhrcnt, 0x34) \
  X(ldxpndx, 0x36) \
  X(ldxpndy, 0x38)

// Register offsets from the card's I/O base.
namespace regoff {
#define KORAX_REGISTER_OFFSET(name, offset) inline constexpr std::uint16_t name = offset;
KORAX_PROGRAM_REGISTERS(KORAX_REGISTER_OFFSET)
#undef KORAX_REGISTER_OFFSET
}  // namespace regoff

// A register word: the port at which one card register is written and read. Until the card has
// been found it holds the bare offset, which is a port of the system board (0x20 and 0x21 are the
// interrupt controller's), so the accesses through a register word (Korax::outpw(RegWord, …) and
// its sisters) leave the bus alone until set_register_ports has run.
struct RegWord {
  std::uint16_t port;
  constexpr operator std::uint16_t() const { return port; }
};

// The register words, and whether they hold absolute ports yet.
struct Registers {
#define KORAX_REGISTER_WORD(name, offset) RegWord reg_##name{regoff::name};
  KORAX_PROGRAM_REGISTERS(KORAX_REGISTER_WORD)
#undef KORAX_REGISTER_WORD
  bool ports_set = false;  // the card was found: the words are iobase + offset
};

// Points every register word at base + its offset. Recomputed from the offsets, so finding the
// card a second time leaves the words at base + offset.
inline void set_register_ports(Registers& r, std::uint16_t base) {
#define KORAX_REGISTER_PORT(name, offset) \
  r.reg_##name = RegWord{static_cast<std::uint16_t>(base + regoff::name)};
  KORAX_PROGRAM_REGISTERS(KORAX_REGISTER_PORT)
#undef KORAX_REGISTER_PORT
  r.ports_set = true;
}

// Classification of a video input, as kept in AdapterState::mode.
namespace vmode {
inline constexpr std::int16_t unprobed = 0;
inline constexpr std::int16_t ntsc = 1;
inline constexpr std::int16_t svhs = 2;
inline constexpr std::int16_t pal = 3;
inline constexpr std::int16_t none = 10;
}  // namespace vmode

// The state the start-up sequence, the test catalogue and the tests hand to each other. It lives
// for the whole program run; only the fields the run loop names are reset between runs.
struct AdapterState {
  std::int16_t iobase = 0;   // 0x0300, 0x1300 … 0x7300 once the card is found
  std::int16_t intrpt3 = 0;  // raw option byte (POS register 4); bit 3 selects level 9
  std::array<std::int16_t, 3> mode{vmode::unprobed, vmode::unprobed, vmode::unprobed};
  std::int16_t curr = 0;        // current video input: 0 = V1, 1 = V2, 2 = V3
  std::int16_t advanced = 0;    // advanced or factory mode: no questions, timed pauses instead
  std::int16_t morv = 0;        // factory mode (always with advanced)
  std::int16_t loop = 0;        // the operator chose to repeat a test
  std::int16_t vid = 1;         // test catalogue in use: 1 video, 0 audio
  std::int16_t error = 0;       // non-zero once the run has failed
  std::int16_t discon = 0;      // the black-level test asked for an input to be disconnected
  std::int16_t initialize = 0;  // the one-time bring-up steps have completed
  // The setup value (0x08 + slot) of the slot the card was found in; 0x00 while it is not found.
  std::uint8_t card_setup = 0x00;
};

}  // namespace korax::diag
