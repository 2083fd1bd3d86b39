// Test 10, the video controls, on the simulated card: the slider screen, the keys that move the
// selection and the values with their wrap-around, the colour bar written from the top three,
// the 8444 channels sent from the bottom three, and the values that persist in the message.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/diag/screen_expect.h"
#include "host/operator/picture.h"
#include "tests/diag/video_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::scan::Down;
using machine::scan::F1;
using machine::scan::Left;
using machine::scan::Right;
using machine::scan::Up;

const int kLabelRows[6] = {1, 3, 5, 8, 10, 12};
const int kValueRows[6] = {2, 4, 6, 9, 11, 13};
const char* kLabels[6] = {"Intensity", "U", "V", "Fade 2 Blk", "Contrast", "Saturation"};

// The slider screen with these values and this slider selected, as the loop leaves it when it
// waits for a key.
ExpectedScreen slider_screen(const std::array<int, 6>& values, int selected) {
  ExpectedScreen e = ExpectedScreen::filled(' ', 0x07);
  for (int r = 0; r <= 13; ++r)
    if (r != 7) e.put(std::string(75, ' '), 0x17, r, 0);
  e.put(std::string(70, ' '), 0x17, 0, 10).put(std::string(5, ' '), 0x17, 1, 0);
  e.put("QUORVANE VIDEO ADAPTER DIAGNOSTICS TEST #12", 0x17, 0, 22);
  const std::string scale = "\xC3" + std::string(63, '\xC5') + "\xB4" + std::string(5, ' ');
  for (int i = 0; i < 6; ++i) {
    e.put(kLabels[i], 0x17, kLabelRows[i], 0);
    e.put(scale, 0x17, kLabelRows[i], 10).put(std::string(6, ' '), 0x17, kLabelRows[i] + 1, 0);
    const int shown =
        i < 3 ? values[static_cast<std::size_t>(i)] * 4 : values[static_cast<std::size_t>(i)];
    e.put(std::string(75, ' '), 0x17, kValueRows[i], 5);
    e.put(std::to_string(shown), 0x17, kValueRows[i], 0);
    e.put("\x18", i == selected ? 0x71 : 0x17, kValueRows[i],
          10 + values[static_cast<std::size_t>(i)]);
  }
  e.put("UP&DWN ARROW=CHANGE CONTROL  LT & RT ARROW=CHANGE SETTING  ESC=RETURN TO MENU   ", 0x71,
        24, 0);
  return e;
}

// The colour bar's quad for the top three values.
std::array<std::uint16_t, 4> bar_quad(int intensity, int u, int v) {
  std::array<std::uint16_t, 4> q{};
  const unsigned y = 4u * intensity + 1, uu = 4u * u, vv = 4u * v;
  for (unsigned n = 0; n < 4; ++n)
    q[n] = static_cast<std::uint16_t>(y | ((uu >> (6 - 2 * n)) & 3u) << 8 |
                                      ((vv >> (6 - 2 * n)) & 3u) << 10);
  return q;
}

// The last colour bar written: rows 134 to 149 from column 16, 760 pels each.
::testing::AssertionResult LastBarIs(const RegisterLog& log,
                                     const std::array<std::uint16_t, 4>& q) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 1 < log.writes.size(); ++i)
    if (log.writes[i].offset == cardreg::pcyaddr && log.writes[i].value == 134) starts.push_back(i);
  if (starts.empty()) return ::testing::AssertionFailure() << "no bar written";
  std::size_t i = starts.back();
  for (std::uint16_t row = 134; row <= 149; ++row) {
    if (i + 1 >= log.writes.size() || log.writes[i].offset != cardreg::pcyaddr ||
        log.writes[i].value != row || log.writes[i + 1].offset != cardreg::pcxaddr ||
        log.writes[i + 1].value != 16)
      return ::testing::AssertionFailure() << "address of row " << row;
    i += 2;
    std::vector<std::uint16_t> pels;
    for (; i < log.writes.size() && log.writes[i].offset == cardreg::fbdata; ++i)
      pels.insert(pels.end(), log.writes[i].count, log.writes[i].value);
    if (pels.size() != 760)
      return ::testing::AssertionFailure() << pels.size() << " pels in row " << row;
    for (std::size_t k = 0; k < pels.size(); ++k)
      if (pels[k] != q[k % 4])
        return ::testing::AssertionFailure() << "row " << row << " pel " << k;
  }
  return ::testing::AssertionSuccess();
}

