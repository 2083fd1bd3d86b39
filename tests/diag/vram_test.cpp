// Tests 2 and 3 on the simulated card: the video RAM test's screen, its own V200 box (also after
// advanced mode's graphics screen), and the colour bars over the text picture and over mode 0x13
// with the card's settings for each and their restore on every path.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/diag/screen_expect.h"
#include "tests/diag/video_fixture.h"

namespace korax::diag::testing {
namespace {

// Shared by the normal and the advanced failure cases, so both meet the same fault and differ in
// the mode they run in.
machine::Scenario stuck_bit() {
  return card_with([](machine::CardScenario& c) {
    c.faults.stuck_bit = machine::CardFaults::StuckBit{7, 0, 100, 200, 0, 1023};
  });
}

// The V200 box as it stands on the screen.
void expect_v200_box(const Screen& s) {
  // The leading blanks are part of the comparison: 14 blanks plus the 11 characters of ERROR #V200
  // make the 25 read, so the heading must start at column 35 over an empty stretch of box.
  EXPECT_EQ(s.text(11, 21, 25), "              ERROR #V200");
  EXPECT_EQ(s.text(13, 21, 26), "          Video RAM Error.");
  EXPECT_EQ(s.attr(13, 21), 0x47);
}

TEST(VideoRam, APassingBufferShowsPassedBehindTheProgressLineWithTheVgaAlone) {
  VideoRig rig;
  const machine::Nanos start = rig.pc().now();
  EXPECT_EQ(rig.run(&Korax::tst2), 0);
  ExpectedScreen want = ExpectedScreen::filled(' ', 0x17);
  want.put("TEST  #2", 0x17, 0, 36).put("VIDEO RAM TEST IN PROGRESS...PASSED", 0x17, 2, 24);
  // The progress text is 29 characters from column 24, so the verdict starts at column 53. The
  // whole screen is compared, which also rules out leftovers elsewhere.
  EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), want));
  // While the test ran, the line stood without its verdict.
  EXPECT_TRUE(rig.op.last_seen(
      [](const Screen& s) { return s.text(2, 24, 32) == "VIDEO RAM TEST IN PROGRESS...   "; }));
  // A passing run asks the operator nothing, which is why the rig is given no keys.
  EXPECT_TRUE(rig.op.looks.empty());
  EXPECT_EQ(rig.card().reg(cardreg::vidoutcr), 2);
  EXPECT_EQ(rig.settings().front(), std::make_pair(cardreg::status, std::uint16_t{0}));
  // 5,242,880 accesses of the memory test, then the 3 s pause.
  EXPECT_GT(rig.pc().now() - start, 8 * machine::kSecond);
}

TEST(VideoRam, AStuckBitShowsItsOwnV200BoxOverTheProgressLineAndFails) {
  VideoRig rig(stuck_bit(), {kEnter});
  EXPECT_EQ(rig.run(&Korax::tst2), 1);
  ASSERT_EQ(rig.op.looks.size(), 1u);
  const Screen& box = rig.op.looks[0].screen;
  expect_v200_box(box);
  EXPECT_EQ(box.text(2, 24, 31), "VIDEO RAM TEST IN PROGRESS...  ");
  EXPECT_EQ(rig.program.error, 1);
}

TEST(VideoRam, AdvancedModeRunsOverABlankGraphicsScreenAndShowsAFailureInTextMode) {
  {
    // With advanced set, a pass returns with the graphics mode still on; the text screen is not
    // brought back.
    VideoRig rig;
    rig.program.advanced = 1;
    EXPECT_EQ(rig.run(&Korax::tst2), 0);
    EXPECT_EQ(rig.pc().video_mode(), 0x12);
    EXPECT_EQ(rig.card().reg(cardreg::vidoutcr), 0);
    // ASSERT rather than EXPECT, so the first lit pixel ends the test instead of reporting a
    // failure for each one.
    for (std::uint8_t p : rig.pc().vga().pixels()) ASSERT_EQ(p, 0);
  }
  {
    VideoRig rig(stuck_bit(), {kEnter});
    rig.program.advanced = 1;
    EXPECT_EQ(rig.run(&Korax::tst2), 1);
    ASSERT_EQ(rig.op.looks.size(), 1u);
    EXPECT_EQ(rig.op.looks[0].video_mode, 2);  // the box can be seen
    expect_v200_box(rig.op.looks[0].screen);
  }
}

// The bars as vbars leaves them: `width` pels each from column 0 of rows 0 to 499.
::testing::AssertionResult BarsHold(VideoRig& rig, int width) {
  // There are eight bars, so width 100 covers columns 0 to 799 and width 84 columns 0 to 671; pels
  // beyond them are not looked at. Both widths are multiples of 4, so a bar begins on a quad
  // boundary. Column 205 at width 84 is bar 2 (205 / 84), pel 1 of its quad (205 % 4).
  for (int line = 0; line < 500; ++line)
    for (int column = 0; column < 8 * width; ++column) {
      const std::uint16_t want = kBarQuads[column / width][static_cast<std::size_t>(column % 4)];
      if (rig.fb(line, column) != want)
        return ::testing::AssertionFailure()
               << "line " << line << ", column " << column << ": 0x" << std::hex
               << rig.fb(line, column) << ", want 0x" << want;
    }
  return ::testing::AssertionSuccess();
}

