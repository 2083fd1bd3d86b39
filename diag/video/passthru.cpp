// Test 1: VGA pass-through. The VGA's character attributes and sixteen text colours with their
// names on the left; beside fifteen of them a band of the frame buffer that imitates the colour,
// so the operator can say whether the card passes the VGA through and reproduces its colours.

#include <array>
#include <cstdint>

#include "diag/korax.h"
#include "diag/video/colour_bars.h"

namespace korax::diag {

namespace {

// Band k reproduces VGA text colour k + 1; it lies beside that colour's sample line.
struct Band {
  std::uint16_t first_row;
  Quad quad;
};
constexpr std::array<Band, 15> kBands = {{
    {158, {0x709, 0xB09, 0x709, 0x009}},  // Blue
    {174, {0xA41, 0x041, 0x041, 0x041}},  // Green
    {190, {0x26D, 0x76D, 0xC6D, 0x06D}},  // Cyan
    {206, {0x101, 0xF01, 0x801, 0x001}},  // Red
    {222, {0x515, 0xB15, 0x015, 0x015}},  // Magenta
    {238, {0x841, 0x541, 0x841, 0x041}},  // Brown
    {254, {0x091, 0x091, 0x091, 0x091}},  // White
    {270, {0x04D, 0x04D, 0x04D, 0x04D}},  // Dark Gray
    {286, {0x43D, 0xF3D, 0xB3D, 0x03D}},  // Light Blue
    {302, {0xA85, 0x085, 0x085, 0x085}},  // Light Green
    {318, {0x29D, 0x89D, 0x09D, 0x09D}},  // Light Cyan
    {334, {0x121, 0x321, 0x321, 0x021}},  // Light Red
    {350, {0x571, 0x171, 0xE71, 0x071}},  // Light Magenta
    {366, {0xBB1, 0x2B1, 0x3B1, 0x0B1}},  // Yellow
    {382, {0x0CD, 0x0CD, 0x0CD, 0x0CD}},  // Intensified White
}};
constexpr std::uint16_t kBandRows = 9;
constexpr std::uint16_t kBandColumn = 432;
constexpr std::uint16_t kBandQuads = 56;

}  // namespace

std::int16_t Korax::tst1() {
  clear(screen::kTest);
  outpw(reg_vidoutcr, 0x0000);  // video output on
  outpw(reg_status, 0x0000);    // sampling off: the buffer holds still
  outpw(reg_pcxainc, 0x0001);

  // The black background (bit 0 set: it shows), 760 pels of every line.
  const Quad& black = kColourBars[kBlack];
  for (std::uint16_t row = 0; row < 512; ++row) {
    outpw(reg_pcyaddr, row);
    outpw(reg_pcxaddr, 0);
    WRT_QUAD(black[0], black[1], black[2], black[3], 190);
  }

  disp_body(10);
  if (advanced == 0 && query(10) != 0) {
    clear(screen::kNormal);
    return 1;
  }

  for (const Band& band : kBands) {
    for (std::uint16_t r = 0; r < kBandRows; ++r) {
      outpw(reg_pcyaddr, static_cast<std::uint16_t>(band.first_row + r));
      outpw(reg_pcxaddr, kBandColumn);
      WRT_QUAD(band.quad[0], band.quad[1], band.quad[2], band.quad[3], kBandQuads);
    }
  }

  if (advanced != 0) {
    pause(400);  // the screen stays up
    return 0;    // carries no verdict
  }
  const std::int16_t answer = query(11);
  clear(screen::kNormal);
  return answer;
}

}  // namespace korax::diag
