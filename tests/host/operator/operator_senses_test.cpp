// The automatic operator's eyes and ears on their own: text read by its shape in whatever two
// colours the VGA shows, and a known waveform found under whatever else sounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "host/operator/automatic_operator.h"
#include "host/operator/hearing.h"
#include "host/operator/measures.h"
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

// Letters standing on live video read as they do on a plain ground, and a cell of video alone
// is no letter, however many colours it has or however one of them repeats.
TEST(OperatorEyes, ReadsLettersOnLiveVideoAndNoneInTheVideo) {
  machine::RgbImage m = text_screen(0x07, 0xFF, 0x00);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> level(1, 254);
  const auto video_level = [&] {
    const int v = level(rng);
    return static_cast<std::uint8_t>(v == 0x55 || v == 0xAA ? v + 1 : v);  // none of the VGA's
  };
  for (std::size_t i = 0; i < m.rgb.size(); i += 3) {
    if (m.rgb[i] != 0 || m.rgb[i + 1] != 0 || m.rgb[i + 2] != 0) continue;  // the ink stays
    // The left quarter: one video colour on two dots of three, the rest of it changing.
    const std::size_t x = (i / 3) % 720, y = (i / 3) / 720;
    const bool flat = x < 180 && (x + y) % 3 != 0;
    for (std::size_t k = 0; k < 3; ++k)
      m.rgb[i + k] = flat ? static_cast<std::uint8_t>(0x33 + 0x22 * k) : video_level();
  }
  const std::vector<std::string> text = read_screen(m);
  ASSERT_EQ(text.size(), 25u);
  EXPECT_EQ(text[5].substr(10, 19), "Diagnostics Version");
  for (std::size_t row = 0; row < text.size(); ++row) {
    if (row == 5) continue;
    EXPECT_EQ(text[row], std::string(80, ' ')) << row;
  }
}

