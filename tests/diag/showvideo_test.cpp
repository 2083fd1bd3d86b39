// Test 6, live video over every VGA mode, on the simulated card: the decoder's colour bit, each
// graphics step's mode, label, question and card settings, the result number of each step turned
// down, the restore on every path, and the factory-mode 40-column screens.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/diag/screen_expect.h"
#include "tests/diag/video_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::VideoSource;

// Runs tst6 on the simulated card and checks what the operator would see and what the card holds
// at that moment. When questions are asked, each key wait leaves a Look with the screen, mode and
// registers; looks 0 and 1 are the text steps and the eight entries of kSteps follow in order. In
// advanced mode nothing is asked, so those tests search the Sights collected by polling instead.
// The table serves both ways of running, and expect_restored checks the common end state after
// them.
struct Step {
  std::uint8_t mode;
  int cols;           // of the mode's text grid
  // Labels are 15 characters long, the length the timed test reads back. Library columns count
  // from 1, so 33 and 13 are cells 32 and 12.
  std::string label;  // at row 0, library column 33 or 13
  int question_row;   // 0-based, where the question ends up
  std::string question;
  std::uint16_t href, ldxpndy, ldhrcnt, tvmode;  // at the question
};

// The order is the program's own and is used as an index, so a new step must go in at its place.
// Modes 0x11 and 0x12 have 480 lines, or 30 rows of 16, which puts their question in row 29
// instead of 24. The three 40-column modes are the ones with 0x2E in ldhrcnt and 8 in tvmode.
const std::vector<Step> kSteps = {
    {0x06, 80, "TEST #6-MODE 06", 24, "Do you see full screen color video? (Y/N) (MODE 06)", 0x0000,
     0, 0x16, 0},
    {0x10, 80, "TEST #6-MODE 16", 24, "Do you see full screen color video? (Y/N) (MODE 16)", 0x000C,
     0, 0x16, 0},
    {0x11, 80, "TEST #6-MODE 18", 29, "Do you see full screen color video? (Y/N) (MODE 17)", 0x000C,
     0x1F, 0x16, 0},
    {0x12, 80, "TEST #6-MODE 12", 29, "Do you see full screen color video? (Y/N) (MODE 18)", 0x000C,
     0x1F, 0x16, 0},
    {0x0E, 80, "TEST #6-MODE 14", 24, "Do you see full screen color video? (Y/N) (MODE 14)", 0x000C,
     0, 0x16, 0},
    {0x04, 40, "TEST #6-MODE 05", 24, "See color video? (Y/N)    (MODE 05)", 0x000C, 0, 0x2E, 8},
    {0x0D, 40, "TEST #6-MODE 13", 24, "See color video? (Y/N)    (MODE 13)", 0x000C, 0, 0x2E, 8},
    {0x13, 40, "TEST #6-MODE 19", 24, "See color video? (Y/N)    (MODE 19)", 0x000C, 0, 0x2E, 8},
};

ExpectedScreen text_step(std::string_view question) {
  ExpectedScreen e = ExpectedScreen::filled(' ', 0x07);
  e.put("TEST  #6", 0x07, 0, 36).put("MODE 02", 0x07, 1, 36);
  // The bar is 72 + 7 = 79 cells long, so column 79 of row 24 keeps the fill's attribute 0x07.
  e.put(padded(question, 72) + "F1=HELP", 0x71, 24, 0);
  return e;
}

void expect_restored(VideoRig& rig) {
  EXPECT_EQ(rig.pc().video_mode(), 2);
  // The factory screens also run at 200 and 350 lines, so the mode number alone would not prove
  // that the normal text screen is back.
  EXPECT_EQ(rig.pc().scan_lines(), 400);
  EXPECT_EQ(rig.card().reg(cardreg::ldhrcnt), 0x16);
  EXPECT_EQ(rig.card().reg(cardreg::href), 0xFFFC);
  EXPECT_EQ(rig.card().reg(cardreg::tvmode), 0);
  EXPECT_EQ(rig.card().reg(cardreg::ldxpndy), 0);
}

