#pragma once
// What the card's two stereo line inputs carry, as functions of virtual time, and the tone stage
// of the 6300 that they pass through.
//
// A line input carries nothing, the built-in music programme (a deterministic tune of our own:
// bass, chords and a melody, 8 seconds round, repeated; peaks about 0.5 of full scale), a steady
// tone (a frequency and a level in dB of full scale, both channels alike) or a WAV file (read
// with libsndfile when the scenario is loaded, played round and round from virtual time 0, linear
// interpolation between its samples; a mono file feeds both channels).
//
// The tone stage (bass and treble, 7 flat, 1.5 dB a step, 0 to 15) is built of two centred
// moving averages, each taken twice (triangular windows), so it needs no memory of the past and
// can be evaluated at any time on its own:
//   H(f) = gb · B(f) + (1 - B(f)) + (gt - 1) · (1 - T(f)),
// B and T the responses of the averages over L = 2.5 ms and 0.25 ms ((sin(πfL) / πfL)²), gb and
// gt the bass and treble gains. Flat (7, 7) is H = 1. On the built-in programme and the tone it
// scales each partial by H at its frequency; on a WAV file it is the same averages taken over the
// file's samples.
//
// The card's line input and its output are AC-coupled, as a real card's are: no DC passes, and
// the few hertz below the audible range fall away. The two couplings are taken together, at the
// input, as one stage of the same kind with a long average (L = 0.2 s, taken twice):
//   C(f) = 1 − (sin(πfL) / πfL)²,
// −3 dB at 2.85 Hz, −18 dB at 1 Hz, falling as f² below; within 0.42 dB from 5 Hz up and within
// 0.05 dB from 20 Hz up. Decided: the digitizer, which sits after the input's coupling only,
// hears the same stage as the speakers (what the two differ in lies below 3 Hz). On the programme
// and the tone C scales each partial; on a WAV file the stage subtracts the file's long average
// (times the bass gain, the tone stage's gain at those low frequencies). Like the tone stage it
// is centred and needs no memory: a file is taken as playing round and round before virtual time
// 0 too, so a constant level is silence from the start and a step in a file is heard as a soft
// thump spread over 0.4 s around it. The source's own signal (what a probe on the cable sees)
// is line_signal with Coupling::Direct.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korax::machine {

// A sound file's samples, read once.
struct Recording {
  double rate = 0;  // samples a second
  std::vector<float> left, right;
  // Running sums of each channel (S[m], the sum of samples below m, for m = 0 … n) and running
  // sums of those (S2[m], the sum of S[k] for k below m), for the moving averages.
  std::vector<double> sum_left, sum_right, sum2_left, sum2_right;

  // The longest recording a line input takes: about three minutes at 48 kHz.
  static constexpr long long kLongestRecording = 8'388'608;

  // Reads a WAV (or any regular file libsndfile reads) of at most kLongestRecording frames;
  // throws std::runtime_error with the reason.
  static std::shared_ptr<const Recording> read(const std::string& path);
  // From samples in memory (mono: `right` empty).
  static std::shared_ptr<const Recording> of(double rate, std::vector<float> left,
                                             std::vector<float> right = {});
};

struct AudioInput {
  enum class Kind : std::uint8_t { None, Music, Tone, Wav };
  Kind kind = Kind::None;
  double hz = 1000;       // Tone
  double level_db = -6;   // Tone
  std::shared_ptr<const Recording> wav;
  std::string wav_path;   // as the scenario names it

  static AudioInput music() {
    AudioInput in;
    in.kind = Kind::Music;
    return in;
  }
};

struct Stereo {
  double left = 0, right = 0;
};

// The tone stage's two gains, from the 6300's bass and treble registers.
struct ToneStage {
  double bass = 1, treble = 1;
  static ToneStage of(std::uint8_t bass_register, std::uint8_t treble_register);
  bool flat() const { return bass == 1 && treble == 1; }
  // The stage's gain at a frequency.
  double gain(double hz) const { return flat() ? 1.0 : shaped_gain(hz); }

 private:
  double shaped_gain(double hz) const;
  // The gains last worked out, by frequency: a programme has few partials.
  struct Known {
    double hz = -1, gain = 1;
  };
  mutable std::array<Known, 64> known_{};
};

// Where the signal is taken: on the cable, as the source sends it, or inside the card, past its
// coupling.
enum class Coupling : std::uint8_t { Direct, Ac };

// The card's coupling at a frequency, C(f).
double coupling_gain(double hz);

// The input's signal at `seconds` of virtual time, after the tone stage (and the card's coupling,
// with Coupling::Ac). The programme's and the tone's sines come from a table (within 1e-12 of the
// library's), so that a sample costs a fraction of a microsecond; any sample is still worked out
// on its own.
Stereo line_signal(const AudioInput& input, double seconds, const ToneStage& tone,
                   Coupling coupling = Coupling::Direct);
// The same signal with the library's sine for every partial: slow, the yardstick that
// line_signal is checked against.
Stereo plain_line_signal(const AudioInput& input, double seconds, const ToneStage& tone,
                         Coupling coupling = Coupling::Direct);

}  // namespace korax::machine
