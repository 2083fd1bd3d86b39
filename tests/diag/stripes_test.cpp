// Test 4, the PEL-switching stripes, on the simulated card: the help box first, the stripe screen
// and its question, the horizontal bands in the frame buffer, the parked address, and the
// factory-mode screen of keyed stripes over live video.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/diag/screen_expect.h"
#include "tests/diag/video_fixture.h"
#include "host/operator/picture.h"

namespace korax::diag::testing {
namespace {

constexpr std::uint16_t kMarker = 0x555;  // written over the black bands' rows beforehand

ExpectedScreen stripe_screen() {
  ExpectedScreen e;
  std::string stripes;
  for (int k = 0; k < 40; ++k) stripes += " \xB3";
  for (int r = 0; r < 25; ++r) e.put(stripes, r <= 12 ? 0x07 : 0x70, r, 0);
  e.put("TEST  #4", 0x07, 0, 36);
  return e;
}

// The bands, and beyond the black band's 100 pels the marker.
::testing::AssertionResult BandsHold(VideoRig& rig) {
  for (int line = 0; line < 400; ++line) {
    const int bar = (line % 200) / 25;
    for (int column = 0; column < 1024; ++column) {
      const std::uint16_t want = bar == 7 && column >= 100
                                     ? kMarker
                                     : kBarQuads[bar][static_cast<std::size_t>(column % 4)];
      if (rig.fb(line, column) != want)
        return ::testing::AssertionFailure()
               << "line " << line << ", column " << column << ": 0x" << std::hex
               << rig.fb(line, column) << ", want 0x" << want;
    }
  }
  return ::testing::AssertionSuccess();
}

void mark_black_band_rows(VideoRig& rig) {
  Korax& p = rig.program;
  p.outpw(p.reg_status, 0);
  p.outpw(p.reg_pcxainc, 1);
  for (std::uint16_t line : {175, 187, 199, 375, 399}) {
    p.outpw(p.reg_pcyaddr, line);
    p.outpw(p.reg_pcxaddr, 0);
    p.WRT_QUAD(kMarker, kMarker, kMarker, kMarker, 256);
  }
  // And the rows in between, which the test checks as well.
  for (std::uint16_t line = 175; line < 400; ++line) {
    if ((line % 200) / 25 != 7) continue;
    p.outpw(p.reg_pcyaddr, line);
    p.outpw(p.reg_pcxaddr, 0);
    p.WRT_QUAD(kMarker, kMarker, kMarker, kMarker, 256);
  }
  rig.log->clear();
}

TEST(Stripes, TheHelpBoxFirstThenTheStripesOverTheBandsAndTheQuestion) {
  VideoRig rig({}, {key('x'), kEsc, key('y')});
  mark_black_band_rows(rig);
  bool bands = false;
  rig.op.at_key = [&](Pc&, std::size_t k) {
    if (k == 2) bands = BandsHold(rig);
  };
  EXPECT_EQ(rig.run(&Korax::tst4), 0);
  ASSERT_EQ(rig.op.looks.size(), 3u);
  EXPECT_TRUE(bands);

  // The help box, over the stripes, waits for Esc: x does not close it.
  for (int k = 0; k < 2; ++k) {
    const Screen& help = rig.op.looks[static_cast<std::size_t>(k)].screen;
    EXPECT_EQ(help.text(6, 15, 35), "               VERTICAL STRIPE TEST");
    EXPECT_EQ(help.attr(6, 15), 0x2F);
    EXPECT_EQ(help.text(24, 0, 2), " \xB3");
  }
  // Then the stripes drawn again, and the question.
  ExpectedScreen asked = stripe_screen();
  asked.put(padded("Is the display correct? (Y/N)", 72) + "F1=HELP", 0x71, 24, 0);
  EXPECT_TRUE(SameScreen(rig.op.looks[2].screen, asked));
  EXPECT_EQ(rig.pc().bells(), 1);

  // The address parked at line 0, column 0, without the advance, before the question.
  const Look& q = rig.op.looks[2];
  EXPECT_EQ(q.reg(cardreg::pcyaddr), 0);
  EXPECT_EQ(q.reg(cardreg::pcxaddr), 0);
  EXPECT_EQ(q.reg(cardreg::pcxainc), 0);
  EXPECT_EQ(q.reg(cardreg::vidoutcr), 0);
  EXPECT_EQ(q.reg(cardreg::status), 0);
  EXPECT_TRUE(InOrder(rig.settings(), {{cardreg::vidoutcr, 0},
                                       {cardreg::status, 0},
                                       {cardreg::pcxainc, 1},
                                       {cardreg::pcyaddr, 399},
                                       {cardreg::pcyaddr, 0},
                                       {cardreg::pcxaddr, 0},
                                       {cardreg::pcxainc, 0}}));
  EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), ExpectedScreen::filled(' ', 0x17)));
}

