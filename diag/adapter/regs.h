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

// The register words: the port at which each card register is written and read.
struct Registers {
  std::uint16_t reg_inten = regoff::inten;
  std::uint16_t reg_status = regoff::status;
  std::uint16_t reg_tvmode = regoff::tvmode;
  std::uint16_t reg_commode = regoff::commode;
  std::uint16_t reg_sda = regoff::sda;
  std::uint16_t reg_scl = regoff::scl;
  std::uint16_t reg_audcnt = regoff::audcnt;
  std::uint16_t reg_colkey = regoff::colkey;
  std::uint16_t reg_wecr = regoff::wecr;
  std::uint16_t reg_pramcr = regoff::pramcr;
  std::uint16_t reg_pramclr = regoff::pramclr;
  std::uint16_t reg_prdatr = regoff::prdatr;
  std::uint16_t reg_pcyaddr = regoff::pcyaddr;
  std::uint16_t reg_vref = regoff::vref;
  std::uint16_t reg_sya = regoff::sya;
  std::uint16_t reg_unused = regoff::unused;
  std::uint16_t reg_pcxaddr = regoff::pcxaddr;
  std::uint16_t reg_pcxainc = regoff::pcxainc;
  std::uint16_t reg_sxa = regoff::sxa;
  std::uint16_t reg_href = regoff::href;
  std::uint16_t reg_vidfmt = regoff::vidfmt;
  std::uint16_t reg_ilcr = regoff::ilcr;
  std::uint16_t reg_olcr = regoff::olcr;
  std::uint16_t reg_audlden = regoff::audlden;
  std::uint16_t reg_fbdata = regoff::fbdata;
  std::uint16_t reg_vidoutcr = regoff::vidoutcr;
  std::uint16_t reg_ldhrcnt = regoff::ldhrcnt;
  std::uint16_t reg_ldxpndx = regoff::ldxpndx;
  std::uint16_t reg_ldxpndy = regoff::ldxpndy;
};

// Points every register word at base + its offset. Recomputed from the offsets, so finding the
// card a second time leaves the words at base + offset.
inline void set_register_ports(Registers& r, std::uint16_t base) {
  r.reg_inten = base + regoff::inten;
  r.reg_status = base + regoff::status;
  r.reg_tvmode = base + regoff::tvmode;
  r.reg_commode = base + regoff::commode;
  r.reg_sda = base + regoff::sda;
  r.reg_scl = base + regoff::scl;
  r.reg_audcnt = base + regoff::audcnt;
  r.reg_colkey = base + regoff::colkey;
  r.reg_wecr = base + regoff::wecr;
  r.reg_pramcr = base + regoff::pramcr;
  r.reg_pramclr = base + regoff::pramclr;
  r.reg_prdatr = base + regoff::prdatr;
  r.reg_pcyaddr = base + regoff::pcyaddr;
  r.reg_vref = base + regoff::vref;
  r.reg_sya = base + regoff::sya;
  r.reg_unused = base + regoff::unused;
  r.reg_pcxaddr = base + regoff::pcxaddr;
  r.reg_pcxainc = base + regoff::pcxainc;
  r.reg_sxa = base + regoff::sxa;
  r.reg_href = base + regoff::href;
  r.reg_vidfmt = base + regoff::vidfmt;
  r.reg_ilcr = base + regoff::ilcr;
  r.reg_olcr = base + regoff::olcr;
  r.reg_audlden = base + regoff::audlden;
  r.reg_fbdata = base + regoff::fbdata;
  r.reg_vidoutcr = base + regoff::vidoutcr;
  r.reg_ldhrcnt = base + regoff::ldhrcnt;
  r.reg_ldxpndx = base + regoff::ldxpndx;
  r.reg_ldxpndy = base + regoff::ldxpndy;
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
};

}  // namespace korax::diag
