// The sound output against a device whose clock is not the virtual clock: SDL's disk driver,
// which runs one or two per cent slow.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "host/launcher/sound_output.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

using machine::kMilli;
using machine::kSecond;
using machine::Nanos;

// The left channel as --audio-out's resampler gives it.
class Capture : public SpeakerResampler::Sink {
 public:
  void stretch_starts(std::int64_t) override {}
  void take(const float* interleaved, long frames) override {
    for (long i = 0; i < frames; ++i) left.push_back(static_cast<int>(std::lround(interleaved[2 * i] * 32767.0f)));
  }
  std::vector<int> left;
};

int steepest_step(const std::vector<int>& left, std::size_t& at) {
  int steepest = 0;
  for (std::size_t i = 1; i < left.size(); ++i)
    if (std::abs(left[i] - left[i - 1]) > steepest) {
      steepest = std::abs(left[i] - left[i - 1]);
      at = i;
    }
  return steepest;
}

std::vector<int> left_of(const std::string& bytes) {
  std::vector<int> left;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    left.push_back(v);
  }
  return left;
}

// Bursts of a 440 Hz tone (0.4 s, a whole number of periods, at half of full scale) every half
// second after half a second of silence, at the card's line rate, fed as the loop feeds it: a block every 5 ms, paced to the
// wall. Heard through the disk driver, the queue is held by stretching the sound, not by dropping
// it: no sample steps further than the tone's own steps, and each burst keeps its length against
// the half second it comes in (a dropped or doubled stretch would change one, not the other),
// stretched by no more than the most the output allows.
TEST(SoundOutput, FollowsASlowDeviceClockByStretchingWithoutDropping) {
  testsupport::TestFolder folder("korax-drift");
  const std::filesystem::path raw = folder / "device.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  constexpr double kLineRate = 31'469.0;
  constexpr Nanos kBlock = 5 * kMilli;
  constexpr Nanos kRun = 5 * kSecond;
  Capture own;
  std::chrono::steady_clock::duration late{};  // the feeder's latest wake-up
  {
    SoundOutput sound;
    std::string why;
    ASSERT_TRUE(sound.open(why)) << why;
    SpeakerResampler file(own);
    ASSERT_TRUE(file.open(why)) << why;
    std::vector<float> samples;
    std::size_t next = 0;  // the next sample's index
    const auto start = std::chrono::steady_clock::now();
    for (Nanos now = kBlock; now <= kRun; now += kBlock) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(now));
      late = std::max(late, std::chrono::steady_clock::now() - (start + std::chrono::nanoseconds(now)));
      const auto end = static_cast<std::size_t>(static_cast<double>(now) * kLineRate / 1e9);
      samples.clear();
      for (std::size_t i = next; i < end; ++i) {
        const double t = static_cast<double>(i) / kLineRate;
        const double in_burst = std::fmod(t, 0.5);
        samples.push_back(t >= 0.5 && in_burst < 0.4 ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * in_burst))
                                         : 0.0f);
      }
      const machine::SpeakerBlock block{static_cast<Nanos>(static_cast<double>(next) * 1e9 / kLineRate + 0.5),
                                        kLineRate, samples.size(), samples.data(), samples.data()};
      sound.hear(block);
      file.add(block);
      sound.play(now);
      next = end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // A machine so busy that the feeder itself stalled past the tolerance drops sound, as it should:
  // nothing is learnt then about following the clock.
  if (late > SoundOutput::kTolerance * std::chrono::nanoseconds(1) * 4 / 5)
    GTEST_SKIP() << "the feeder stalled " << std::chrono::duration<double, std::milli>(late).count() << " ms";
  const std::vector<int> left = left_of(testsupport::slurp(raw));
  ASSERT_GT(left.size(), 4u * 48'000);

  // No step steeper than the signal's own (as --audio-out holds it, its onsets' ripple too), by
  // more than the stretch steepens it.
  std::size_t at = 0;
  const int own_step = steepest_step(own.left, at);
  EXPECT_GT(own_step, 900);
  const int steepest = steepest_step(left, at);
  EXPECT_LE(steepest, own_step * (1 + SoundOutput::kMostStretch) + 2)
      << "a jump at " << static_cast<double>(at) / 48'000 << " s";

  // The bursts: where each starts and ends (the tone is loud but at its zero crossings).
  struct Burst {
    std::size_t from, to;
  };
  std::vector<Burst> bursts;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i]) < 300) continue;
    if (bursts.empty() || i - bursts.back().to > 2'000)
      bursts.push_back({i, i + 1});
    else
      bursts.back().to = i + 1;
  }
  ASSERT_GE(bursts.size(), 8u);
  // The first bursts are heard while the stretch is still learning the device's clock (it
  // settles in about two seconds).
  for (std::size_t b = 3; b + 1 < bursts.size(); ++b) {
    const double length = static_cast<double>(bursts[b].to - bursts[b].from);
    const double period = static_cast<double>(bursts[b + 1].from - bursts[b].from);
    EXPECT_NEAR(length / period, 0.8, 0.8 * 0.002) << "burst " << b;
    EXPECT_NEAR(period / 24'000, 1.0, SoundOutput::kMostStretch) << "burst " << b;
  }
}

// A stall that skips the sound past saving, in the middle of a beep: the beep ends with its
// room, and the output falls silent once the device has played what it holds.
TEST(SoundOutput, ABeepCutShortByAStallEnds) {
  testsupport::TestFolder folder("korax-beep-stall");
  const std::filesystem::path raw = folder / "device.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  SoundOutput sound;
  std::string why;
  ASSERT_TRUE(sound.open(why)) << why;
  sound.beep(0);
  sound.play(10 * kMilli);
  sound.play(120 * kMilli);  // 110 ms of virtual time at once: the beep's middle goes
  for (Nanos now = 130 * kMilli; now <= 600 * kMilli; now += 10 * kMilli) sound.play(now);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sound.sounding() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sound.play(600 * kMilli);
  }
  EXPECT_FALSE(sound.sounding());
}

}  // namespace
}  // namespace korax::host
