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

// "ALL USED": every input carries video, so the operator is asked to take V3's cable off; the
// prompt goes again once Enter is pressed.
void ask_for_free_input(Korax& k) {
  using namespace screen::tst5;
  using screen::kNormal;
  k.printext("ALL USED", kNormal, kSearchRow, kFoundCol);
  for (std::int16_t i = 0; i < 4; ++i)
    k.printext(kPromptLines[i], kNormal, static_cast<std::int16_t>(kPromptRow + i), kPromptCol);
  while (k.read_key_no_echo() != key::Enter) {
  }
  k.discon = 1;
  const std::string blanks(static_cast<std::size_t>(kPromptWidth), ' ');
  k.printext(blanks, kNormal, kSearchRow, kFoundCol);
  for (std::int16_t i = 0; i < 4; ++i)
    k.printext(blanks, kNormal, static_cast<std::int16_t>(kPromptRow + i), kPromptCol);
}

// The input to sample: `src` if it is already known to be free; otherwise V3, V2, V1 are probed,
// each only if it was never classified, and the first without a signal to settle on is used.
// With every input in use the operator is asked once to free V3; -1 (after the V500 box) when
// none is free even then.
std::int16_t free_input(Korax& k, std::int16_t src) {
  if (k.mode[src] == vmode::none) return src;
  for (std::int16_t times = 0;; times = 1) {
    for (src = 2; src >= 0; --src) {
      if (k.mode[src] == vmode::unprobed && k.ck_source(src) == 0) {
        k.mode[src] = vmode::none;
        return src;
      }
    }
    if (times != 0) {
      k.ck_source(k.curr);  // the current input back
      k.disp_err(50);
      return -1;
    }
    ask_for_free_input(k);
    k.mode[2] = vmode::unprobed;  // V3 is probed again
  }
}

// Every second row of the block sampled from the input, against the black level; the first read
// after the address is thrown away. 0, or 2 at the first pel brighter than black.
std::int16_t read_back_black(Korax& k, std::uint16_t yaddr) {
  k.outpw(k.reg_pcyaddr, yaddr);
  k.outpw(k.reg_pcxaddr, kFirstColumn);
  k.inpw(k.reg_fbdata);
  for (std::uint16_t row = yaddr; row <= kLastBufferRow; row += 2) {
    k.outpw(k.reg_pcyaddr, row);
    k.outpw(k.reg_pcxaddr, kFirstColumn);
    for (std::uint16_t i = 0; i < kPelsPerRow; ++i)
      if ((k.inpw(k.reg_fbdata) & 0xFF) > kBlackLevel) return 2;
  }
  return 0;
}

}  // namespace

std::int16_t Korax::tst5() {
  using namespace screen::tst5;
  using screen::kNormal;
  disp_body(50);
  const std::int16_t curr_src = curr;
  std::int16_t src = 1;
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

  src = free_input(*this, src);
  if (src < 0) return 1;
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

  if (read_back_black(*this, yaddr) == 0) {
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