// The VGA's own colours are those whose every channel is one of its four levels.
TEST(OperatorEyes, TheVgasColoursAreItsFourLevelsAChannel) {
  for (int channel = 0; channel < 3; ++channel)
    for (int v = 0; v < 256; ++v) {
      std::uint8_t c[3] = {0x55, 0, 0xFF};
      c[channel] = static_cast<std::uint8_t>(v);
      EXPECT_EQ(vga_colour({c[0], c[1], c[2]}), v == 0 || v == 0x55 || v == 0xAA || v == 0xFF)
          << channel << " " << v;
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

// The placement and correlation through the transform are those of the sums worked out one by
// one, over every placement allowed, whatever the lengths.
TEST(OperatorEars, FindSignalIsTheDirectCorrelation) {
  std::mt19937 rng(11);
  std::normal_distribution<float> gauss(0, 0.3f);
  struct Case {
    std::size_t heard, known, last_start;
  } cases[] = {{2000, 300, 1999}, {2000, 300, 500}, {777, 640, 776}, {4096, 64, 4000}, {300, 500, 299}};
  for (const Case& c : cases) {
    std::vector<float> heard(c.heard), known(c.known);
    for (float& v : known) v = gauss(rng);
    for (float& v : heard) v = gauss(rng);
    const std::size_t planted = std::min(c.last_start, c.heard - c.heard / 3);
    for (std::size_t i = 0; i < c.known && planted + i < c.heard; ++i) heard[planted + i] += 0.8f * known[i];
    double best = -1;
    std::size_t best_at = 0;
    for (std::size_t at = 0; at <= c.last_start; ++at) {
      const std::size_t overlap = std::min(c.known, c.heard - at);
      if (overlap < (c.known + 1) / 2) break;
      double sum = 0, eh = 0, ek = 0;
      for (std::size_t i = 0; i < overlap; ++i) {
        sum += static_cast<double>(heard[at + i]) * known[i];
        eh += static_cast<double>(heard[at + i]) * heard[at + i];
        ek += static_cast<double>(known[i]) * known[i];
      }
      const double r = sum / std::sqrt(eh * ek);
      if (r > best) best = r, best_at = at;
    }
    const Found f = find_signal(heard, known, c.last_start);
    EXPECT_EQ(f.at, best_at) << c.heard << " " << c.known;
    EXPECT_NEAR(f.correlation, best, 1e-9) << c.heard << " " << c.known;
  }
}

// A sine of `hz` at `db` of mean power for `seconds` at the card's rate, on for `on` seconds of
// every `period` (bursts), starting at `phase` of the period.
std::vector<float> sine(double hz, double db, double seconds, double on = 1, double period = 1) {
  constexpr double kRate = 15734.27;
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  const double peak = std::sqrt(2.0) * std::pow(10.0, db / 20);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    if (std::fmod(t, period) < on) out[i] = static_cast<float>(peak * std::sin(2 * M_PI * hz * t));
  }
  return out;
}

// Loudness as a person hears it: the standard's calibration at 1 kHz, nothing of a constant
// level or a sub-audible drift however strong, a hum as loud as it sounds, and short bursts by
// their own loudness rather than averaged over the silence between them.
TEST(OperatorEars, LoudnessHearsWhatAPersonHears) {
  constexpr double kRate = 15734.27;
  const std::size_t settle = static_cast<std::size_t>(kRate / 2);
  const std::size_t n = static_cast<std::size_t>(4.5 * kRate);
  const std::vector<float> none(n, 0);
  std::vector<float> dc(n, 0.23f), drift(n), steps(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    drift[i] = static_cast<float>(0.9 * std::sin(2 * M_PI * 0.5 * t));  // a WAV at a 1 Hz rate
    steps[i] = static_cast<float>(0.2 + 0.05 * std::fabs(std::fmod(t, 2.0) - 1));  // its kinks
  }
  struct Case {
    const char* what;
    std::vector<float> left, right;
    double low, high;
  } cases[] = {
      {"1 kHz at -20 in the left", sine(1000, -20, 4.5), none, -20.5, -19.5},
      {"1 kHz at -20 in both", sine(1000, -20, 4.5), sine(1000, -20, 4.5), -17.5, -16.5},
      // The standard weighs a hum down as the ear does.
      {"50 Hz hum at -20 in both", sine(50, -20, 4.5), sine(50, -20, 4.5), -22, -21},
      {"a constant level", dc, dc, -120, -100},
      {"a 0.5 Hz drift at full scale", drift, drift, -120, -100},
      {"a slow zigzag", steps, steps, -120, -90},
      // 0.1 s in each 0.4 s: 6 dB under the bursts' own level (-59 LUFS in both channels).
      {"0.1 s bursts at -62 every 0.6 s", sine(1000, -62, 4.5, 0.1, 0.6),
       sine(1000, -62, 4.5, 0.1, 0.6), -65.5, -64.5},
      {"silence", none, none, -120, -120},
  };
  for (const Case& c : cases) {
    const Loudness got = loudness(c.left, c.right, kRate, settle);
    EXPECT_GE(got.loudest, c.low) << c.what;
    EXPECT_LE(got.loudest, c.high) << c.what;
  }
  // What is audible of a constant level is nothing from its first sample on; of a tone, the tone.
  const std::vector<float> still = audible(dc, kRate);
  EXPECT_EQ(*std::max_element(still.begin(), still.end()), 0.0f);
  EXPECT_NEAR(level_db(audible(sine(1000, -20, 4.5), kRate, settle)), -20, 0.05);
}

// The ears hear a signal as blocks from the speakers; a remembered piece is found in a later
// playback as heard: a steady offset under either does not make them alike or apart.
TEST(OperatorEars, APieceIsFoundInItsPlaybackWhateverTheOffsets) {
  constexpr double kRate = 15734.27;
  const auto at = [](double seconds) { return static_cast<Nanos>(seconds * 1e9); };
  std::mt19937 rng(3);
  std::normal_distribution<float> gauss(0, 0.05f);
  std::vector<float> sound(static_cast<std::size_t>(4 * kRate));
  for (float& v : sound) v = gauss(rng);
  struct Case {
    const char* what;
    float recorded_offset, played_offset, played_gain;
    bool other;  // the playback is another sound
    bool same;
  } cases[] = {
      {"the same", 0, 0, 1, false, true},
      {"recorded on an offset", 0.3f, 0, 1, false, true},
      {"played on an offset", 0, -0.4f, 0.5f, false, true},
      {"another sound on the recording's offset", 0.3f, 0.3f, 1, true, false},
  };
  for (const Case& c : cases) {
    Ears ears;
    std::vector<float> recorded(sound), played(sound);
    for (float& v : recorded) v += c.recorded_offset;
    if (c.other) std::shuffle(played.begin(), played.end(), rng);
    for (float& v : played) v = v * c.played_gain + c.played_offset;
    const auto hear = [&](Nanos start, const std::vector<float>& v) {
      machine::SpeakerBlock b;
      b.start = start, b.rate = kRate, b.count = v.size(), b.left = v.data(), b.right = v.data();
      ears.hear(b);
    };
    hear(at(1), recorded);
    hear(at(6), played);
    const Recognised r = piece_in(ears, at(2), at(5), at(6), at(10), at(2.5));
    EXPECT_EQ(r.correlation >= 0.4 && r.lufs > kHeardLufs, c.same)
        << c.what << ": " << r.correlation << " " << r.lufs;
    if (c.same) {
      EXPECT_NEAR(r.gain_db, 20 * std::log10(c.played_gain), 0.2) << c.what;
    }
  }
}

}  // namespace
}  // namespace korax::op
