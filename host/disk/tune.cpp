// The tune: sixteen steps of 4,093 samples (a quarter of a second each). Three voices of
// triangle waves from 32-bit phase accumulators, each note with a short attack, a gentle decay
// and a release, mixed and scaled so that the loudest sample is 100 from the centre.

#include "host/disk/tune.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <fstream>
#include <system_error>

namespace korax::host {

namespace {

constexpr int kSteps = 16;
constexpr int kStepSamples = static_cast<int>(kTuneBytes / kSteps);  // 4,093
static_assert(kSteps * kStepSamples == static_cast<int>(kTuneBytes));

struct Note {
  int midi;   // 0: a rest
  int steps;  // how long
};

// G major: a melody, a second voice below it, a bass line; each voice sixteen steps long.
constexpr Note kMelody[] = {{67, 1}, {71, 1}, {74, 1}, {79, 1}, {78, 1}, {74, 1}, {71, 1}, {74, 1},
                            {76, 1}, {72, 1}, {69, 1}, {72, 1}, {74, 1}, {71, 1}, {67, 2}};
constexpr Note kSecond[] = {{59, 2}, {62, 2}, {62, 2}, {66, 2}, {60, 2}, {64, 2}, {62, 2}, {59, 2}};
constexpr Note kBass[] = {{43, 2}, {43, 2}, {38, 2}, {38, 2}, {36, 2}, {40, 2}, {38, 2}, {43, 2}};

// The phase step of a note at the tune's rate, in 2^-32 of a cycle per sample.
std::uint32_t phase_step(int midi) {
  double hz = 440.0;
  for (int n = 69; n < midi; ++n) hz *= 1.0594630943592953;
  for (int n = 69; n > midi; --n) hz /= 1.0594630943592953;
  return static_cast<std::uint32_t>(hz * 4294967296.0 / kTuneRate + 0.5);
}

// A triangle wave from a phase: -32767 … 32767.
std::int32_t triangle(std::uint32_t phase) {
  const auto t = static_cast<std::int32_t>(phase >> 16);
  return (t < 32768 ? t : 65535 - t) * 2 - 32767;
}

// One voice, at `weight`, added into `mix`.
void voice(std::span<const Note> notes, std::int32_t weight, std::vector<std::int64_t>& mix) {
  constexpr int kAttack = 80, kRelease = 200;
  std::size_t at = 0;
  for (const Note& note : notes) {
    const int length = note.steps * kStepSamples;
    const std::uint32_t step = note.midi ? phase_step(note.midi) : 0;
    std::uint32_t phase = 0;
    for (int i = 0; i < length; ++i, ++at) {
      if (note.midi == 0) continue;
      // The envelope in 1/256: up over the attack, down to 160 over the note, out at the end.
      std::int32_t env = 256 - 96 * i / length;
      if (i < kAttack) env = env * i / kAttack;
      if (length - i < kRelease) env = env * (length - i) / kRelease;
      mix[at] += static_cast<std::int64_t>(triangle(phase)) * weight * env;
      phase += step;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> korax_tune() {
  std::vector<std::int64_t> mix(kTuneBytes, 0);
  voice(kMelody, 48, mix);
  voice(kSecond, 26, mix);
  voice(kBass, 34, mix);
  std::int64_t peak = 1;
  for (std::int64_t v : mix) peak = std::max(peak, v < 0 ? -v : v);
  std::vector<std::uint8_t> out(kTuneBytes);
  for (std::size_t i = 0; i < kTuneBytes; ++i) {
    // Rounded to the nearest step, the peak at 100.
    const std::int64_t scaled = (mix[i] * 200 + (mix[i] < 0 ? -peak : peak)) / (2 * peak);
    out[i] = static_cast<std::uint8_t>(128 + scaled);
  }
  return out;
}

bool write_tune(const std::filesystem::path& dir, std::string& error) {
  const std::vector<std::uint8_t> tune = korax_tune();
  // Written beside the target and renamed over it, so a reader never sees half a file.
  const std::filesystem::path target = dir / "KORAX.DAT", temp = dir / "KORAX.DAT.new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(tune.data()), static_cast<std::streamsize>(tune.size()));
    if (!out) {
      error = "cannot write " + temp.string();
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    error = "cannot write " + target.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace korax::host