TEST(ShowVideo, EveryStepAcceptedBlackAndWhiteThenColourThenEightGraphicsModes) {
  std::vector<Key> yes(10, key('y'));
  VideoRig rig;
  rig.op.keys.assign(yes.begin(), yes.end());
  // If the program asked an eleventh question, run would give nullopt, which does not equal 0.
  EXPECT_EQ(rig.run(&Korax::tst6), 0);
  const auto& looks = rig.op.looks;
  ASSERT_EQ(looks.size(), 10u);

  // Black and white, then colour: only the decoder's colour bit changes.
  EXPECT_TRUE(
      SameScreen(looks[0].screen, text_step("Do you see full screen Black & White video? (Y/N)")));
  EXPECT_TRUE(SameScreen(looks[1].screen,
                         text_step("Do you see full screen color video? (Y/N) (MODE 02)")));
  // Clearing bit 4 turns 0x77 into 0x67.
  EXPECT_EQ(looks[0].decoder[8], 0x77 & ~0x10);
  EXPECT_EQ(looks[1].decoder[8], 0x77);
  for (const Look& look : looks) {
    EXPECT_EQ(look.reg(cardreg::vidfmt), 1);
    EXPECT_EQ(look.reg(cardreg::vidoutcr), 0);
    EXPECT_EQ(look.reg(cardreg::status), 1);  // live video all along
  }
  EXPECT_EQ(rig.card().pattern_ram(0)[0], 0x0F0F);

  for (std::size_t k = 0; k < kSteps.size(); ++k) {
    const Step& s = kSteps[k];
    // The two text steps come first, so step k is look k + 2, and the last, k = 7, is look 9.
    const Look& look = looks[2 + k];
    SCOPED_TRACE(s.label);
    EXPECT_EQ(look.video_mode, s.mode);
    // (The question's blanking of the window above it has taken the label away again.)
    EXPECT_EQ(look.graphics_text(s.question_row, 0, static_cast<int>(s.question.size()), s.cols),
              s.question);
    // The registers are those captured at the question. Read from the card now, they would show
    // the restored values.
    EXPECT_EQ(look.reg(cardreg::href), s.href);
    EXPECT_EQ(look.reg(cardreg::ldxpndy), s.ldxpndy);
    EXPECT_EQ(look.reg(cardreg::ldhrcnt), s.ldhrcnt);
    EXPECT_EQ(look.reg(cardreg::tvmode), s.tvmode);
  }
  expect_restored(rig);
  EXPECT_EQ(rig.card().decoder().registers()[8], 0x77);  // left in colour
  // The restore covers mode and geometry only: live video is still running when the test returns.
  EXPECT_TRUE(rig.card().sampling());
}

TEST(ShowVideo, TheFirstStepTurnedDownEndsTheTestWithItsNumberAndTheRestoreStillRuns) {
  // Indexed by the question turned down. A number can stand for two steps: 7 for modes 0x06 and
  // 0x13, 11 for modes 0x12 and 0x0E. The count of looks below is what shows where the test really
  // stopped.
  const int results[10] = {1, 2, 7, 3, 10, 11, 11, 8, 9, 7};
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(::testing::Message() << "N at question " << n + 1);
    VideoRig rig;
    for (int k = 0; k < n; ++k) rig.op.keys.push_back(key('Y'));
    rig.op.keys.push_back(key('n'));
    EXPECT_EQ(rig.run(&Korax::tst6), results[n]);
    EXPECT_EQ(rig.op.looks.size(), static_cast<std::size_t>(n + 1));
    expect_restored(rig);
    // The 320-pixel settings were made whatever the result, before the restore.
    EXPECT_TRUE(InOrder(rig.settings(), {{cardreg::ldhrcnt, 0x2E},
                                         {cardreg::tvmode, 8},
                                         {cardreg::ldhrcnt, 0x16},
                                         {cardreg::href, 0xFFFC},
                                         {cardreg::tvmode, 0}}));
    if (n == 0) {
      // No colour, and no graphics mode.
      EXPECT_EQ(rig.card().decoder().registers()[8], 0x77 & ~0x10);
      // Sights come from polling, so a graphics mode set without a question would be noticed as
      // well.
      EXPECT_FALSE(rig.op.first_sight([](const Sight& s) { return s.video_mode > 3; }));
    }
    // Here mode 0x06 is turned down. The three href values are its own 0, the 0xFFFC put back
    // after its question, and the 0xFFFC of the common restore; no 0x000C means that no later step
    // set its reference.
    if (n == 2) {
      // Mode 06's own reference was put back after its question.
      EXPECT_EQ(rig.log->values(cardreg::href), (std::vector<std::uint16_t>{0, 0xFFFC, 0xFFFC}));
    }
  }
}

