// The automatic operator's eyes and ears on their own: text read by its shape in whatever two
// colours the VGA shows, and a known waveform found under whatever else sounds.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "host/operator/automatic_operator.h"
#include "host/operator/hearing.h"
#include "host/operator/screen_reader.h"
#include "machine/pc.h"
#include "machine/vga.h"

namespace korax::op {
namespace {

// A text screen with a phrase on row 5 in attribute `attr`, through the VGA's palette with each
// colour channel masked and forced as a stuck DAC channel would.
machine::RgbImage text_screen(std::uint8_t attr, std::uint8_t and_mask, std::uint8_t or_mask) {
  machine::Pc pc;
  const std::string phrase = "Diagnostics Version";
  for (std::size_t c = 0; c < phrase.size(); ++c) {
    pc.poke_text(static_cast<std::uint32_t>((5 * 80 + 10 + static_cast<int>(c)) * 2),
                 static_cast<std::uint8_t>(phrase[c]));
    pc.poke_text(static_cast<std::uint32_t>((5 * 80 + 10 + static_cast<int>(c)) * 2 + 1), attr);
  }
  machine::RgbImage m = machine::plain_monitor(pc.vga().picture());
  for (std::size_t i = 0; i < m.rgb.size(); i += 3)  // the red channel
    m.rgb[i] = static_cast<std::uint8_t>((m.rgb[i] & and_mask) | or_mask);
  return m;
}

TEST(OperatorEyes, ReadsTextInAnyTwoColours) {
  struct Case {
    std::uint8_t attr, and_mask, or_mask;
  } cases[] = {
      {0x07, 0xFF, 0x00},  // grey on black
      {0x07, 0x00, 0x00},  // red stuck off: cyan-grey on black
      {0x07, 0xFF, 0xFF},  // red stuck full on: pink on red
      {0x1E, 0x00, 0x00},  // yellow on blue, red off
      {0x70, 0xFF, 0xFF},  // the menu's highlight, red full on
  };
  for (const Case& c : cases) {
    const std::vector<std::string> text = read_screen(text_screen(c.attr, c.and_mask, c.or_mask));
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(text[5].substr(10, 19), "Diagnostics Version") << int(c.attr) << " " << int(c.or_mask);
  }
}

// The tune of the diskette as a channel plays it, somewhere in 8 s of something else.
std::vector<float> heard_with(const std::vector<float>& under, double tune_gain, std::size_t at) {
  std::vector<float> h = under;
  const std::vector<float>& tune = tune_waveform();
  for (std::size_t i = 0; i < tune.size() && at + i < h.size(); ++i)
    h[at + i] += static_cast<float>(tune_gain) * tune[i];
  return h;
}

TEST(OperatorEars, FindTheTuneUnderAnyLineSourceAndNotWhereItIsNot) {
  constexpr double kRate = 15734;
  const std::size_t n = 8 * 15734;
  std::mt19937 rng(5);
  std::normal_distribution<float> gauss(0, 0.25f);
  std::vector<float> silence(n, 0), tone(n), hum(n), noise(n);
  for (std::size_t i = 0; i < n; ++i) {
    tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / kRate));
    hum[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 50 * static_cast<double>(i) / kRate));
    noise[i] = gauss(rng);
  }
  for (const std::vector<float>* under : {&silence, &tone, &hum, &noise}) {
    // The tune, as loud as the line source and 14 dB under it, is found at its place.
    const Found loud = find_signal(heard_with(*under, 0.5, 30000), tune_waveform(), n - 1);
    EXPECT_EQ(loud.at, 30000u);
    EXPECT_GT(loud.level_db, -70);
    const Found quiet = find_signal(heard_with(*under, 0.1, 30000), tune_waveform(), n - 1);
    EXPECT_EQ(quiet.at, 30000u);
    EXPECT_GT(quiet.level_db, -70);
    // Where it is not, its part is far below hearing or it does not correlate.
    const Found none = find_signal(*under, tune_waveform(), n - 1);
    EXPECT_TRUE(none.level_db < -70 || none.correlation < 0.5) << none.level_db << " " << none.correlation;
  }
}

}  // namespace
}  // namespace korax::op
