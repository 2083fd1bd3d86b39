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

// Register offsets from the card's I/O base.
namespace regoff {
inline constexpr std::uint16_t inten = 0x00;
inline constexpr std::uint16_t status = 0x02;
inline constexpr std::uint16_t tvmode = 0x04;
inline constexpr std::uint16_t commode = 0x06;
inline constexpr std::uint16_t sda = 0x08;
inline constexpr std::uint16_t scl = 0x0A;
inline constexpr std::uint16_t audcnt = 0x0C;
inline constexpr std::uint16_t colkey = 0x0E;
inline constexpr std::uint16_t wecr = 0x10;
inline constexpr std::uint16_t pramcr = 0x12;
inline constexpr std::uint16_t pramclr = 0x14;
inline constexpr std::uint16_t prdatr = 0x16;
inline constexpr std::uint16_t pcyaddr = 0x18;
inline constexpr std::uint16_t vref = 0x1A;
inline constexpr std::uint16_t sya = 0x1C;
inline constexpr std::uint16_t unused = 0x1E;
inline constexpr std::uint16_t pcxaddr = 0x20;
inline constexpr std::uint16_t pcxainc = 0x22;
inline constexpr std::uint16_t sxa = 0x24;
inline constexpr std::uint16_t href = 0x26;
inline constexpr std::uint16_t vidfmt = 0x28;
inline constexpr std::uint16_t ilcr = 0x2A;
inline constexpr std::uint16_t olcr = 0x2C;
inline constexpr std::uint16_t audlden = 0x2E;
inline constexpr std::uint16_t fbdata = 0x30;
inline constexpr std::uint16_t vidoutcr = 0x32;
inline constexpr std::uint16_t ldhrcnt = 0x34;
inline constexpr std::uint16_t ldxpndx = 0x36;
inline constexpr std::uint16_t ldxpndy = 0x38;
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
  RegWord reg_inten{regoff::inten};
  RegWord reg_status{regoff::status};
  RegWord reg_tvmode{regoff::tvmode};
  RegWord reg_commode{regoff::commode};
  RegWord reg_sda{regoff::sda};
  RegWord reg_scl{regoff::scl};
  RegWord reg_audcnt{regoff::audcnt};
  RegWord reg_colkey{regoff::colkey};
  RegWord reg_wecr{regoff::wecr};
  RegWord reg_pramcr{regoff::pramcr};
  RegWord reg_pramclr{regoff::pramclr};
  RegWord reg_prdatr{regoff::prdatr};
  RegWord reg_pcyaddr{regoff::pcyaddr};
  RegWord reg_vref{regoff::vref};
  RegWord reg_sya{regoff::sya};
  RegWord reg_unused{regoff::unused};
  RegWord reg_pcxaddr{regoff::pcxaddr};
  RegWord reg_pcxainc{regoff::pcxainc};
  RegWord reg_sxa{regoff::sxa};
  RegWord reg_href{regoff::href};
  RegWord reg_vidfmt{regoff::vidfmt};
  RegWord reg_ilcr{regoff::ilcr};
  RegWord reg_olcr{regoff::olcr};
  RegWord reg_audlden{regoff::audlden};
  RegWord reg_fbdata{regoff::fbdata};
  RegWord reg_vidoutcr{regoff::vidoutcr};
  RegWord reg_ldhrcnt{regoff::ldhrcnt};
  RegWord reg_ldxpndx{regoff::ldxpndx};
  RegWord reg_ldxpndy{regoff::ldxpndy};
  bool ports_set = false;  // the card was found: the words are iobase + offset
};

// Points every register word at base + its offset. Recomputed from the offsets, so finding the
// card a second time leaves the words at base + offset.
inline void set_register_ports(Registers& r, std::uint16_t base) {
  const auto at = [base](std::uint16_t offset) {
    return RegWord{static_cast<std::uint16_t>(base + offset)};
  };
  r.reg_inten = at(regoff::inten);
  r.reg_status = at(regoff::status);
  r.reg_tvmode = at(regoff::tvmode);
  r.reg_commode = at(regoff::commode);
  r.reg_sda = at(regoff::sda);
  r.reg_scl = at(regoff::scl);
  r.reg_audcnt = at(regoff::audcnt);
  r.reg_colkey = at(regoff::colkey);
  r.reg_wecr = at(regoff::wecr);
  r.reg_pramcr = at(regoff::pramcr);
  r.reg_pramclr = at(regoff::pramclr);
  r.reg_prdatr = at(regoff::prdatr);
  r.reg_pcyaddr = at(regoff::pcyaddr);
  r.reg_vref = at(regoff::vref);
  r.reg_sya = at(regoff::sya);
  r.reg_unused = at(regoff::unused);
  r.reg_pcxaddr = at(regoff::pcxaddr);
  r.reg_pcxainc = at(regoff::pcxainc);
  r.reg_sxa = at(regoff::sxa);
  r.reg_href = at(regoff::href);
  r.reg_vidfmt = at(regoff::vidfmt);
  r.reg_ilcr = at(regoff::ilcr);
  r.reg_olcr = at(regoff::olcr);
  r.reg_audlden = at(regoff::audlden);
  r.reg_fbdata = at(regoff::fbdata);
  r.reg_vidoutcr = at(regoff::vidoutcr);
  r.reg_ldhrcnt = at(regoff::ldhrcnt);
  r.reg_ldxpndx = at(regoff::ldxpndx);
  r.reg_ldxpndy = at(regoff::ldxpndy);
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
