// The audio tests end to end in the built korax binary, headless: the run-all entry of the audio
// menu with the speakers written to a WAV file (the tune on the right, then on the left, then the
// line audio and its playback, at their virtual times), the loop-back faults' error codes, and
// factory mode's figures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/disk/tune.h"
#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::quoted;
using testsupport::slurp;

// The keys to the audio menu in advanced (^A) or factory (^F) mode.
std::string to_audio_menu(const char* mode) {
  return std::string(mode) + " Enter  # prerequisites\n" +
         "Down Down Down Down Down Down Down Down Down Down Down Enter  # 11 - AUDIO TEST MENU\n";
}

struct KoraxRun {
  testsupport::RunResult result;
  nlohmann::json dump;
  std::string transcript;
};

KoraxRun korax(const testsupport::TestFolder& folder, const std::string& scenario,
          const std::string& keys, const std::string& more = "") {
  const fs::path dump = folder / "dump.json", transcript = folder / "t.txt";
  KoraxRun r;
  r.result = testsupport::run_program(
      quoted(KORAX_BINARY) + " --scenario " + quoted(fs::path(KORAX_SCENARIOS_DIR) / scenario) +
          " --disk " + quoted(KORAX_TEST_DISK_DIR) + " --keys " +
          quoted(folder.file("keys.txt", keys)) + " --dump-json " + quoted(dump) +
          " --transcript " + quoted(transcript) + more,
      folder);
  if (fs::exists(dump)) r.dump = nlohmann::json::parse(slurp(dump));
  r.transcript = slurp(transcript);
  return r;
}

// The best normalised correlation of two envelopes, one shifted against the other by up to
// `lags` frames either way.
double best_match(const std::vector<double>& a, const std::vector<double>& b, int lags) {
  double best = -1;
  for (int lag = -lags; lag <= lags; ++lag) {
    std::vector<double> x, y;
    for (int i = 0; i < static_cast<int>(a.size()); ++i) {
      const int j = i + lag;
      if (j < 0 || j >= static_cast<int>(b.size())) continue;
      x.push_back(a[static_cast<std::size_t>(i)]);
      y.push_back(b[static_cast<std::size_t>(j)]);
    }
    if (x.size() < 10) continue;
    const auto mean = [](const std::vector<double>& v) {
      double s = 0;
      for (double e : v) s += e;
      return s / static_cast<double>(v.size());
    };
    const double mx = mean(x), my = mean(y);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      sxy += (x[i] - mx) * (y[i] - my);
      sxx += (x[i] - mx) * (x[i] - mx);
      syy += (y[i] - my) * (y[i] - my);
    }
    if (sxx > 0 && syy > 0) best = std::max(best, sxy / std::sqrt(sxx * syy));
  }
  return best;
}

struct Wav {
  int rate = 0;
  std::vector<float> left, right;
};
Wav read_wav(const fs::path& file) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  Wav w;
  if (f == nullptr) return w;
  w.rate = info.samplerate;
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  for (sf_count_t i = 0; i < info.frames; ++i) {
    w.left.push_back(frames[static_cast<std::size_t>(2 * i)]);
    w.right.push_back(frames[static_cast<std::size_t>(2 * i + 1)]);
  }
  return w;
}

// Levels of 20 ms frames of samples [from, to) at `rate`.
std::vector<double> levels(const std::vector<float>& v, std::size_t from, std::size_t to, int rate) {
  const auto frame = static_cast<std::size_t>(rate / 50);
  std::vector<double> out;
  for (std::size_t i = from; i + frame <= to; i += frame) {
    double e = 0;
    for (std::size_t k = i; k < i + frame; ++k) e += static_cast<double>(v[k]) * v[k];
    out.push_back(std::sqrt(e / static_cast<double>(frame)));
  }
  return out;
}