TEST(VideoControls, TheSliderScreenOverTheBarAndTheLiveVideoAndItsWindow) {
  VideoRig rig({}, {kEsc});
  EXPECT_EQ(rig.run(&Korax::tst10), 0);
  ASSERT_EQ(rig.op.looks.size(), 1u);
  EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, slider_screen({32, 32, 32, 55, 50, 50}, 0)));

  const Look& look = rig.op.looks[0];
  EXPECT_EQ(look.reg(cardreg::sxa), 180);
  EXPECT_EQ(look.reg(cardreg::sya), 200);
  EXPECT_EQ(look.reg(cardreg::status), 1);
  EXPECT_EQ(look.reg(cardreg::vidoutcr), 0);
  EXPECT_EQ(look.reg(cardreg::ilcr), 4);
  EXPECT_EQ(rig.card().pattern_ram(0)[0], 0x0505);
  EXPECT_TRUE(LastBarIs(*rig.log, bar_quad(32, 32, 32)));
  // After Esc: the window back at the corner; sampling, the lock and the pattern stay.
  EXPECT_EQ(rig.card().reg(cardreg::sxa), 0);
  EXPECT_EQ(rig.card().reg(cardreg::sya), 0);
  EXPECT_TRUE(rig.card().sampling());
  EXPECT_EQ(rig.card().reg(cardreg::ilcr), 4);
}

TEST(VideoControls, ArrowsMoveTheSelectionAndTheValuesAndWrapAtBothEnds) {
  std::vector<Key> keys = {extended(Right), extended(Right)};   // intensity 34
  keys.push_back(extended(Down));                               // U
  for (int k = 0; k < 33; ++k) keys.push_back(extended(Left));  // 32 down to 0, then 63
  keys.push_back(extended(Up));                                 // back to 0
  keys.push_back(extended(Up));                                 // and round to 5
  keys.push_back(extended(Down));                               // and round to 0 again
  keys.push_back(extended(F1));                                 // nothing
  keys.push_back(key('q'));                                     // nothing
  keys.push_back(kEsc);
  VideoRig rig;
  rig.op.keys.assign(keys.begin(), keys.end());
  EXPECT_EQ(rig.run(&Korax::tst10), 0);
  const auto& looks = rig.op.looks;
  ASSERT_EQ(looks.size(), keys.size());
  ASSERT_EQ(keys.size(), 42u);

  EXPECT_TRUE(SameScreen(looks[2].screen, slider_screen({34, 32, 32, 55, 50, 50}, 0)));
  EXPECT_TRUE(SameScreen(looks[3].screen, slider_screen({34, 32, 32, 55, 50, 50}, 1)));
  EXPECT_TRUE(SameScreen(looks[35].screen, slider_screen({34, 0, 32, 55, 50, 50}, 1)));
  EXPECT_TRUE(SameScreen(looks[36].screen, slider_screen({34, 63, 32, 55, 50, 50}, 1)));
  EXPECT_TRUE(SameScreen(looks[37].screen, slider_screen({34, 63, 32, 55, 50, 50}, 0)));
  EXPECT_TRUE(SameScreen(looks[38].screen, slider_screen({34, 63, 32, 55, 50, 50}, 5)));
  EXPECT_TRUE(SameScreen(looks[39].screen, slider_screen({34, 63, 32, 55, 50, 50}, 0)));
  EXPECT_TRUE(SameScreen(looks[41].screen, ExpectedScreen::over(looks[39].screen)));
  // The bar follows the top three values.
  EXPECT_TRUE(LastBarIs(*rig.log, bar_quad(34, 63, 32)));
  // The number of the slider selected at the end was printed once more after Esc.
  EXPECT_EQ(Screen::of(rig.pc()).text(2, 0, 5), "136  ");
}

