// Test 4: PEL switching. The frame buffer holds horizontal colour bands and the VGA text screen
// narrow vertical lines, so the picture switches between the two every few pels; a black stripe
// where a line should be means the card switches late. In factory mode a second screen, not
// judged, shows live video through stripes of a keyed VGA colour.

#include <cstdint>
#include <string>

#include "diag/korax.h"
#include "diag/video/colour_bars.h"

namespace korax::diag {

namespace {

constexpr std::uint16_t kBandRows = 25;      // eight bands of 25 rows make a half
constexpr std::uint16_t kColourQuads = 720;  // 2,880 pels: more than a line holds
constexpr std::uint16_t kBlackQuads = 25;    // 100 pels; the rest of the line keeps its content
constexpr std::int16_t kKey = 13;            // light magenta: the stripes the video shows in

}  // namespace

std::int16_t Korax::tst4() {
  outpw(reg_vidoutcr, 0x0000);  // video output on
  outpw(reg_status, 0x0000);    // sampling off
  outpw(reg_pcxainc, 0x0001);
  hbars();
  disp_body(40);
  if (advanced == 0) {
    help(40);  // what to look for; it waits for the operator
    disp_body(40);
  }
  // Park the address; the column stays where it is from now on.
  outpw(reg_pcyaddr, 0);
  outpw(reg_pcxaddr, 0);
  outpw(reg_pcxainc, 0x0000);

  std::int16_t answer = 0;
  if (advanced != 0)
    pause(300);
  else
    answer = query(40);

  if (morv != 0) {
    // Live video through full-block stripes of the key colour, whatever the answer.
    clear(screen::kTest);
    wrt_fbdata(1);
    pc_._setvideomode(3);
    setborder(kKey);
    pc_._settextcolor(kKey);
    const std::string block(1, screen::kFullBlock);
    for (std::int16_t col = 2; col <= 28; col += 2) {
      for (std::int16_t row = 1; row <= 25; ++row) {
        pc_._settextposition(row, col);
        pc_._outtext(block);
      }
    }
    pause(100);
    outpw(reg_ldxpndx, 0x001F);
    set_overlay(kKey);
    outpw(reg_status, 0x0001);  // sampling on
    pause(300);

    setborder(0);
    pc_._setvideomode(2);
    outpw(reg_ldxpndx, 0x0000);
    set_overlay(0);
    outpw(reg_status, 0x0000);
  }

  clear(screen::kNormal);
  return answer != 0 ? 1 : 0;
}

void Korax::hbars() {
  // Rows 0 to 399: two halves of the eight bars, 25 rows each; the column advances by itself.
  for (std::uint16_t row = 0; row < 400; ++row) {
    outpw(reg_pcyaddr, row);
    outpw(reg_pcxaddr, 0);
    const std::size_t bar = (row % 200) / kBandRows;
    const Quad& q = kColourBars[bar];
    WRT_QUAD(q[0], q[1], q[2], q[3], bar == kBlack ? kBlackQuads : kColourQuads);
  }
}

}  // namespace korax::diag
