#pragma once
// The speakers' signal at 48,000 frames a second, resampled from the card's line rate with
// libsamplerate, for what takes it at that rate: --audio-out's WAV file and the computer's sound
// output. One stage, two sinks: both hear the same frames at the same places.
//
// The signal comes in stretches. A block that does not follow on from the one before (a silence
// between, or another rate: the card's video timing started again) ends the stretch: the
// resampler's tail is flushed into it and the resampler starts afresh, and a new stretch begins at
// the output frame where the block's first sample falls. What a stretch's start means is the
// sink's: the file pads silence up to it, the sound output places it in its queue. (A stretch's
// tail may run a frame or two past the next one's start; the sink decides what to do with that.)

#include <cstdint>
#include <string>
#include <vector>

#include "machine/speakers.h"

struct SRC_STATE_tag;  // libsamplerate's SRC_STATE

namespace korax::host {

class SpeakerResampler {
 public:
  static constexpr int kRate = 48'000;

  // What takes the resampled signal.
  class Sink {
   public:
    virtual ~Sink() = default;
    // A stretch starts at output frame `frame` (see frame_at).
    virtual void stretch_starts(std::int64_t frame) = 0;
    // The stretch's next `frames` frames, left and right interleaved.
    virtual void take(const float* interleaved, long frames) = 0;
  };

  explicit SpeakerResampler(Sink& sink) : sink_(sink) {}
  ~SpeakerResampler();
  SpeakerResampler(const SpeakerResampler&) = delete;
  SpeakerResampler& operator=(const SpeakerResampler&) = delete;

  // Sets up libsamplerate; false with the reason in `error`.
  bool open(std::string& error);
  bool opened() const { return src_ != nullptr; }

  // The output frame at which a virtual time falls: the nearest.
  static std::int64_t frame_at(machine::Nanos t) {
    return (t * kRate + 500'000'000) / 1'000'000'000;
  }

  // Hands the block's samples on to the sink, resampled, ending the stretch before it if the
  // block does not follow on. False if libsamplerate failed (what it gave so far went on).
  bool add(const machine::SpeakerBlock& block);
  // Ends the stretch, if one is open: the resampler's tail goes to the sink. False as add().
  bool end_stretch();

 private:
  bool resample(const float* interleaved, long frames, bool last);

  Sink& sink_;
  SRC_STATE_tag* src_ = nullptr;
  bool in_stretch_ = false;         // the resampler holds a stretch at stretch_rate_
  double stretch_rate_ = 0;
  machine::Nanos next_start_ = 0;   // where the stretch's next sample would fall
  std::vector<float> in_, out_;
};

}  // namespace korax::host
