// Test 1, the VGA pass-through, on the simulated card: its screens and questions, the black
// frame buffer and the fifteen bands beside the colours they imitate, and its N and advanced
// paths.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/diag/screen_expect.h"
#include "tests/diag/video_fixture.h"

namespace korax::diag::testing {
namespace {

using Quad = std::array<std::uint16_t, 4>;

const Quad kBands[15] = {
    {0x709, 0xB09, 0x709, 0x009}, {0xA41, 0x041, 0x041, 0x041}, {0x26D, 0x76D, 0xC6D, 0x06D},
    {0x101, 0xF01, 0x801, 0x001}, {0x515, 0xB15, 0x015, 0x015}, {0x841, 0x541, 0x841, 0x041},
    {0x091, 0x091, 0x091, 0x091}, {0x04D, 0x04D, 0x04D, 0x04D}, {0x43D, 0xF3D, 0xB3D, 0x03D},
    {0xA85, 0x085, 0x085, 0x085}, {0x29D, 0x89D, 0x09D, 0x09D}, {0x121, 0x321, 0x321, 0x021},
    {0x571, 0x171, 0xE71, 0x071}, {0xBB1, 0x2B1, 0x3B1, 0x0B1}, {0x0CD, 0x0CD, 0x0CD, 0x0CD}};

// The screen test 1 draws, with a question on the bottom row.
ExpectedScreen colour_list(std::string_view question) {
  ExpectedScreen e = ExpectedScreen::filled(' ', 0x07);
  e.put("TEST #1 VGA Pass Through Test", 0x07, 0, 25)
      .put("This line is at normal intensity.", 0x07, 1, 0)
      .put("This line is intensified.", 0x0F, 2, 0)
      .put("This line is in reversed video.", 0x71, 3, 0)
      .put("The line below is blinking", 0x07, 5, 0)
      .put("This line is blinking.", 0x87, 6, 0);
  const char* names[16] = {
      "______Black______", "______Blue_______", "______Green______", "______Cyan_______",
      "_______Red_______", "_____Magenta_____", "______Brown______", "______White______",
      "____Dark Gray____", "___Light Blue____", "___Light Green___", "___Light Cyan____",
      "____Light Red____", "__Light Magenta__", "_____Yellow______", "Intensified White"};
  for (int k = 0; k < 16; ++k) {
    e.put(std::string(25, '\xDC'), static_cast<std::uint8_t>(k), 7 + k, 0);
    e.put(names[k], 0x07, 7 + k, 27);
  }
  std::string line = std::string(72, ' ') + "F1=HELP";
  line.replace(0, question.size(), question);
  e.put(line, 0x71, 24, 0);
  return e;
}

const std::string_view kFirst = "Do the colors on the left match the adjacent description? (Y/N)";
const std::string_view kSecond = "Do the colors on the right match the colors on the left? (Y/N)";

// The pel test 1 leaves at a place of the frame buffer, with or without its bands.
std::uint16_t expected_pel(int line, int column, bool bands) {
  if (bands && line >= 158 && line < 158 + 15 * 16 && (line - 158) % 16 < 9 && column >= 432 &&
      column < 432 + 224)
    return kBands[(line - 158) / 16][static_cast<std::size_t>(column % 4)];
  return 0x001;
}

// Every pel of lines 0 to 511, columns 0 to 759; the first that differs, if any.
::testing::AssertionResult BufferHolds(VideoRig& rig, bool bands) {
  for (int line = 0; line < 512; ++line)
    for (int column = 0; column < 760; ++column)
      if (rig.fb(line, column) != expected_pel(line, column, bands))
        return ::testing::AssertionFailure()
               << "line " << line << ", column " << column << ": 0x" << std::hex
               << rig.fb(line, column) << ", want 0x" << expected_pel(line, column, bands);
  return ::testing::AssertionSuccess();
}

TEST(PassThrough, TwoYesesShowTheColourListThenTheBandsBesideItAndPass) {
  VideoRig rig({}, {key('y'), key('Y')});
  bool bands_at_first_question = true;
  rig.op.at_key = [&](Pc&, std::size_t k) {
    if (k == 0) bands_at_first_question = !BufferHolds(rig, false);
  };
  EXPECT_EQ(rig.run(&Korax::tst1), 0);
  ASSERT_EQ(rig.op.looks.size(), 2u);
  EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, colour_list(kFirst)));
  EXPECT_TRUE(SameScreen(rig.op.looks[1].screen, colour_list(kSecond)));
  EXPECT_FALSE(bands_at_first_question);
  EXPECT_TRUE(BufferHolds(rig, true));
  EXPECT_EQ(rig.pc().bells(), 2);

  // Output on and sampling off before the first pel; the column advancing by itself.
  const auto& w = rig.log->writes;
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(w[0].offset, cardreg::vidoutcr);
  EXPECT_EQ(w[0].value, 0);
  EXPECT_EQ(w[1].offset, cardreg::status);
  EXPECT_EQ(w[1].value, 0);
  EXPECT_EQ(w[2].offset, cardreg::pcxainc);
  EXPECT_EQ(w[2].value, 1);
  for (const Look& look : rig.op.looks) {
    EXPECT_EQ(look.reg(cardreg::vidoutcr), 0);
    EXPECT_EQ(look.reg(cardreg::status), 0);
  }
  EXPECT_FALSE(rig.card().sampling());
  EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), ExpectedScreen::filled(' ', 0x17)));
}

TEST(PassThrough, NAtEitherQuestionFailsAndNoAtTheFirstDrawsNoBand) {
  const struct {
    std::vector<Key> keys;
    std::size_t questions;
    bool bands;
  } cases[] = {
      {{key('n')}, 1, false},
      {{key('Y'), key('N')}, 2, true},
  };
  for (const auto& c : cases) {
    VideoRig rig;
    rig.op.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(rig.run(&Korax::tst1), 1);
    EXPECT_EQ(rig.op.looks.size(), c.questions);
    EXPECT_TRUE(BufferHolds(rig, c.bands));
    EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), ExpectedScreen::filled(' ', 0x17)));
  }
}

TEST(PassThrough, AdvancedModeAsksNothingAndLeavesBothScreensUpForFourSeconds) {
  VideoRig rig;
  rig.program.advanced = 1;
  const machine::Nanos start = rig.pc().now();
  rig.run(&Korax::tst1);
  const double seconds = static_cast<double>(rig.pc().now() - start) / machine::kSecond;
  EXPECT_TRUE(rig.op.looks.empty());
  EXPECT_TRUE(BufferHolds(rig, true));
  // The colour list stays: the screen is not cleared, and no question was written.
  ExpectedScreen shown = colour_list("");
  shown.put(std::string(80, ' '), 0x07, 24, 0);
  EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), shown));
  // The drawing (some 390,000 writes) and the 4 s pause on the DOS clock's ticks.
  EXPECT_GE(seconds, 4.0);
  EXPECT_LT(seconds, 4.6);
}

}  // namespace
}  // namespace korax::diag::testing
