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

}  // namespace
}  // namespace korax::op