TEST(ShowVideo, AdvancedModeShowsEachScreenForThreeSecondsAndFactoryModeAddsThe40ColumnScreens) {
  for (const bool factory : {false, true}) {
    SCOPED_TRACE(factory ? "factory" : "advanced");
    VideoRig rig;
    rig.program.advanced = 1;
    rig.program.morv = factory ? 1 : 0;
    const machine::Nanos start = rig.pc().now();
    EXPECT_EQ(rig.run(&Korax::tst6), 0);
    EXPECT_TRUE(rig.op.looks.empty());
    // Two text steps and eight graphics modes make 10; the three 40-column screens bring it to 13.
    const int screens = factory ? 13 : 10;
    EXPECT_GE(rig.pc().now() - start, 3 * screens * machine::kSecond);
    // The allowance is as long as one screen, so an extra one would fail: ten screens must take at
    // least 30 seconds and less than 33.
    EXPECT_LT(rig.pc().now() - start, (3 * screens + 3) * machine::kSecond);
    expect_restored(rig);

    // Each graphics mode with its label, nothing asked.
    for (const Step& step : kSteps) {
      const int col = step.cols == 80 ? 32 : 12;
      EXPECT_TRUE(rig.op.first_sight([&](const Sight& x) {
        // The mode has to be compared first. A text-mode sight has no cells, and reading its label
        // would index an empty vector.
        return x.video_mode == step.mode && x.graphics_text(0, col, 15, step.cols) == step.label &&
               x.cells[static_cast<std::size_t>(col)].colour == 1;
      })) << step.label;
    }
    EXPECT_FALSE(rig.op.first_sight([](const Sight& x) {
      std::string all;
      // Joining the cells finds a question in any row. Empty cells become '\0', which does not
      // stop the search in a std::string.
      for (const machine::TextCell& cell : x.cells) all.push_back(static_cast<char>(cell.ch));
      return all.find("(Y/N)") != std::string::npos;
    }));

    // The 40-column screens, between mode 0x0E and mode 0x04, at 200, 350 and 400 lines.
    std::vector<std::pair<int, std::uint16_t>> order;
    // Many sights can belong to one screen, so an entry is added only on a change. Mode 1 entries
    // differ by their line count, while the graphics modes carry 0 there and differ by mode.
    for (const Sight& s : rig.op.sights) {
      if (s.video_mode == 1 && s.screen.text(0, 13, 19).starts_with("MODE 01 - ")) {
        // The line count in the heading must agree with what the machine is really set to.
        EXPECT_EQ(s.screen.text(0, 13, 19), "MODE 01 - " + std::to_string(s.scan_lines) + " Lines");
        EXPECT_EQ(s.screen.attr(0, 13), 0x17);
        if (order.empty() || order.back().second != s.scan_lines)
          order.push_back({1, s.scan_lines});
      } else if (s.video_mode == 0x0E || s.video_mode == 0x04) {
        if (order.empty() || order.back().first != s.video_mode) order.push_back({s.video_mode, 0});
      }
    }
    const std::vector<std::pair<int, std::uint16_t>> want =
        factory ? std::vector<std::pair<int, std::uint16_t>>{{0x0E, 0},
                                                             {1, 200},
                                                             {1, 350},
                                                             {1, 400},
                                                             {0x04, 0}}
                : std::vector<std::pair<int, std::uint16_t>>{{0x0E, 0}, {0x04, 0}};
    EXPECT_EQ(order, want);
  }
}

// One y and one n reach both text steps and stop there with result 2, enough to see the decoder
// byte without and with its colour bit: 0x28 and 0x38 for PAL, 0x67 and 0x77 for S-video.
TEST(ShowVideo, TheStandardOfTheCurrentInputPicksTheFormatAndTheDecoderByte) {
  const struct {
    VideoSource source;
    std::uint16_t vidfmt;
    std::uint8_t colour_byte;
  } cases[] = {
      {VideoSource::Pal, 0, 0x38}, {VideoSource::Svhs, 1, 0x77},  // the NTSC table's byte
  };
  for (const auto& c : cases) {
    VideoRig rig(card_with([&](machine::CardScenario& s) { s.inputs[0] = c.source; }),
                 {key('y'), key('n')});
    EXPECT_EQ(rig.run(&Korax::tst6), 2);
    ASSERT_EQ(rig.op.looks.size(), 2u);
    EXPECT_EQ(rig.op.looks[0].reg(cardreg::vidfmt), c.vidfmt);
    EXPECT_EQ(rig.op.looks[0].decoder[8], c.colour_byte & ~0x10);
    EXPECT_EQ(rig.op.looks[1].decoder[8], c.colour_byte);
  }
}

}  // namespace
}  // namespace korax::diag::testing
