// Test 5: black-level sampling. The one video test that judges by itself: it finds an input
// without video, samples it into a frame buffer filled with a bright value, and reads a block
// back, every pel of which must be near black. With no free input it asks the operator to
// unplug V3 and notes that it did, so that the next reset asks for the cable back.

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::uint16_t kBright = 0x0FFF;    // the pre-fill: luminance 0xFF
constexpr std::uint16_t kBlackLevel = 0x1F;  // the brightest luminance that passes
constexpr std::uint16_t kFirstColumn = 10;
constexpr std::uint16_t kPelsPerRow = 140;
constexpr std::uint16_t kLastBufferRow = 198;  // the block read back: rows 100, 102 … 198

constexpr std::string_view kConnectorRows[] = {
    "",
    "          CONNECTOR PROBLEM!          ",
    "",
    " IF V3 INPUT CONNECTOR IS USED AS THE ",
    " CHROMANCE  INPUT  FROM  A  SUPER VHS ",
    " SOURCE, THEN THIS  TEST  WILL  FAIL. ",
    " REMOVE  THE  CONNECTOR  FROM  V3 AND ",
    " PRESS ENTER TO CONTINUE  THIS  TEST. ",
    "",
    "       Press Enter to Continue.       ",
};

constexpr std::string_view kPromptLines[] = {
    "This test requires an inactive video input.",
    "Disconnect the cable from the Video  Source ",
    "3 (connector marked V3)  and press ENTER to",
    "continue.",
};

}  // namespace

std::int16_t Korax::tst5() {
  using namespace screen::tst5;
  using screen::kNormal;
  disp_body(50);
  const std::int16_t curr_src = curr;
  std::int16_t src = 1;
  std::int16_t found = 0;
  std::int16_t times = 0;
  std::int16_t err = 0;
  const std::uint16_t yaddr = 100;

  // The inputs the choice depends on; an S-VHS source on V2 takes V3 for its chrominance.
  if (mode[1] == vmode::unprobed) ck_source(1);
  if (mode[1] == vmode::svhs) {
    src = 0;
    if (mode[0] == vmode::unprobed) ck_source(0);
  }
  if (mode[0] != vmode::none && mode[1] == vmode::svhs) {
    draw_box(kConnectorBox, screen::kWarning, kConnectorRows);
    pc_.stdin_getchar();  // the console hands it over after Enter
    disp_body(50);
    discon = 1;
  }

  // An input already known to be free is used at once; otherwise V3, V2, V1 are probed, each only
  // if it was never classified, and the first without a signal to settle on is used.
  if (mode[src] == vmode::none) found = 1;
  while (found == 0) {
    for (src = 2; src >= 0; --src) {
      if (mode[src] == vmode::unprobed && ck_source(src) == 0) {
        mode[src] = vmode::none;
        found = 1;
        break;
      }
    }
    if (found != 0) break;
    if (times != 0) {
      ck_source(curr);  // the current input back
      disp_err(50);
      return 1;
    }
    printext("ALL USED", kNormal, kSearchRow, kFoundCol);
    for (std::int16_t i = 0; i < 4; ++i)
      printext(kPromptLines[i], kNormal, static_cast<std::int16_t>(kPromptRow + i), kPromptCol);
    while (read_key_no_echo() != key::Enter) {
    }
    discon = 1;
    const std::string blanks(static_cast<std::size_t>(kPromptWidth), ' ');
    printext(blanks, kNormal, kSearchRow, kFoundCol);
    for (std::int16_t i = 0; i < 4; ++i)
      printext(blanks, kNormal, static_cast<std::int16_t>(kPromptRow + i), kPromptCol);
    times = 1;
    mode[2] = vmode::unprobed;  // V3 is probed again
  }

  printext("FOUND IT", kNormal, kSearchRow, kFoundCol);
  printext("TESTING BLACK LEVEL....", kNormal, kTestingRow, kTestingCol);

  // The input under test, programmed for PAL.
  initpal_9051[12] = static_cast<std::uint8_t>(0xE8 | src);
  iicsend(initpal_9051.data());
  iicsend(initpal_8444.data());
  outpw(reg_vidfmt, 0x0000);
  outpw(reg_tvmode, 0x0010);

  wrt_fbdata(kBright);
  load_pattern_ram(0x0F0F);

  outpw(reg_vidoutcr, 0x0000);
  outpw(reg_status, 0x0001);  // sampling on for a second
  pause(100);
  outpw(reg_status, 0x0000);
  outpw(reg_pcxainc, 0x0001);

  // Every second row of the block; the first read after the address is thrown away.
  outpw(reg_pcyaddr, yaddr);
  outpw(reg_pcxaddr, kFirstColumn);
  inpw(reg_fbdata);
  for (std::uint16_t row = yaddr; row <= kLastBufferRow && err == 0; row += 2) {
    outpw(reg_pcyaddr, row);
    outpw(reg_pcxaddr, kFirstColumn);
    for (std::uint16_t i = 0; i < kPelsPerRow; ++i) {
      if ((inpw(reg_fbdata) & 0xFF) > kBlackLevel) {
        err = 2;
        break;
      }
    }
  }

  if (err == 0) {
    printext("PASSED", kNormal, kTestingRow, kVerdictCol);
  } else {
    printext("FAILED", kNormal, kTestingRow, kVerdictCol);
    disp_err(50);
  }

  outpw(reg_tvmode, 0x0000);
  curr = curr_src;
  ck_source(curr);  // the decoder and the converter back on the current input
  return 0;
}

}  // namespace korax::diag