TEST(VideoControls, TheLowerSlidersSendTheMessageOnEveryPassAndTheValuesStayForTheRun) {
  // Down to Fade 2 Blk, up to 63 and round to 0, then over to Saturation and down once.
  std::vector<Key> keys = {extended(Down), extended(Down), extended(Down)};
  for (int k = 0; k < 9; ++k) keys.push_back(extended(Right));  // 55 to 63, then 0
  keys.push_back(extended(Down));
  keys.push_back(extended(Down));
  keys.push_back(extended(Left));  // saturation 49
  keys.push_back(kEsc);
  VideoRig rig;
  rig.op.keys.assign(keys.begin(), keys.end());
  const int writes_before = rig.card().dac()->writes();
  EXPECT_EQ(rig.run(&Korax::tst10), 0);
  ASSERT_EQ(rig.op.looks.size(), keys.size());
  EXPECT_TRUE(SameScreen(rig.op.looks[11].screen, slider_screen({32, 32, 32, 63, 50, 50}, 3)));
  EXPECT_TRUE(SameScreen(rig.op.looks[12].screen, slider_screen({32, 32, 32, 0, 50, 50}, 3)));

  // Passes on sliders 3 to 5 each send the 8-channel message (13 of them), and Esc once more.
  EXPECT_EQ((rig.card().dac()->writes() - writes_before) / 8, 14);
  const auto& dac = rig.card().dac()->registers();
  EXPECT_EQ(dac[5], 0);   // fade
  EXPECT_EQ(dac[2], 50);  // contrast
  EXPECT_EQ(dac[1], 49);  // saturation
  EXPECT_EQ(rig.program.initntsc_8444[8], 0);
  EXPECT_EQ(rig.program.initntsc_8444[4], 49);

  // A second call starts from them.
  rig.op.keys = {kEsc};
  rig.op.looks.clear();
  rig.run(&Korax::tst10);
  ASSERT_EQ(rig.op.looks.size(), 1u);
  EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, slider_screen({32, 32, 32, 0, 50, 49}, 0)));
}

TEST(VideoControls, APalInputStartsFromThePalTable) {
  VideoRig rig(card_with([](machine::CardScenario& c) { c.inputs[0] = machine::VideoSource::Pal; }),
               {kEsc});
  rig.run(&Korax::tst10);
  ASSERT_EQ(rig.op.looks.size(), 1u);
  EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, slider_screen({32, 32, 32, 50, 40, 44}, 0)));
}

// ---- On the monitor ---------------------------------------------------------------------------

// The mean saturation and luminance of a part of the picture.
struct Tone {
  double saturation = 0, luminance = 0;
};
Tone tone(const machine::RgbImage& m, int x0, int x1, int y0, int y1) {
  Tone t;
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const machine::Rgb c = m.at(x, y);
      t.saturation += korax::op::saturation(c);
      t.luminance += (c.r + c.g + c.b) / 3.0;
      ++n;
    }
  t.saturation /= static_cast<double>(n);
  t.luminance /= static_cast<double>(n);
  return t;
}

TEST(VideoControls, TheTopSlidersColourRow7AndTheBottomOnesShapeOnlyTheLiveVideo) {
  // Intensity up by 16; then down to Saturation and all the way to 0; then Fade 2 Blk to 0.
  std::vector<Key> keys;
  for (int k = 0; k < 16; ++k) keys.push_back(extended(Right));
  for (int k = 0; k < 5; ++k) keys.push_back(extended(Down));
  for (int k = 0; k < 50; ++k) keys.push_back(extended(Left));
  keys.push_back(extended(Up));
  keys.push_back(extended(Up));
  for (int k = 0; k < 55; ++k) keys.push_back(extended(Left));
  keys.push_back(kEsc);
  VideoRig rig;
  rig.op.keys.assign(keys.begin(), keys.end());
  std::vector<machine::RgbImage> seen;
  rig.op.at_key = [&](Pc& pc, std::size_t k) {
    if (k != 0 && k != 16 && k != 71 && k != 128) return;
    pc.idle_until(pc.now() + machine::kSecond / 5);  // a few frames of live video
    seen.push_back(rig.machine.monitor());
  };
  rig.run(&Korax::tst10);
  ASSERT_EQ(seen.size(), 4u);
  const auto bar = [](const machine::RgbImage& m) { return tone(m, 100, 600, 7 * 16, 8 * 16); };
  const auto video = [](const machine::RgbImage& m) { return tone(m, 200, 500, 16 * 16, 23 * 16); };

  // Row 7 shows the bar; the intensity brightens it and leaves the video alone.
  EXPECT_GT(bar(seen[1]).luminance, bar(seen[0]).luminance + 20);
  EXPECT_NEAR(video(seen[1]).saturation, video(seen[0]).saturation, 0.05);
  // Saturation 0: the live video in black and white, the bar as it was.
  EXPECT_GT(video(seen[1]).saturation, 0.2);
  EXPECT_LT(video(seen[2]).saturation, 0.03);
  EXPECT_NEAR(bar(seen[2]).luminance, bar(seen[1]).luminance, 1);
  EXPECT_NEAR(bar(seen[2]).saturation, bar(seen[1]).saturation, 0.01);
  // Fade to black 0: the video goes down to the black level.
  EXPECT_GT(video(seen[2]).luminance, 80);
  EXPECT_LT(video(seen[3]).luminance, 55);
}

}  // namespace
}  // namespace korax::diag::testing
