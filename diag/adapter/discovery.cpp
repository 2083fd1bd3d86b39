// Finding the card on the option-select bus, its first logic reset, the control chip's register
// set-up, and the small pattern-RAM and frame-buffer set-up operations built on the burst writer.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::uint16_t kSetupPort = 0x96;  // 0x08 + slot selects a slot, 0x00 ends setup
constexpr std::uint16_t kPos0 = 0x100;      // adapter identifier, low byte
constexpr std::uint16_t kPos1 = 0x101;      // adapter identifier, high byte
constexpr std::uint16_t kPos2 = 0x102;      // card enable
constexpr std::uint16_t kPos3 = 0x103;      // logic configuration port
constexpr std::uint16_t kPos4 = 0x104;      // option byte: I/O base, interrupt level
constexpr std::uint8_t kIdLow = 0xB3;
constexpr std::uint8_t kIdHigh = 0x80;
constexpr std::uint8_t kSlotsSearched = 7;

}  // namespace

std::int16_t Korax::chk_mach() {
  for (std::uint8_t slot = 0; slot < kSlotsSearched; ++slot) {
    outp(kSetupPort, static_cast<std::uint8_t>(slot + 0x08));
    if (inp(kPos0) != kIdLow) continue;
    if (inp(kPos1) != kIdHigh) continue;

    outp(kPos2, 0x00);  // disabled until its logic is loaded
    iobase = static_cast<std::int16_t>(((inp(kPos4) & 7) << 12) | 0x300);

    // First reset of the card's logic.
    outp(kPos3, 0x0A);
    busy_loop(30);
    outp(kPos3, 0x00);
    busy_loop(32000);
    outp(kPos3, 0x0A);
    busy_loop(200);
    outp(kPos3, 0x4A);

    set_register_ports(*this, static_cast<std::uint16_t>(iobase));
    intrpt3 = inp(kPos4);
    card_setup = static_cast<std::uint8_t>(slot + 0x08);  // for the logic loader's retries
    // The slot stays selected for setup: the logic loader clocks the image in through it.
    return 0;
  }
  outp(kSetupPort, 0x00);
  card_setup = 0x00;
  return 1;
}

std::int16_t Korax::init_vexil() {
  outpw(reg_tvmode, 4);
  busy_loop(1000);
  outpw(reg_tvmode, 0);
  outpw(reg_inten, 0);
  outpw(reg_status, 1);
  outpw(reg_commode, 0);
  outpw(reg_audcnt, 0x70);
  for (int i = 0; i < 8; ++i) outpw(reg_colkey, 0);
  outpw(reg_wecr, 3);
  outpw(reg_pcyaddr, 0);
  outpw(reg_vref, 0x1F4);
  outpw(reg_sya, 0);
  outpw(reg_unused, 2);
  outpw(reg_pcxaddr, 0);
  outpw(reg_pcxainc, 0);
  outpw(reg_sxa, 0);
  outpw(reg_href, 0xFFFC);
  outpw(reg_vidfmt, mode[curr] == vmode::pal ? 0 : 1);
  outpw(reg_ilcr, 0);
  outpw(reg_olcr, 0);
  outpw(reg_vidoutcr, 0);
  outpw(reg_audlden, 0);
  outpw(reg_ldhrcnt, 0x16);
  outpw(reg_ldxpndx, 0);
  outpw(reg_ldxpndy, 0);
  outpw(reg_fbdata, 0x0ECE);
  // Auto-increment is off at line 0, column 0: the read returns the pixel just written.
  return (inpw(reg_fbdata) & 0xFFF) == 0x0ECE ? 0 : 4;
}

void Korax::load_pattern_ram(std::uint16_t pattern) {
  outpw(reg_pramcr, 3);
  outpw(reg_pramclr, 1);
  for (int i = 0; i < 120; ++i) outpw(reg_prdatr, pattern);
  for (int i = 0; i < 60; ++i) outpw(reg_prdatr, pattern & 0x0F00);
  for (int i = 0; i < 76; ++i) outpw(reg_prdatr, 0);
  outpw(reg_pramcr, 4);
}

void Korax::input_lock_reset() {
  outpw(reg_ilcr, 2);
  WAIT_SCAN();  // its time-out changes nothing here
  outpw(reg_ilcr, 0);
}

void Korax::wrt_fbdata(std::uint16_t numb) {
  outpw(reg_status, 0);
  outpw(reg_pcxainc, 1);
  WRT_QUAD(0, 0, 0, 0, 256);  // at whatever address the previous access left
  for (std::uint16_t line = 0; line < 480; ++line) {
    outpw(reg_pcyaddr, line);
    outpw(reg_pcxaddr, 0);
    WRT_QUAD(numb, numb, numb, numb, 190);
  }
}

void Korax::clr_vid(std::uint16_t numb) {
  outpw(reg_status, 0);
  outpw(reg_pcxainc, 1);
  WRT_QUAD(0, 0, 0, 0, 256);
  for (std::uint16_t line = 1; line < 512; ++line) {
    outpw(reg_pcyaddr, line);
    outpw(reg_pcxaddr, 0);
    WRT_QUAD(numb, numb, numb, numb, 256);
  }
}

void Korax::set_overlay(std::int16_t color) {
  // Loaded one bit per write, most significant bit first, in bit 0 of each write.
  for (int n = 7; n >= 0; --n) outpw(reg_colkey, static_cast<std::uint16_t>(color >> n));
}

}  // namespace korax::diag