// The first stretch from `from` on, at least `seconds` long, of 100 ms windows that all satisfy
// `holds(left rms, right rms, largest |left − right|)`: its first and last sample.
template <class Holds>
std::pair<std::size_t, std::size_t> stretch(const Wav& w, std::size_t from, double seconds, Holds holds) {
  const auto window = static_cast<std::size_t>(w.rate / 10);
  std::size_t start = from, run = 0;
  for (std::size_t i = from; i + window <= w.left.size(); i += window) {
    double l = 0, r = 0, diff = 0;
    for (std::size_t k = i; k < i + window; ++k) {
      l += static_cast<double>(w.left[k]) * w.left[k];
      r += static_cast<double>(w.right[k]) * w.right[k];
      diff = std::max(diff, static_cast<double>(std::fabs(w.left[k] - w.right[k])));
    }
    if (holds(std::sqrt(l / static_cast<double>(window)), std::sqrt(r / static_cast<double>(window)), diff)) {
      if (run++ == 0) start = i;
      if (static_cast<double>(run) / 10 >= seconds) {
        // On to the end of the stretch.
        std::size_t end = i + window;
        for (;; end += window) {
          if (end + window > w.left.size()) break;
          double l2 = 0, r2 = 0, d2 = 0;
          for (std::size_t k = end; k < end + window; ++k) {
            l2 += static_cast<double>(w.left[k]) * w.left[k];
            r2 += static_cast<double>(w.right[k]) * w.right[k];
            d2 = std::max(d2, static_cast<double>(std::fabs(w.left[k] - w.right[k])));
          }
          if (!holds(std::sqrt(l2 / static_cast<double>(window)), std::sqrt(r2 / static_cast<double>(window)), d2)) break;
        }
        return {start, end};
      }
    } else {
      run = 0;
    }
  }
  return {w.left.size(), w.left.size()};
}

