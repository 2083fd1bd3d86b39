// The terminal's level meter: the peaks of the last tenth of a second, in decibels, and blanks
// while the speakers are silent.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/launcher/level_meter.h"

namespace korax::host {
namespace {

using machine::kMilli;
using machine::Nanos;

// `n` samples at 15,625 a second from `start`, left and right at steady levels.
void play(LevelMeter& m, Nanos start, std::size_t n, float left, float right) {
  const std::vector<float> l(n, left), r(n, right);
  m.hear({start, 15'625, n, l.data(), r.data()});
}

int lit(const std::string& half) {
  int n = 0;
  for (std::size_t at = half.find("\u25AE"); at != std::string::npos; at = half.find("\u25AE", at + 1)) ++n;
  return n;
}

TEST(LevelMeter, ShowsEachChannelsPeakInDecibelsWhileSoundPlays) {
  LevelMeter m;
  EXPECT_EQ(m.line(0), std::string(LevelMeter::kWidth, ' '));
  play(m, 0, 1'562, 1.0f, 0.0625f);  // 0 dB and −24 dB for 100 ms
  const std::string line = m.line(100 * kMilli);
  ASSERT_EQ(line.substr(0, 2), "L ");
  const std::size_t r = line.find(" R ");
  ASSERT_NE(r, std::string::npos);
  EXPECT_EQ(lit(line.substr(0, r)), LevelMeter::kBars);      // full
  EXPECT_EQ(lit(line.substr(r)), LevelMeter::kBars / 2);     // half of 48 dB
  EXPECT_FLOAT_EQ(m.peaks(100 * kMilli)[1], 0.0625f);
  // A tenth of a second later the sound has gone from the window.
  EXPECT_EQ(m.line(220 * kMilli), std::string(LevelMeter::kWidth, ' '));
  // Quieter than −48 dB is silence.
  play(m, 300 * kMilli, 1'562, 0.003f, 0.003f);
  EXPECT_EQ(m.line(400 * kMilli), std::string(LevelMeter::kWidth, ' '));
}

// The strip: each channel's level over the last four seconds, oldest first, in eighths of a cell;
// a span that was silent is a blank, and what is older than four seconds has gone.
TEST(LevelMeter, TheStripShowsEachChannelsLevelOverTheLastSeconds) {
  using machine::kSecond;
  LevelMeter m;
  play(m, 0, 15'625 / 2, 1.0f, 0.0f);                // 0 s to 0.5 s: left at 0 dB
  play(m, 2 * kSecond, 15'625 / 2, 0.0625f, 1.0f);   // 2 s to 2.5 s: −24 dB and 0 dB
  const auto spans = m.history(4 * kSecond, 8);
  ASSERT_EQ(spans.size(), 8u);
  EXPECT_FLOAT_EQ(spans[0][0], 1.0f);
  EXPECT_FLOAT_EQ(spans[4][0], 0.0625f);
  EXPECT_FLOAT_EQ(spans[4][1], 1.0f);
  for (const std::size_t quiet : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(spans[quiet][0], 0.0f) << quiet;
  EXPECT_EQ(m.strip(4 * kSecond), "L \u2588   \u2584    R     \u2588   ");
  const auto columns = [](const std::string& s) {
    return std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  EXPECT_EQ(columns(m.strip(4 * kSecond)), LevelMeter::kWidth);
  // Two seconds on, the first burst has gone and the second stands at the left.
  EXPECT_EQ(m.strip(6 * kSecond), "L \u2584        R \u2588       ");
  EXPECT_EQ(m.strip(7 * kSecond), "L          R         ");
}

}  // namespace
}  // namespace korax::host
