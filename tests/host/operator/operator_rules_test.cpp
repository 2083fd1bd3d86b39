// The automatic operator's rules on pictures built for them: what each question is answered from,
// and that a part of the picture a person could not make out is never assumed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "host/operator/automatic_operator.h"
#include "machine/pc.h"
#include "machine/vga.h"

namespace korax::op {
namespace {

using ::testing::HasSubstr;

constexpr const char* kBarNames[8] = {"WHITE", "YELLOW", "CYAN", "GREEN",
                                      "MAGENTA", "RED",  "BLUE", "BLK"};
constexpr machine::Rgb kBarColours[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                         {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                         {0, 0, 255},     {0, 0, 0}};

void put_text(machine::Pc& pc, int row, int col, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto at = static_cast<std::uint32_t>((row * 80 + col + static_cast<int>(i)) * 2);
    pc.poke_text(at, static_cast<std::uint8_t>(s[i]));
    pc.poke_text(at + 1, 0x07);
  }
}

// Test 3's first screen: eight bars of 90 dots side by side above row 23, each bar's name on row
// 23 under its middle, but for the name left out (-1: none), and the question on row 24.
machine::RgbImage colour_bars(int name_left_out) {
  machine::Pc pc;
  for (int k = 0; k < 8; ++k) {
    if (k == name_left_out) continue;
    const int len = static_cast<int>(std::string_view(kBarNames[k]).size());
    put_text(pc, 23, 10 * k + 5 - len / 2, kBarNames[k]);
  }
  put_text(pc, 24, 0, "Do all the color bars match their description? (Y/N)");
  machine::RgbImage m = machine::plain_monitor(pc.vga().picture());
  for (int y = 0; y < 23 * 16; ++y)
    for (int x = 0; x < m.width; ++x) {
      const machine::Rgb c = kBarColours[x / 90];
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) +
                             static_cast<std::size_t>(x)) * 3;
      m.rgb[i] = c.r, m.rgb[i + 1] = c.g, m.rgb[i + 2] = c.b;
    }
  return m;
}

// A name under the bars that cannot be read is not taken on trust from the bars' order: the
// person cannot confirm that bar, and answers N, whichever name it is.
TEST(OperatorRules, TheColourBarsAreConfirmedOnlyAgainstNamesThatCanBeRead) {
  std::string reason;
  const machine::RgbImage whole = colour_bars(-1);
  ASSERT_EQ(whole.width, 720);
  EXPECT_TRUE(judge_picture(whole, whole, reason)) << reason;
  EXPECT_THAT(reason, HasSubstr("(8 names read, each over its bar)"));
  for (const int left_out : {0, 4, 7}) {
    const machine::RgbImage m = colour_bars(left_out);
    EXPECT_FALSE(judge_picture(m, m, reason)) << reason;
    EXPECT_THAT(reason, HasSubstr(std::string("cannot read ") + kBarNames[left_out])) << reason;
  }
}

// Test 6's colour question over a picture of video built dot by dot: the shares of the screen's
// video, of it coloured (saturation 0.2 or more, right at the edge too), changed between the two
// looks and of one colour (a fill is no picture; a colour on just half of the video is no fill).
TEST(OperatorRules, FullScreenVideoIsMeasuredDotByDot) {
  using machine::Rgb;
  struct Case {
    const char* what;
    Rgb (*dot)(int x, int y, bool later);
    const char* note;
    bool yes;
  };
  const Case cases[] = {
      {"a fill right at saturation 0.2", [](int, int, bool) { return Rgb{100, 80, 80}; },
       "video over 1.000 of the screen, 1.000 of it coloured, 0.00 of it changed in 0.5 s, "
       "1.00 of it one colour",
       false},
      {"a fill just under saturation 0.2", [](int, int, bool) { return Rgb{100, 81, 81}; },
       "video over 1.000 of the screen, 0.000 of it coloured", false},
      {"the VGA's grey beside red and grey video, the grey changing",
       [](int x, int, bool later) {
         if (x < 30) return Rgb{0x55, 0x55, 0x55};
         return x % 5 < 3 ? Rgb{200, 40, 40} : later ? Rgb{100, 100, 100} : Rgb{90, 90, 90};
       },
       "video over 0.958 of the screen, 0.600 of it coloured, 0.40 of it changed in 0.5 s, "
       "0.60 of it one colour",
       true},
      {"red on just half of the video, the rest of many greys",
       [](int x, int y, bool) {
         return x % 2 == 0 ? Rgb{200, 40, 40}
                           : Rgb{static_cast<std::uint8_t>(101 + (x + y) % 40), 120, 120};
       },
       "video over 1.000 of the screen, 0.500 of it coloured, 0.00 of it changed in 0.5 s, "
       "under half of it one colour",
       true},
  };
  machine::Pc pc;
  put_text(pc, 24, 0, "Do you see full screen color video? (Y/N) (MODE 02)");
  const machine::RgbImage screen = machine::plain_monitor(pc.vga().picture());
  ASSERT_EQ(screen.width, 720);
  for (const Case& c : cases) {
    machine::RgbImage first = screen, later = screen;
    for (int y = 0; y < 24 * 16; ++y)
      for (int x = 0; x < screen.width; ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)) * 3;
        const Rgb a = c.dot(x, y, false), b = c.dot(x, y, true);
        first.rgb[i] = a.r, first.rgb[i + 1] = a.g, first.rgb[i + 2] = a.b;
        later.rgb[i] = b.r, later.rgb[i + 1] = b.g, later.rgb[i + 2] = b.b;
      }
    std::string reason;
    EXPECT_EQ(judge_picture(first, later, reason), c.yes) << c.what << ": " << reason;
    EXPECT_THAT(reason, HasSubstr(c.note)) << c.what;
  }
}

}  // namespace
}  // namespace korax::op
