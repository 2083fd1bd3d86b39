#pragma once
// The automatic operator's ears: what the speakers played over the last half minute of virtual
// time, sample by sample, and how a person listens for a known sound in it. The audio questions
// ask whether a known signal sounded (the project's tune, or what the line input carried while
// it was recorded): the ears look for that signal's own waveform in a channel, sample by sample
// at the card's rate, over the stretch the question is about. Whatever else sounded there (a
// live line source) does not resemble the waveform and is left out: the part of the channel that
// follows the known signal is measured alone, its level and how much of the channel it explains.

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/speakers.h"

namespace korax::op {

using machine::Nanos;

class Ears : public machine::SpeakerListener {
 public:
  // How far back the ears remember; older blocks are forgotten.
  static constexpr Nanos kMemory = 30 * machine::kSecond;

  void hear(const machine::SpeakerBlock& block) override;
  // Of what sounded, the ears work out only what they are asked about.
  bool takes_later() const override { return true; }

  // The samples of a channel (0 left, 1 right, 2 the two mixed as (left + right) / 2) that
  // sounded in [from, to), in order; times no block covered (silence) are left out.
  std::vector<float> samples(int channel, Nanos from, Nanos to) const;
  // The rate of the block that sounded last before `to` (0: nothing sounded).
  double rate(Nanos to) const;

 private:
  struct Block {
    Nanos start;
    double rate;
    std::vector<float> left, right;
    std::vector<machine::SpeakerBlock::Later> later;  // its samples not worked out yet
    Nanos end() const { return start + static_cast<Nanos>(static_cast<double>(left.size()) * 1e9 / rate); }
  };
  // Works out the samples [from, to) of a block that are not yet.
  static void work_out(Block& b, std::size_t from, std::size_t to);
  // Remembering is not hearing anew: what the ears work out when asked is kept.
  mutable std::deque<Block> blocks_;
};

// The level of a signal (its mean power) in dB of full scale; -120 for silence.
double level_db(const std::vector<float>& signal);

// What a person can hear of a signal: its content below 20 Hz taken out (a fourth-order
// Butterworth high-pass, started as if the signal had stood at its first sample for ever), so
// that a constant level, a slow drift or a DC step's long tail counts for nothing. The first
// `settle` samples only set the filter going and are left out of the result.
std::vector<float> audible(const std::vector<float>& signal, double rate, std::size_t settle = 0);

// How loud a stretch of the speakers' sound is to a person, by the broadcast loudness standard
// (EBU R128's K-weighting and windows, libebur128), of what is audible of it: in LUFS
// (loudness units of full scale; a 1 kHz sine in one channel at -20 dBFS of mean power measures
// -20 LUFS, the same in both channels -17).
struct Loudness {
  double loudest = -120;  // the loudest momentary loudness (any 400 ms, in steps of 100 ms)
};
// Of `left` and `right` (the same length) at `rate`, measured after the first `settle` samples.
Loudness loudness(const std::vector<float>& left, const std::vector<float>& right, double rate,
                  std::size_t settle = 0);
// What sounded in [from, to), with `settle` of sound before it to set the filters going.
Loudness loudness(const Ears& ears, Nanos from, Nanos to, Nanos settle);

// Where a known signal sounds in what was heard, and how plainly.
struct Found {
  double correlation = -1;  // of the known signal with what was heard there (-1: nothing)
  double level_db = -120;   // the level of the known signal's part of what was heard
  double gain = 0;          // the known signal's part is the known signal scaled by this
  std::size_t at = 0;       // the sample of `heard` where the known signal starts
};

// Looks for `known` in `heard`, starting at any of the samples 0 … last_start (at most
// heard.size() - 1): the placement whose normalised correlation is highest, over the part of
// the known signal that lies inside what was heard (at least half of it).
Found find_signal(const std::vector<float>& heard, const std::vector<float>& known,
                  std::size_t last_start);

// The project's own tune (KORAX.DAT as the build writes it) as the card plays it: one sample a
// slot, (s - 128) / 128.
const std::vector<float>& tune_waveform();

// ---- Listening as a person does at the bench -----------------------------------------------------

// The quietest sound a person at the bench hears from the speakers: a momentary loudness of
// -74 LUFS. A line source of a 1 kHz tone peaking at -44 dBFS sounds there at -54 LUFS (heard,
// 20 dB above), one peaking at -70 dBFS at -80 LUFS (not heard, 6 dB below); bursts whose 0.1 s
// reach -65 dBFS, silent between, at -68 LUFS (heard, 6 dB above).
constexpr double kHeardLufs = -74.0;
// The sound before a stretch that sets the ears' filters going, so that what sounded before it
// (a level the input stood at) does not ring into it.
constexpr Nanos kSettle = 500 * machine::kMilli;

// The loudest momentary loudness of what the speakers played in [from, to), both channels.
double loudest_lufs(const Ears& ears, Nanos from, Nanos to);

// A known waveform listened for in what sounded: how plainly it is there and how loud its part.
struct Recognised {
  double correlation = -1;  // of the known waveform with what was heard where it lies
  double lufs = -120;       // the loudest momentary loudness of its part, as the speakers play it
  double gain_db = -120;    // its part's level against the known waveform's own
};

// The project's tune in one channel (0 left, 1 right) of what sounded in [from, to), its
// part's loudness as that channel alone plays it.
Recognised tune_in_channel(const Ears& ears, int channel, Nanos from, Nanos to);

// What sounded (both channels mixed) in [piece_from, piece_to), as a person remembers it,
// looked for in what sounded in [from, to), starting within `starts_by` of `from`; the
// loudness of its part and its level against the piece's own. The two are compared as heard:
// their content below 20 Hz is taken out first.
Recognised piece_in(const Ears& ears, Nanos piece_from, Nanos piece_to, Nanos from, Nanos to,
                    Nanos starts_by);

}  // namespace korax::op