TEST(AudioRun, TheHealthyRunsSpeakersHoldTheTuneRightThenLeftThenLineAudioAndItsPlayback) {
  const testsupport::TestFolder folder("korax_e2e_audio");
  const fs::path wav = folder / "speakers.wav";
  const KoraxRun r = korax(folder, "healthy.json",
                      to_audio_menu("^A") + "Enter  # 20 - Run tests 21 through 23\n"
                                            "Up Enter  # 26 - RETURN TO DOS\n",
                      " --audio-out " + quoted(wav));
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_THAT(r.result.out, HasSubstr("DIAGNOSTICS HAS SUCCESSFULLY COMPLETED."));
  EXPECT_EQ(r.dump["dos_blocks_allocated"], 0);

  const Wav w = read_wav(wav);
  ASSERT_EQ(w.rate, 48'000);
  // The file lasts as long as the run: positions in it are virtual time.
  EXPECT_NEAR(static_cast<double>(w.left.size()) / w.rate, r.dump["virtual_seconds"].get<double>(), 1e-4);

  const auto right = stretch(w, 0, 3.5, [](double l, double r, double) { return r > 0.02 && l < 1e-4; });
  const auto left = stretch(w, right.second, 3.5, [](double l, double r, double) { return l > 0.02 && r < 1e-4; });
  const auto line = stretch(w, left.second, 3.5, [](double l, double r, double d) {
    return l > 0.01 && r > 0.01 && d > 1e-3;  // stereo: the channels differ
  });
  const auto played = stretch(w, line.second, 3.5, [](double l, double r, double d) {
    return l > 0.01 && r > 0.01 && d < 1e-4;  // the recording, the same on both
  });
  ASSERT_LT(played.second, w.left.size()) << right.first << " " << left.first << " " << line.first;
  EXPECT_LT(right.second, left.first);

  // The tune is KORAX.DAT: its envelope is the file's.
  const std::vector<std::uint8_t> tune = host::korax_tune();
  const std::vector<float> dat(tune.begin(), tune.end());
  std::vector<float> centred;
  for (float s : dat) centred.push_back((s - 128) / 128);
  const auto tune_levels = levels(centred, 0, centred.size(), host::kTuneRate);
  EXPECT_GT(best_match(tune_levels, levels(w.right, right.first, right.second, w.rate), 30), 0.9);
  EXPECT_GT(best_match(tune_levels, levels(w.left, left.first, left.second, w.rate), 30), 0.9);
  // The playback sounds like the line audio it recorded.
  EXPECT_GT(best_match(levels(w.left, line.second - 4 * w.rate, line.second, w.rate),
                                      levels(w.left, played.first, played.first + 4 * w.rate, w.rate), 30),
            0.7);
}

TEST(AudioRun, EachLoopBackFaultShowsItsCodes) {
  const struct {
    const char* scenario;
    std::vector<std::string> codes;
  } cases[] = {
      {"loopback-gain.json", {"A1030"}},           {"loopback-highpass.json", {"A1031"}},
      {"loopback-weak-lowpass.json", {"A1032"}},   {"loopback-dead.json", {"A1032"}},
      {"loopback-dc-offset.json", {"A1033", "A1034"}}, {"loopback-noise.json", {"A1034"}},
  };
  for (const auto& c : cases) {
    const testsupport::TestFolder folder("korax_e2e_loopback");
    std::string keys = to_audio_menu("^A") + "Down Down Down Enter  # 23 - Audio Loop Back\n";
    for (std::size_t i = 0; i < c.codes.size(); ++i) keys += "Enter  # the error box\n";
    const KoraxRun r = korax(folder, c.scenario, keys);
    EXPECT_EQ(r.result.status, 0) << c.scenario;
    std::vector<std::string> shown;
    for (std::size_t at = r.transcript.find("ERROR #A"); at != std::string::npos;
         at = r.transcript.find("ERROR #A", at + 1)) {
      const std::string code = r.transcript.substr(at + 7, 5);
      // A box stays on the screen until the next key: count each once.
      if (shown.empty() || shown.back() != code) shown.push_back(code);
    }
    EXPECT_EQ(shown, c.codes) << c.scenario;
    // The menu after the test: every step's box was answered.
    EXPECT_THAT(r.result.out, HasSubstr("23 - Audio Loop Back")) << c.scenario;
  }
}

TEST(AudioRun, FactoryModePrintsTheLoopBacksFigures) {
  const testsupport::TestFolder folder("korax_e2e_factory_audio");
  const KoraxRun r = korax(folder, "healthy.json",
                      to_audio_menu("^F") + "Down Down Down Enter  # 23 - Audio Loop Back\n"
                                            "n  # no plot\n");
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  const std::string out = r.dump["stdout"];
  EXPECT_THAT(out, HasSubstr("Do want to print and plot the sine waves?\r\n"));
  EXPECT_THAT(out, HasSubstr("\r\n Checking at frequency of 1003Hz  gain = 0.988092      OK\r\n"));
  EXPECT_THAT(out, HasSubstr("\r\n Checking at frequency of 52Hz  gain = 0.911001      OK\r\n"));
  EXPECT_THAT(out, HasSubstr("\r\n Checking at frequency of 2922Hz  gain = 0.789864      OK\r\n"));
  EXPECT_THAT(out, HasSubstr("loop max = 2055  loop min = 2041  loop delta = 14\r\n"));
  EXPECT_THAT(out, HasSubstr("\r\n Checking noise level  gain = 0.000000      OK\r\n"));
  EXPECT_THAT(r.result.out, HasSubstr("23 - Audio Loop Back"));  // back at the menu, no box
}

TEST(AudioRun, AnAudioFileThatCannotBeWrittenStopsKoraxBeforeTheRun) {
  const testsupport::TestFolder folder("korax_e2e_audio_out");
  const auto r = testsupport::run_program(
      quoted(KORAX_BINARY) + " --keys - --audio-out " + quoted(folder / "no" / "such" / "dir.wav"),
      folder, "Enter");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("cannot write"));
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace korax::e2e
