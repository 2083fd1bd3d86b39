// Tests 2 and 3: the video RAM, and the colour bars. Test 2 runs the memory test of the whole
// frame buffer and reports its outcome itself; test 3 shows eight vertical colour bars over the
// 720-pixel text picture and then over the 320-pixel graphics mode 0x13.

#include <cstdint>

#include "diag/korax.h"
#include "diag/video/colour_bars.h"

namespace korax::diag {

std::int16_t Korax::tst2() {
  using namespace screen::tst2;
  outpw(reg_status, 0x0000);  // sampling off
  if (advanced != 0) {
    ch_mode(18);                  // a blank 640 x 480 graphics screen
    outpw(reg_vidoutcr, 0x0000);  // video output on
  } else {
    outpw(reg_vidoutcr, 0x0002);  // the VGA alone
    clear(screen::kNormal);
    title(2, screen::kNormal);
    printext("VIDEO RAM TEST IN PROGRESS...  ", screen::kNormal, kProgressRow, kProgressCol);
  }

  const std::int16_t result = VRAMTEST();
  if (result == 0) {
    printext("PASSED", screen::kNormal, kProgressRow, kPassedCol);
  } else {
    // The box is written into text memory, which mode 0x12 does not show: back to the text mode
    // first, or the operator would be asked for Enter in front of a blank screen.
    if (advanced != 0) ch_mode(2);
    disp_err(20);
  }
  pause(300);
  return result;
}

std::int16_t Korax::tst3() {
  clear(screen::kTest);
  disp_body(30);
  outpw(reg_vidoutcr, 0x0000);  // video output on
  outpw(reg_status, 0x0000);    // sampling off

  vbars(720, 400);
  if (advanced != 0) {
    pause(300);
  } else if (query(30) != 0) {
    return 1;  // the text picture and its bars stay
  }

  wrt_fbdata(1);
  // The card's settings for the VGA modes of 320-pixel lines.
  outpw(reg_ldhrcnt, 0x002E);
  outpw(reg_tvmode, 0x0008);
  pc_._setvideomode(0x13);
  vbars(320, 400);
  std::int16_t result = 0;
  if (advanced != 0)
    pause(300);
  else
    result = query(31);

  // Back to the text set-up, whatever the answer.
  restore_text();
  return result;
}

void Korax::restore_text() {
  pc_._setvideomode(3);
  outpw(reg_ldhrcnt, 0x0016);
  outpw(reg_href, 0xFFFC);
  outpw(reg_tvmode, 0x0000);
  ch_vert_mode(2);  // 400 scan lines
  ch_mode(2);
}

void Korax::vbars(std::int16_t hor, std::int16_t /*vert*/) {
  outpw(reg_pcxainc, 0x0001);
  const std::uint16_t width = hor < 600 ? 21 : 25;  // quads a bar: 84 or 100 pels
  for (std::uint16_t row = 0; row < 500; ++row) {
    outpw(reg_pcyaddr, row);
    outpw(reg_pcxaddr, 0);
    for (const Quad& q : kColourBars) WRT_QUAD(q[0], q[1], q[2], q[3], width);
  }
}

}  // namespace korax::diag
