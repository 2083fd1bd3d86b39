// The monitor picture where the diagnostics' tests look at it: each test's drawing made with the
// program's own primitives and screens, then the composed picture read in pixels at the places
// its question points to. These fix the card's output geometry and keying.

#include <gtest/gtest.h>

#include <array>

#include "machine/card/pel_colour.h"
#include "tests/machine/monitor_fixture.h"

namespace korax::diag::testing {
namespace {

using korax::op::hue;
using korax::op::saturation;
using machine::pel::Ycc;

constexpr std::uint8_t kTestScreen = 0x07;

// Blackens the whole frame buffer with shown black (0x001) as test 1 does, video output on,
// sampling off.
void black_buffer(MonitorRig& rig) {
  Korax& p = rig.program;
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_status, 0);
  rig.out(p.reg_pcxainc, 1);
  for (std::uint16_t row = 0; row < 512; ++row) {
    rig.out(p.reg_pcyaddr, row);
    rig.out(p.reg_pcxaddr, 0);
    p.WRT_QUAD(1, 1, 1, 1, 190);
  }
}

TEST(MonitorGeometry, Test1sBandsLieOnTheLowerHalfOfTheRowOfTheColourTheyReproduce) {
  MonitorRig rig;
  rig.program.clear(kTestScreen);
  black_buffer(rig);
  rig.program.disp_body(10);
  const std::array<std::uint16_t, 4> bands[15] = {
      {0x709, 0xB09, 0x709, 0x009}, {0xA41, 0x041, 0x041, 0x041}, {0x26D, 0x76D, 0xC6D, 0x06D},
      {0x101, 0xF01, 0x801, 0x001}, {0x515, 0xB15, 0x015, 0x015}, {0x841, 0x541, 0x841, 0x041},
      {0x091, 0x091, 0x091, 0x091}, {0x04D, 0x04D, 0x04D, 0x04D}, {0x43D, 0xF3D, 0xB3D, 0x03D},
      {0xA85, 0x085, 0x085, 0x085}, {0x29D, 0x89D, 0x09D, 0x09D}, {0x121, 0x321, 0x321, 0x021},
      {0x571, 0x171, 0xE71, 0x071}, {0xBB1, 0x2B1, 0x3B1, 0x0B1}, {0x0CD, 0x0CD, 0x0CD, 0x0CD}};
  for (int k = 0; k < 15; ++k) fill(rig, 158 + 16 * k, 166 + 16 * k, 432, bands[k], 56);

  const RgbImage m = rig.look();
  ASSERT_EQ(m.width, 720);
  for (int k = 0; k < 15; ++k) {
    const int row_top = (8 + k) * 16;
    // The colour list's sample on the left (a lower half block in colour k + 1) and the band on
    // the right, both on the lower half of the row.
    EXPECT_EQ(nearest_text_colour(m.at(100, row_top + 12)), k + 1) << "sample " << k;
    EXPECT_EQ(nearest_text_colour(m.at(520, row_top + 12)), k + 1) << "band " << k;
    EXPECT_EQ(nearest_text_colour(m.at(520, row_top + 8)), k + 1) << "band " << k;
    EXPECT_EQ(nearest_text_colour(m.at(520, row_top + 4)), 0) << "above band " << k;
  }
  // The bands span dots 417 to 640: column 432 and 224 pels on.
  EXPECT_EQ(nearest_text_colour(m.at(416, 8 * 16 + 12)), 0);
  EXPECT_EQ(nearest_text_colour(m.at(417, 8 * 16 + 12)), 1);
  EXPECT_EQ(nearest_text_colour(m.at(640, 8 * 16 + 12)), 1);
  EXPECT_EQ(nearest_text_colour(m.at(641, 8 * 16 + 12)), 0);
}

TEST(MonitorGeometry, Test10sColourBarIsExactlyTextRow7) {
  MonitorRig rig;
  rig.program.clear(kTestScreen);
  black_buffer(rig);
  fill(rig, 134, 149, 16, machine::pel::quad(Ycc{129, 60, -40}), 190);
  const RgbImage m = rig.look();
  const Rgb bar = machine::pel::to_rgb(Ycc{129, 60, -40});
  const Rgb black = machine::pel::to_rgb(Ycc{1, 0, 0});  // the shown black 0x001
  for (const int x : {5, 300, 700}) {
    EXPECT_EQ(m.at(x, 7 * 16 - 1), black) << x;
    EXPECT_EQ(m.at(x, 7 * 16), bar) << x;
    EXPECT_EQ(m.at(x, 7 * 16 + 15), bar) << x;
    EXPECT_EQ(m.at(x, 8 * 16), black) << x;
  }
}

// The box of the pixels in [x0, x1) × [y0, y1) for which `pred` holds.
struct Box {
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};
template <class Pred>
Box box_of(const RgbImage& m, int x0, int x1, int y0, int y1, Pred pred) {
  Box b;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (pred(m.at(x, y))) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// The sources test 7 and 9's layouts must hold for: NTSC, PAL on V1, S-VHS on V2.
std::vector<std::pair<const char*, machine::Scenario>> standards() {
  const auto on = [](std::array<machine::VideoSource, 3> inputs) {
    return card_with([&](machine::CardScenario& c) {
      for (std::size_t i = 0; i < 3; ++i) c.inputs[i] = inputs[i];
    });
  };
  using machine::VideoSource;
  return {{"NTSC on V1", {}},
          {"PAL on V1", on({VideoSource::Pal, VideoSource::None, VideoSource::None})},
          {"S-VHS on V2", on({VideoSource::None, VideoSource::Svhs, VideoSource::None})}};
}

TEST(MonitorGeometry, Test7sFourImagesStartAtTheGridsLeftLinesAndEndAtItsRowLines) {
  for (const auto& [name, scenario] : standards()) {
  SCOPED_TRACE(name);
  MonitorRig rig(scenario);
  Korax& p = rig.program;
  p.load_pattern_ram(0x0404);
  rig.out(p.reg_ilcr, 4);
  rig.out(p.reg_pcxainc, 1);
  p.wrt_fbdata(0x063F);
  rig.out(p.reg_pcyaddr, 0);
  rig.out(p.reg_ilcr, 0);
  rig.out(p.reg_pcxaddr, 0);
  p.clear(kTestScreen);
  p.disp_body(71);
  rig.out(p.reg_status, 1);
  rig.out(p.reg_vidoutcr, 0);
  const std::array<std::array<std::uint16_t, 2>, 4> windows = {{{90, 22}, {450, 22}, {90, 262}, {450, 262}}};
  for (std::size_t w = 0; w < 4; ++w) {
    if (w > 0) rig.out(p.reg_status, 0);
    rig.out(p.reg_sxa, windows[w][0]);
    rig.out(p.reg_sya, windows[w][1]);
    if (w > 0) rig.out(p.reg_status, 1);
    rig.wait(w < 3 ? 3 : 0.1);
  }
  const RgbImage m = rig.look();
  const Rgb blue = machine::pel::to_rgb(Ycc{0x3F, -86, 85});
  const auto video = [&](Rgb c) {
    return !(c == blue) && !(c == Rgb{0xAA, 0xAA, 0xAA});  // neither the fill nor the grid
  };
  // The grid's lines: columns 8, 27, 48, 67 at dots 9c + 3 and + 4; rows 7 and 22 at scan lines
  // 16r + 7 and + 8.
  const struct {
    int x0, x1, y0, y1;      // where to look
    int left, right, bottom;  // the grid lines it must meet
  } quarters[4] = {{20, 340, 0, 230, 75, 246, 119},
                   {380, 700, 0, 230, 435, 606, 119},
                   {20, 340, 128, 390, 75, 246, 359},
                   {380, 700, 128, 390, 435, 606, 359}};
  // An image's edge columns share their groups of four pels with the blue fill, whose colour
  // then shifts too: up to two dots of fringe on either side. Its last line lies under the row's
  // line.
  for (const auto& q : quarters) {
    const Box b = box_of(m, q.x0, q.x1, q.y0, q.y1, video);
    EXPECT_NEAR(b.left, q.left, 2);
    EXPECT_NEAR(b.bottom, q.bottom, 1);
    EXPECT_NEAR(b.right - b.left + 1, 180, 4);  // 180 pels of 720, a dot each
    EXPECT_LE(b.right - q.right, 10);           // past the right-hand line by about a character
  }
  }
}

TEST(MonitorGeometry, Test9sRectanglesFitTheirGridsPlainAndExpanded) {
  for (const auto& [name, scenario] : standards()) {
  SCOPED_TRACE(name);
  MonitorRig rig(scenario);
  Korax& p = rig.program;
  p.clear(kTestScreen);
  p.load_pattern_ram(0x0F0F);
  rig.out(p.reg_status, 0);
  rig.out(p.reg_olcr, 0);
  rig.out(p.reg_ilcr, 0);
  const auto rectangle = [&](int first, int last, std::uint16_t column, int pels, std::uint16_t v) {
    for (int r = first; r <= last; ++r) {
      rig.out(p.reg_pcyaddr, static_cast<std::uint16_t>(r));
      rig.out(p.reg_pcxaddr, column);
      for (int i = 0; i < pels; ++i) p.outpw(p.reg_fbdata, v);
    }
  };
  rectangle(174, 365, 101, 496, 0x0000);
  p.disp_body(90);
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_status, 1);
  rig.wait(1);
  const auto black = [](Rgb c) { return c == Rgb{0, 0, 0}; };
  // Grid 90: columns 9 and 64 (dots 84-85, 579-580), rows 9 and 21 (scan lines 151-152, 343-344).
  // The rectangle's top and bottom lines lie under the grid's.
  Box b = box_of(rig.look(), 40, 680, 60, 390, black);
  EXPECT_EQ(b.left, 86);
  EXPECT_EQ(b.right, 581);
  EXPECT_EQ(b.top, 153);
  EXPECT_EQ(b.bottom, 342);

  p.clear(0x17);
  rig.out(p.reg_status, 0);
  rectangle(174, 365, 101, 496, 0x0001);
  rectangle(178, 373, 102, 500, 0x0000);
  rig.out(p.reg_status, 1);
  rig.out(p.reg_ldxpndx, 0x1F);
  rig.out(p.reg_ldxpndy, 0x1F);
  p.clear(kTestScreen);
  p.disp_body(91);
  rig.wait(1);
  // Grid 91: columns 10 and 69 (dots 93-94, 624-625), rows 10 and 23 (167-168, 375-376).
  b = box_of(rig.look(), 40, 700, 60, 399, black);
  EXPECT_NEAR(b.left, 94, 2);
  EXPECT_NEAR(b.right, 624, 2);
  EXPECT_NEAR(b.top, 167, 2);
  EXPECT_NEAR(b.bottom, 375, 2);
  // Live video all around it, to the picture's last line.
  const RgbImage m = rig.look();
  EXPECT_FALSE(black(m.at(20, 395)));
  EXPECT_FALSE(black(m.at(700, 395)));
  }
}

// Each bar's hue in the order of the names on test 3's screen (-1 for none).
constexpr double kBarHues[8] = {-1, 60, 180, 120, 300, 0, 240, -1};

void expect_bar(const RgbImage& m, int x, int y, int index) {
  const double bar_hue = kBarHues[index];
  const Rgb c = m.at(x, y);
  if (bar_hue < 0) {
    EXPECT_LT(saturation(c), 0.1) << "bar " << index << " at " << x;
    return;
  }
  EXPECT_GT(saturation(c), 0.3) << "bar " << index << " at " << x;
  EXPECT_LE(std::abs(std::remainder(hue(c) - bar_hue, 360.0)), 30) << "bar " << index << " at " << x;
}

TEST(MonitorGeometry, Test3sBarsStandUnderTheirNamesAndFillMode13sWidth) {
  MonitorRig rig;
  Korax& p = rig.program;
  p.clear(kTestScreen);
  p.disp_body(30);
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_status, 0);
  const auto bars = [&](std::uint16_t width) {
    rig.out(p.reg_pcxainc, 1);
    for (std::uint16_t row = 0; row < 500; ++row) {
      rig.out(p.reg_pcyaddr, row);
      rig.out(p.reg_pcxaddr, 0);
      for (const Quad& b : kBarQuads) p.WRT_QUAD(b[0], b[1], b[2], b[3], width);
    }
  };
  bars(25);
  RgbImage m = rig.look();
  // Each name's middle, on row 23; the bar above it at scan line 200.
  const std::string names = Screen::of(rig.pc()).row(23);
  int index = 0;
  for (std::size_t i = 0; i < names.size() && index < 8;) {
    if (names[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = names.find(' ', i);
    if (end == std::string::npos) end = names.size();
    const int middle = static_cast<int>((i + end) * 9 / 2);
    expect_bar(m, middle, 200, index);
    ++index;
    i = end;
  }
  EXPECT_EQ(index, 8);

  // Mode 0x13 with the 320-pixel settings: eight 84-pel bars across the 320 pixels.
  p.wrt_fbdata(1);
  rig.out(p.reg_ldhrcnt, 0x2E);
  rig.out(p.reg_tvmode, 8);
  p.pc()._setvideomode(0x13);
  bars(21);
  m = rig.look();
  ASSERT_EQ(m.width, 640);
  for (int i = 0; i < 8; ++i) {
    // Bar i's middle pel, 84i + 42, at dot (pel - 15) × 44 / 46.
    const int dot = (84 * i + 42 - 15) * 44 / 46;
    expect_bar(m, dot, 200, i);
  }
  expect_bar(m, 639, 200, 7);  // the black bar reaches the right-hand edge
}

TEST(MonitorKeying, VideoShowsWhereTheKeyMatchesBitZeroIsSetAndTheOutputIsOn) {
  MonitorRig rig;
  Korax& p = rig.program;
  p.clear(kTestScreen);
  const auto grey = machine::pel::quad(Ycc{101, 0, 0});
  const Rgb shown = machine::pel::to_rgb(Ycc{101, 0, 0});
  const struct {
    const char* name;
    bool bit0;  // the grey pels' bit 0
    std::uint16_t key;
    std::uint16_t vidoutcr;
    bool video;
  } cases[] = {
      {"all set", true, 0, 0, true},
      {"bit 0 clear", false, 0, 0, false},
      {"another key", true, 13, 0, false},
      {"output off", true, 0, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    black_buffer(rig);
    std::array<std::uint16_t, 4> q = grey;
    for (auto& v : q) v = static_cast<std::uint16_t>(c.bit0 ? v | 1 : v & 0xFFFE);
    fill(rig, 0, 511, 0, q, 256);
    p.set_overlay(static_cast<std::int16_t>(c.key));
    rig.out(p.reg_vidoutcr, c.vidoutcr);
    const RgbImage m = rig.look();
    EXPECT_EQ(m.at(360, 300), (c.video ? shown : Rgb{0, 0, 0}));
  }
  // Key 13 shows video through light magenta and nothing else.
  black_buffer(rig);
  fill(rig, 0, 511, 0, grey, 256);
  p.set_overlay(13);
  p.printext("\xDB\xDB", 0x0D, 5, 10);  // two full blocks in light magenta
  const RgbImage m = rig.look();
  EXPECT_EQ(m.at(10 * 9 + 4, 5 * 16 + 8), shown);
  EXPECT_EQ(m.at(11 * 9 + 8, 5 * 16 + 8), shown);  // the ninth dot of a full block too
  EXPECT_EQ(m.at(12 * 9 + 4, 5 * 16 + 8), (Rgb{0, 0, 0}));
}

TEST(MonitorKeying, ThePelClockMustMatchTheModesPixels) {
  // A marker pel column: with the right setting for each mode it lands where it belongs; with the
  // wrong one the video is stretched or squeezed.
  const struct {
    const char* name;
    std::uint8_t mode;
    std::uint16_t ldhrcnt, tvmode;
    int dot;  // where pel column 415 shows, or -1: off the screen
  } cases[] = {
      {"720 dots, one pel a dot", 0x03, 0x16, 0, 400},
      {"320 pixels, 0x2E with bit 3", 0x13, 0x2E, 8, 382},
      {"320 pixels without bit 3: squeezed", 0x13, 0x2E, 0, 191},
      {"720 dots with bit 3: stretched", 0x03, 0x16, 8, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorRig rig;
    Korax& p = rig.program;
    p.pc()._setvideomode(c.mode);
    black_buffer(rig);
    fill(rig, 0, 479, 412, machine::pel::quad(Ycc{201, 0, 0}), 1);
    rig.out(p.reg_ldhrcnt, c.ldhrcnt);
    rig.out(p.reg_tvmode, c.tvmode);
    const RgbImage m = rig.look();
    const Box b = box_of(m, 0, m.width, 100, 101, [](Rgb x) { return x.r > 200; });
    if (c.dot < 0) {
      EXPECT_EQ(b.right, -1);
    } else {
      EXPECT_LE(b.left, c.dot);
      EXPECT_GE(b.right, c.dot);
    }
  }
}

}  // namespace
}  // namespace korax::diag::testing