TEST(Stripes, NFailsAndAdvancedModeAsksNothingAndPasses) {
  {
    VideoRig rig({}, {kEsc, key('n')});
    EXPECT_EQ(rig.run(&Korax::tst4), 1);
    EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), ExpectedScreen::filled(' ', 0x17)));
  }
  {
    VideoRig rig;
    rig.program.advanced = 1;
    const machine::Nanos start = rig.pc().now();
    EXPECT_EQ(rig.run(&Korax::tst4), 0);
    EXPECT_TRUE(rig.op.looks.empty());
    EXPECT_GE(rig.pc().now() - start, 3 * machine::kSecond);
    // The stripes stood, without a help box, until the end.
    EXPECT_TRUE(rig.op.first_sight([](const Sight& s) {
      return s.screen.text(0, 36, 8) == "TEST  #4" && s.screen.text(6, 14, 2) == " \xB3";
    }));
    EXPECT_FALSE(
        rig.op.first_sight([](const Sight& s) { return s.screen.text(6, 30, 8) == "VERTICAL"; }));
  }
}

// The keyed-stripe screen: full blocks in light magenta in every row of the library's columns 2,
// 4 … 28 (cells 1, 3 … 27), on mode 3 with a light magenta border.
bool keyed_stripes(const Sight& s) {
  if (s.video_mode != 3 || s.border != 13) return false;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      const bool block = c % 2 == 1 && c <= 27;
      const std::size_t i = static_cast<std::size_t>(r * 80 + c);
      if (block != (s.screen.chars[i] == 0xDB)) return false;
      if (block && s.screen.attrs[i] != 0x0D) return false;
    }
  return true;
}

TEST(Stripes, FactoryModeKeysLiveVideoIntoMagentaStripesWhateverTheAnswer) {
  for (const bool answer_no : {false, true}) {
    SCOPED_TRACE(answer_no ? "after N" : "advanced");
    VideoRig rig;
    if (answer_no) {
      // morv alone, so that the question is asked: the screen follows it whatever the answer.
      rig.program.morv = 1;
      rig.op.keys = {kEsc, key('N')};
    } else {
      rig.program.advanced = 1;
      rig.program.morv = 1;
    }
    EXPECT_EQ(rig.run(&Korax::tst4), answer_no ? 1 : 0);

    const Sight* keyed = rig.op.first_sight(keyed_stripes);
    ASSERT_NE(keyed, nullptr);
    // Expansion, the key 13 loaded bit by bit, and live video on; then all undone.
    const auto s = rig.settings();
    EXPECT_TRUE(InOrder(s, {{cardreg::ldxpndx, 0x1F},
                            {cardreg::colkey, 0},
                            {cardreg::colkey, 0},
                            {cardreg::colkey, 0},
                            {cardreg::colkey, 0},
                            {cardreg::colkey, 1},
                            {cardreg::colkey, 3},
                            {cardreg::colkey, 6},
                            {cardreg::colkey, 13},
                            {cardreg::status, 1},
                            {cardreg::ldxpndx, 0},
                            {cardreg::colkey, 0},
                            {cardreg::status, 0}}));
    EXPECT_EQ(rig.card().overlay_key(), 0);
    EXPECT_EQ(rig.card().reg(cardreg::ldxpndx), 0);
    EXPECT_FALSE(rig.card().sampling());
    EXPECT_EQ(rig.pc().border(), 0);
    EXPECT_EQ(rig.pc().video_mode(), 2);
    // Up for a second before the video, three with it; then undone at once.
    EXPECT_GE(rig.pc().now() - keyed->at, 4 * machine::kSecond);
    EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), ExpectedScreen::filled(' ', 0x17)));
  }
}

TEST(Stripes, TheFactoryScreenShowsLiveVideoInTheMagentaStripesAndBlackBetween) {
  VideoRig rig;
  rig.program.advanced = 1;
  rig.program.morv = 1;
  machine::Nanos live_from = -1;
  rig.log->after_write = [&](std::uint16_t offset, std::uint16_t value) {
    if (offset == cardreg::status && value == 1 && rig.card().overlay_key() == 13)
      live_from = rig.pc().now();
  };
  std::vector<machine::RgbImage> looks;  // two looks, 0.2 s apart, a second into the video
  rig.op.at_poll = [&](Pc& pc) {
    if (live_from < 0 || looks.size() >= 2) return;
    if (pc.now() >= live_from + machine::kSecond +
                        static_cast<machine::Nanos>(looks.size()) * machine::kSecond / 5)
      looks.push_back(rig.machine.monitor());
  };
  rig.run(&Korax::tst4);
  ASSERT_EQ(looks.size(), 2u);
  const machine::RgbImage& m = looks[0];
  ASSERT_EQ(m.width, 720);
  // A stripe cell (library columns 2, 4 … 28: cells 1, 3 … 27) shows moving video; the cells
  // between them, and those right of the stripes, the black of the text screen.
  for (int cell : {1, 13, 27}) {
    const int x = cell * 9 + 4;
    EXPECT_GT(korax::op::changed(looks[0], looks[1], x - 3, x + 4, 16, 384), 0.3) << cell;
    EXPECT_FALSE(m.at(x, 200) == (machine::Rgb{0xFF, 0x55, 0xFF})) << "magenta at " << cell;
  }
  for (int cell : {2, 14, 40, 70})
    EXPECT_EQ(m.at(cell * 9 + 4, 200), (machine::Rgb{0, 0, 0})) << cell;
}

}  // namespace
}  // namespace korax::diag::testing
