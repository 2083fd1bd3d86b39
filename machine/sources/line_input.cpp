#include "machine/sources/line_input.h"

#include "machine/host_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <span>
#include <stdexcept>

namespace korax::machine {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kBassSpan = 2.5e-3;    // the bass stage's moving average, seconds
constexpr double kTrebleSpan = 0.25e-3; // the treble stage's
constexpr double kStepDb = 1.5;         // a step of bass or treble
constexpr double kCouplingSpan = 0.2;   // the card's coupling's moving average, seconds

// The response at `hz` of a moving average of `span` seconds taken twice (a triangular window
// twice as wide, centred): (sin(πfL) / πfL)².
double average_response(double hz, double span) {
  const double x = std::numbers::pi * hz * span;
  if (x < 1e-9) return 1.0;
  const double r = std::sin(x) / x;
  return r * r;
}

// Equal temperament from A 440, by MIDI note number.
double midi_hz(int note) {
  static const std::array<double, 128> table = [] {
    std::array<double, 128> t{};
    for (int n = 0; n < 128; ++n) t[static_cast<std::size_t>(n)] = 440.0 * std::pow(2.0, (n - 69) / 12.0);
    return t;
  }();
  return table[static_cast<std::size_t>(note & 127)];
}

// The programme's notes have at most this many partials.
constexpr std::size_t kMostHarmonics = 3;

// The coupling's gain on partial k (0: the fundamental) of a note, from a table worked out once
// (the programme's partials are few and fixed).
double coupled_partial_gain(int note, std::size_t k) {
  static const auto table = [] {
    std::array<std::array<double, kMostHarmonics>, 128> t{};
    for (int n = 0; n < 128; ++n)
      for (std::size_t h = 0; h < kMostHarmonics; ++h)
        t[static_cast<std::size_t>(n)][h] = coupling_gain(midi_hz(n) * static_cast<double>(h + 1));
    return t;
  }();
  return table[static_cast<std::size_t>(note & 127)][k];
}

// ---- The built-in programme: C, A minor, F, G, two seconds each -------------------------------

constexpr double kRound = 8.0;  // seconds
constexpr int kBass[4] = {48, 45, 41, 43};
constexpr int kPad[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
constexpr int kMelody[32] = {72, 76, 79, 76, 72, 76, 79, 84, 69, 72, 76, 72, 69, 72, 76, 81,
                             65, 69, 72, 69, 77, 76, 74, 72, 67, 71, 74, 71, 79, 77, 74, 71};

// The sine and cosine of a phase given in turns, from a table of a quarter-turn's 256th parts
// and the angle-sum rule: sin(a + d) = sin a·cos d + cos a·sin d, with d at most half a step
// (0.0061 rad), so that cos d and sin d to the fourth and fifth power of d are exact to rounding
// (the terms left off are below 1e-16). Several times cheaper than the library's sine and cosine.
struct SineCosine {
  double sin = 0, cos = 0;
};

constexpr int kSineSteps = 1024;  // a whole turn
struct SineTable {
  std::array<double, kSineSteps + 1> sin{};  // sin(2π·i / kSineSteps); cos from a quarter on
  SineTable() {
    for (int i = 0; i <= kSineSteps; ++i)
      sin[static_cast<std::size_t>(i)] = std::sin(kTwoPi * i / kSineSteps);
  }
};

SineCosine sine_cosine_of_turns(double turns) {
  static const SineTable table;
  // The whole turns off and the nearest step by conversion to integers: floor and nearbyint are
  // calls into the library on a processor without SSE4.1's rounding.
  double fraction = turns - static_cast<double>(static_cast<std::int64_t>(turns));
  if (fraction < 0) fraction += 1;
  const double steps = fraction * kSineSteps;                       // 0 … kSineSteps
  const auto i = static_cast<int>(steps + 0.5);                     // 0 … kSineSteps
  const double d = (steps - i) * (kTwoPi / kSineSteps);             // |d| ≤ π / kSineSteps
  const double d2 = d * d;
  const double sin_d = d * (1 - d2 * (1.0 / 6 - d2 * (1.0 / 120)));
  const double cos_d = 1 - d2 * (0.5 - d2 * (1.0 / 24));
  const double sin_a = table.sin[static_cast<std::size_t>(i)];
  const double cos_a = table.sin[static_cast<std::size_t>((i + kSineSteps / 4) % kSineSteps)];
  return {sin_a * cos_d + cos_a * sin_d, cos_a * cos_d - sin_a * sin_d};
}

// How a note's partials are worked out: the table's sine and cosine of the fundamental and the
// harmonics from them by sin((k + 1)x) = 2 cos(x) sin(kx) − sin((k − 1)x) (one table look-up a
// note, as the card plays it), or the library's sine for each partial (the plain evaluation
// the fast one is checked against).
enum class Partials : std::uint8_t { Fast, Plain };

// The gain of partial k of a note through the tone stage and, coupled, the card's coupling.
template <Partials how, Coupling coupling>
double partial_gain(int note, double hz, std::size_t k, const ToneStage& tone) {
  const double partial = hz * static_cast<double>(k + 1);
  if constexpr (coupling == Coupling::Direct) return tone.gain(partial);
  else if constexpr (how == Partials::Plain) return tone.gain(partial) * coupling_gain(partial);
  else return tone.gain(partial) * coupled_partial_gain(note, k);
}

// A note (MIDI number) with a few harmonics, `age` seconds after it began.
template <Partials how, Coupling coupling>
double voice(int note, double age, std::span<const double> harmonics, const ToneStage& tone) {
  const double hz = midi_hz(note);
  double v = 0;
  if constexpr (how == Partials::Plain) {
    for (std::size_t k = 0; k < harmonics.size(); ++k) {
      const double n = static_cast<double>(k + 1);
      v += harmonics[k] * partial_gain<how, coupling>(note, hz, k, tone) *
           std::sin(kTwoPi * hz * n * age);
    }
  } else {
    const SineCosine x = sine_cosine_of_turns(hz * age);
    const double twice_cos = 2 * x.cos;
    double previous = 0, current = x.sin;
    for (std::size_t k = 0; k < harmonics.size(); ++k) {
      v += harmonics[k] * partial_gain<how, coupling>(note, hz, k, tone) * current;
      const double next = twice_cos * current - previous;
      previous = current;
      current = next;
    }
  }
  return v;
}

template <Partials how, Coupling coupling>
Stereo music(double seconds, const ToneStage& tone) {
  static constexpr double kBassHarmonics[] = {1.0, 0.5, 0.25};
  static constexpr double kPadHarmonics[] = {1.0, 0.3};
  static constexpr double kMelodyHarmonics[] = {1.0, 0.35, 0.15};
  const double t = std::fmod(seconds, kRound);
  const int chord = static_cast<int>(t / 2.0) & 3;
  const double in_chord = t - 2.0 * chord;

  // The bass: two plucked notes a chord.
  const double bass_age = std::fmod(in_chord, 1.0);
  const double bass = 0.16 * std::exp(-bass_age / 0.6) * std::min(1.0, bass_age / 0.005) *
                      voice<how, coupling>(kBass[chord], bass_age, kBassHarmonics, tone);
  // The chord: a soft pad that swells in and fades out at the change.
  const double swell = std::min({1.0, in_chord / 0.05, (2.0 - in_chord) / 0.05});
  double pad = 0;
  for (int n : kPad[chord]) pad += voice<how, coupling>(n, in_chord, kPadHarmonics, tone);
  pad *= 0.05 * swell;
  // The melody: eighth notes.
  const int step = static_cast<int>(t / 0.25) & 31;
  const double age = t - 0.25 * step;
  const double melody = 0.14 * std::exp(-age / 0.15) * std::min(1.0, age / 0.005) *
                        voice<how, coupling>(kMelody[step], age, kMelodyHarmonics, tone);
  return {bass + pad + 0.9 * melody, bass + 0.8 * pad + 0.5 * melody};
}

// A tone's level as a factor of full scale, from its dB: the last one worked out is kept, as a
// line input's tone keeps its level all run.
double tone_level(double level_db) {
  thread_local double known_db = 0, known_level = 1;
  if (level_db != known_db) {
    known_level = std::pow(10.0, level_db / 20.0);
    known_db = level_db;
  }
  return known_level;
}

// The coupling's gain at a tone's frequency, kept in the same way.
double tone_coupling(double hz) {
  thread_local double known_hz = 0, known_gain = coupling_gain(0);
  if (hz != known_hz) {
    known_gain = coupling_gain(hz);
    known_hz = hz;
  }
  return known_gain;
}

// ---- A WAV file -------------------------------------------------------------------------------

// The running sum of running sums of a channel played round and round, at any index m ≥ 0:
// with m = q·n + r, T the sum of one round and S, S2 the running sums of one round,
// S2(m) = T·n·q(q−1)/2 + q·S2[n] + q·r·T + S2[r].
double round_sum2(const std::vector<double>& sum, const std::vector<double>& sum2, std::int64_t m) {
  const auto n = static_cast<std::int64_t>(sum.size()) - 1;
  const std::int64_t q = m / n, r = m % n;
  const double total = sum[static_cast<std::size_t>(n)];
  return total * static_cast<double>(n) * static_cast<double>(q) * static_cast<double>(q - 1) / 2 +
         static_cast<double>(q) * sum2[static_cast<std::size_t>(n)] +
         static_cast<double>(q) * static_cast<double>(r) * total + sum2[static_cast<std::size_t>(r)];
}

double sample_at(const std::vector<float>& v, double position) {
  const auto n = static_cast<std::int64_t>(v.size());
  const double p = position - std::floor(position / static_cast<double>(n)) * static_cast<double>(n);
  const auto i = static_cast<std::int64_t>(p);
  const double frac = p - static_cast<double>(i);
  const float a = v[static_cast<std::size_t>(i % n)];
  const float b = v[static_cast<std::size_t>((i + 1) % n)];
  return a + (b - a) * frac;
}

// A moving average of `span` seconds taken twice, centred on the sample at `position`:
// (S2(i + L + 1) − 2·S2(i + 1) + S2(i + 1 − L)) / L².
double file_average(const Recording& r, const std::vector<double>& sum,
                    const std::vector<double>& sum2, double position, double span) {
  const auto n = static_cast<std::int64_t>(sum.size()) - 1;
  const auto l = std::max<std::int64_t>(1, std::llround(span * r.rate));
  // Whole rounds ahead, so that the window never reaches below index 0.
  const std::int64_t i = static_cast<std::int64_t>(std::floor(position)) % n + n * ((l + n) / n + 1);
  return (round_sum2(sum, sum2, i + l + 1) - 2 * round_sum2(sum, sum2, i + 1) +
          round_sum2(sum, sum2, i + 1 - l)) /
         static_cast<double>(l * l);
}

// The same average between two samples, as the file's signal is: a file of a few samples a
// second then loses what it has below the coupling's corner, without a step at every sample.
double file_average_between(const Recording& r, const std::vector<double>& sum,
                            const std::vector<double>& sum2, double position, double span) {
  const double whole = std::floor(position), frac = position - whole;
  const double here = file_average(r, sum, sum2, whole, span);
  return frac == 0 ? here : here + frac * (file_average(r, sum, sum2, whole + 1, span) - here);
}

Stereo from_file(const Recording& r, double seconds, const ToneStage& tone, Coupling coupling) {
  const double position = seconds * r.rate;
  const auto channel = [&](const std::vector<float>& v, const std::vector<double>& sum,
                           const std::vector<double>& sum2) {
    const double x = sample_at(v, position);
    double y = x;
    if (!tone.flat())
      y += (tone.bass - 1) * file_average(r, sum, sum2, position, kBassSpan) +
           (tone.treble - 1) * (x - file_average(r, sum, sum2, position, kTrebleSpan));
    // The coupling: the long average of the toned signal is the bass gain times the file's own
    // (the tone stage's averages are a hundredth as long and pass what it averages whole).
    if (coupling == Coupling::Ac)
      y -= tone.bass * file_average_between(r, sum, sum2, position, kCouplingSpan);
    return y;
  };
  const double left = channel(r.left, r.sum_left, r.sum2_left);
  const double right = r.right.empty() ? left : channel(r.right, r.sum_right, r.sum2_right);
  return {left, right};
}

}  // namespace

ToneStage ToneStage::of(std::uint8_t bass_register, std::uint8_t treble_register) {
  const auto gain = [](std::uint8_t reg) {
    const int step = std::min<int>(reg, 15) - 7;
    return step == 0 ? 1.0 : std::pow(10.0, step * kStepDb / 20.0);
  };
  ToneStage t;
  t.bass = gain(bass_register);
  t.treble = gain(treble_register);
  return t;
}

double ToneStage::shaped_gain(double hz) const {
  Known& k = known_[static_cast<std::size_t>(hz * 7.0) & 63];
  if (k.hz != hz) {
    const double b = average_response(hz, kBassSpan);
    k = {hz, bass * b + (1 - b) + (treble - 1) * (1 - average_response(hz, kTrebleSpan))};
  }
  return k.gain;
}

std::shared_ptr<const Recording> Recording::of(double rate, std::vector<float> left,
                                               std::vector<float> right) {
  auto r = std::make_shared<Recording>();
  r->rate = rate;
  r->left = std::move(left);
  r->right = std::move(right);
  const auto sums = [](const auto& v) {
    std::vector<double> s(v.size() + 1, 0.0);
    for (std::size_t i = 0; i < v.size(); ++i) s[i + 1] = s[i] + v[i];
    return s;
  };
  r->sum_left = sums(r->left);
  r->sum2_left = sums(r->sum_left);
  r->sum2_left.pop_back();  // S2[m] = Σ_{k<m} S[k], for m = 0 … n
  if (!r->right.empty()) {
    r->sum_right = sums(r->right);
    r->sum2_right = sums(r->sum_right);
    r->sum2_right.pop_back();
  }
  return r;
}

namespace {

template <Partials how, Coupling coupling>
Stereo line_signal_by(const AudioInput& input, double seconds, const ToneStage& tone) {
  switch (input.kind) {
    case AudioInput::Kind::None:
      return {};
    case AudioInput::Kind::Music:
      return music<how, coupling>(seconds, tone);
    case AudioInput::Kind::Tone: {
      const double turns = std::fmod(input.hz * seconds, 1.0);
      const double wave = how == Partials::Plain ? std::sin(kTwoPi * turns)
                                                 : sine_cosine_of_turns(turns).sin;
      double v = tone_level(input.level_db) * tone.gain(input.hz) * wave;
      if constexpr (coupling == Coupling::Ac)
        v *= how == Partials::Plain ? coupling_gain(input.hz) : tone_coupling(input.hz);
      return {v, v};
    }
    case AudioInput::Kind::Wav:
      return input.wav ? from_file(*input.wav, seconds, tone, coupling) : Stereo{};
  }
  return {};
}

}  // namespace

double coupling_gain(double hz) { return 1 - average_response(std::abs(hz), kCouplingSpan); }

Stereo line_signal(const AudioInput& input, double seconds, const ToneStage& tone,
                   Coupling coupling) {
  return coupling == Coupling::Ac ? line_signal_by<Partials::Fast, Coupling::Ac>(input, seconds, tone)
                                  : line_signal_by<Partials::Fast, Coupling::Direct>(input, seconds, tone);
}

Stereo plain_line_signal(const AudioInput& input, double seconds, const ToneStage& tone,
                         Coupling coupling) {
  return coupling == Coupling::Ac
             ? line_signal_by<Partials::Plain, Coupling::Ac>(input, seconds, tone)
             : line_signal_by<Partials::Plain, Coupling::Direct>(input, seconds, tone);
}

}  // namespace korax::machine
