#pragma once
// The automatic operator's ears: what the speakers played over the last half minute of virtual
// time, kept as a person remembers sound, by its loudness moment to moment. Each channel's
// signal is reduced to its envelope, the root-mean-square level of every 20 ms frame, which is
// what the audio questions are judged by: how loud a channel was (in dB of full scale) and
// whether the loudness went up and down like a known piece (the correlation of two envelopes).

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/speakers.h"

namespace korax::op {

using machine::Nanos;

inline constexpr Nanos kFrame = 20 * machine::kMilli;  // one step of an envelope

class Ears : public machine::SpeakerListener {
 public:
  // How far back the ears remember; older frames are forgotten.
  static constexpr Nanos kMemory = 30 * machine::kSecond;

  void hear(const machine::SpeakerBlock& block) override;

  // The envelope of a channel (0 left, 1 right) over the frames that start in [from, to): one
  // level a frame, 0 where nothing sounded.
  std::vector<double> envelope(int channel, Nanos from, Nanos to) const;

 private:
  struct Frame {
    std::int64_t index;  // start time / kFrame
    double sum[2];       // the squares of the frame's samples, left and right
    long count;
  };
  std::deque<Frame> frames_;
};

// The level of an envelope (its frames' mean power) in dB of full scale; -120 for silence.
double level_db(const std::vector<double>& envelope);

// How well `piece` (the shorter) lies in `heard`: the best normalised correlation of the two
// envelopes over every placement of the piece wholly inside what was heard, or -1 when it does
// not fit or either is flat. `at` receives the frame where the best placement starts.
double best_correlation(const std::vector<double>& heard, const std::vector<double>& piece,
                        std::size_t* at = nullptr);

// The envelopes of the project's own tune (KORAX.DAT as the build writes it) played at its rate,
// with its frames starting at each of kTunePhases steps of a frame: a playback starts anywhere
// within a frame of the ears, and the tune's short notes show best in frames that match theirs.
inline constexpr int kTunePhases = 4;
const std::vector<std::vector<double>>& tune_envelopes();

}  // namespace korax::op
