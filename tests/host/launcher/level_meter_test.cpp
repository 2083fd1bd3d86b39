// The terminal's level meter: the peaks of the last tenth of a second, in decibels, and blanks
// while the speakers are silent.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korax::host