TEST(ColourBars, TheTextPictureThenMode13WithTheirOwnBarWidthsAndSettingsThenTextAgain) {
  VideoRig rig({}, {key('Y'), key('y')});
  // Both start false, so a question that never comes up fails the checks below.
  bool wide_bars = false, narrow_bars = false;
  // The bars are examined while each question waits for its key, because the second picture
  // replaces the first in the same frame buffer.
  rig.op.at_key = [&](Pc&, std::size_t k) {
    (k == 0 ? wide_bars : narrow_bars) = BarsHold(rig, k == 0 ? 100 : 84);
  };
  EXPECT_EQ(rig.run(&Korax::tst3), 0);
  ASSERT_EQ(rig.op.looks.size(), 2u);
  EXPECT_TRUE(wide_bars);
  EXPECT_TRUE(narrow_bars);

  const Look& text = rig.op.looks[0];
  ExpectedScreen want = ExpectedScreen::filled(' ', 0x07);
  want.put("TEST  #3", 0x07, 0, 36)
      .put("  WHITE    YELLOW       CYAN      GREEN     MAGENTA      RED        BLUE     BLK", 0x07,
           23, 0)
      .put(padded("Do all the color bars match their description? (Y/N)", 72) + "F1=HELP", 0x71, 24,
           0);
  EXPECT_TRUE(SameScreen(text.screen, want));
  EXPECT_EQ(text.video_mode, 2);
  EXPECT_EQ(text.reg(cardreg::ldhrcnt), 0x16);
  EXPECT_EQ(text.reg(cardreg::tvmode), 0);
  EXPECT_EQ(text.reg(cardreg::vidoutcr), 0);
  EXPECT_EQ(text.reg(cardreg::status), 0);

  const Look& graphics = rig.op.looks[1];
  EXPECT_EQ(graphics.video_mode, 0x13);
  EXPECT_EQ(graphics.reg(cardreg::ldhrcnt), 0x2E);
  EXPECT_EQ(graphics.reg(cardreg::tvmode), 8);
  // In mode 0x13 the characters exist as pixels, so the question is read back from the picture, on
  // a screen 40 columns wide.
  EXPECT_EQ(graphics.graphics_text(24, 0, 38, 40), "Does this display match the 1ST? (Y/N)");

  // The text set-up again.
  EXPECT_EQ(rig.pc().video_mode(), 2);
  EXPECT_EQ(rig.pc().scan_lines(), 400);
  EXPECT_EQ(rig.card().reg(cardreg::ldhrcnt), 0x16);
  EXPECT_EQ(rig.card().reg(cardreg::href), 0xFFFC);
  EXPECT_EQ(rig.card().reg(cardreg::tvmode), 0);
}

TEST(ColourBars, NAtTheFirstQuestionLeavesTheTextPictureAndNAtTheSecondStillRestoresIt) {
  {
    VideoRig rig({}, {key('n')});
    EXPECT_EQ(rig.run(&Korax::tst3), 1);
    EXPECT_EQ(rig.op.looks.size(), 1u);
    EXPECT_EQ(rig.pc().video_mode(), 2);
    EXPECT_TRUE(BarsHold(rig, 100));
    // Mode 0x13 was not entered, so there is nothing to restore and these registers must not be
    // touched at all.
    for (std::uint16_t reg : {cardreg::ldhrcnt, cardreg::tvmode, cardreg::href})
      EXPECT_TRUE(rig.log->values(reg).empty()) << reg;
  }
  {
    VideoRig rig({}, {key('y'), key('n')});
    EXPECT_EQ(rig.run(&Korax::tst3), 1);
    EXPECT_EQ(rig.pc().video_mode(), 2);
    EXPECT_EQ(rig.pc().scan_lines(), 400);
    // The complete write history: one value for mode 0x13, then the text value again. href is
    // written once in the whole run.
    EXPECT_EQ(rig.log->values(cardreg::ldhrcnt), (std::vector<std::uint16_t>{0x2E, 0x16}));
    EXPECT_EQ(rig.log->values(cardreg::tvmode), (std::vector<std::uint16_t>{8, 0}));
    EXPECT_EQ(rig.log->values(cardreg::href), (std::vector<std::uint16_t>{0xFFFC}));
  }
}

TEST(ColourBars, AdvancedModeShowsBothPicturesForThreeSecondsEach) {
  VideoRig rig;
  rig.program.advanced = 1;
  const machine::Nanos start = rig.pc().now();
  EXPECT_EQ(rig.run(&Korax::tst3), 0);
  EXPECT_TRUE(rig.op.looks.empty());
  EXPECT_GE(rig.pc().now() - start, 6 * machine::kSecond);
  // The restore changes the mode and the registers but does not redraw, so the narrow bars remain
  // in the frame buffer.
  EXPECT_TRUE(BarsHold(rig, 84));
  EXPECT_EQ(rig.pc().video_mode(), 2);
}

TEST(ColourBars, BarsAre84PelsBelowSixHundredPixelsAnd100From) {
  // 599 and 600 sit on either side of the switch, and 320 is the width of mode 0x13. The 400
  // passed as the second argument does not shorten the bars: BarsHold still expects 500 rows.
  for (const auto& [hor, width] : {std::pair{599, 84}, std::pair{600, 100}, std::pair{320, 84}}) {
    VideoRig rig;
    rig.program.vbars(static_cast<std::int16_t>(hor), 400);
    EXPECT_TRUE(BarsHold(rig, width)) << hor;
  }
}

}  // namespace
}  // namespace korax::diag::testing
