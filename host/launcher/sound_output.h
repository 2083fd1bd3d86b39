#pragma once
// The speakers played through the computer's sound output (SDL audio, 48,000 frames a second,
// 16-bit stereo), resampled from the card's line rate by the same stage as --audio-out
// (speaker_resampler.h), and paced with virtual
// time: what --audio-out holds at a virtual time is heard when the paced run reaches that time,
// a fixed latency later.
//
// The front end calls play(now) every few milliseconds of wall time, after the speakers have
// caught up with `now`. The frames heard since the last call are queued on the device so that
// frame f sounds kLatency after virtual time f / 48,000 is reached:
// - after a silence or a stall the queue has run dry; silence goes in ahead of the sound so that
//   it lands at its time (the device plays silence, not clicks, while nothing is queued);
// - the device's clock is not the virtual clock: a sound card drifts a little against the
//   computer's clock, SDL's disk driver runs one or two per cent slow. While the sound goes on
//   it is stretched or squeezed by a few hundredths of a per cent to hold the queue at its
//   target (more only for a device as far off as the disk driver, at most kMostStretch): the
//   queue's distance from it, smoothed, steers the stretch, and what it settles at learns the
//   device's drift. So the queue neither piles up nor runs dry and no sound is dropped;
// - sound that would land more than kTolerance late all the same (the machine fell behind, the
//   process was stopped) is dropped from its start rather than played late, so the queue never
//   piles up; over kMostQueued it is emptied outright.
// Both front ends use it: the window and the terminal.

#include <cstdint>
#include <string>
#include <vector>

#include "host/launcher/speaker_resampler.h"
#include "machine/speakers.h"

namespace korax::host {

class SoundOutput : public machine::SpeakerListener, private SpeakerResampler::Sink {
 public:
  static constexpr int kRate = SpeakerResampler::kRate;
  // How long after its virtual time a frame is heard.
  static constexpr machine::Nanos kLatency = 40 * machine::kMilli;
  // How far the queue may stray from that before silence is put in or sound dropped.
  static constexpr machine::Nanos kTolerance = 25 * machine::kMilli;
  // The most the device may hold; more is thrown away.
  static constexpr machine::Nanos kMostQueued = 250 * machine::kMilli;
  // The most the sound is stretched or squeezed by to follow the device's clock.
  static constexpr double kMostStretch = 0.03;

  SoundOutput() : stream_(*this) {}
  ~SoundOutput() override;
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  // Opens the computer's sound output; false with the reason in `error` when there is none.
  bool open(std::string& error);
  bool opened() const { return device_ != 0; }

  void hear(const machine::SpeakerBlock& block) override;
  // Queues what was heard before virtual time `now` (the speakers have caught up with it).
  void play(machine::Nanos now);
  // Whether sound was heard lately: the front end then calls play() more often.
  bool sounding() const {
    return !pending_.empty() || !held_.empty() || queued_frames() > 0 || beep_end_ > 0;
  }

  // The volume the speakers are heard at: 0 (silent) to 1 (as --audio-out holds them).
  void set_gain(float gain) { gain_ = gain; }
  float gain() const { return gain_; }
  // The PC's own speaker sounds its beep (the console's bell) at virtual time `at`: a square
  // wave of kBeepHz for kBeepTime, heard over the speakers' sound at the volume's level.
  static constexpr double kBeepHz = 896.0;
  static constexpr machine::Nanos kBeepTime = 150 * machine::kMilli;
  void beep(machine::Nanos at);

 private:
  std::int64_t queued_frames() const;
  // A stretch of sound starts: placed after what is pending, with the silence between.
  void stretch_starts(std::int64_t frame) override;
  // Its frames join what is pending.
  void take(const float* interleaved, long frames) override;
  void queue(const std::int16_t* interleaved, std::size_t frames);
  // Moves what is pending to the stretcher and queues what it gives at the stretch `step`
  // (frames taken for each frame given); `last` ends the sound: the stretcher gives all it holds.
  void stretch_out(double step, bool last);
  // Steers the stretch by how far (in frames, late when positive) the queue is from its target.
  double steer(double late, machine::Nanos now);

  std::uint32_t device_ = 0;  // SDL_AudioDeviceID
  SpeakerResampler stream_;
  // Frames heard and not yet queued: pending_start_ is the output frame (virtual time × 48,000)
  // of the first.
  std::vector<float> pending_;
  std::int64_t pending_start_ = 0;
  std::vector<std::int16_t> pcm_;
  float gain_ = 1.0f;
  // The beep sounds from output frame beep_start_ on; beep_given_ of its frames have been given.
  // What is pending is kept up to beep_end_ for it; beep_end_ is 0 when no beep sounds.
  std::int64_t beep_start_ = 0, beep_end_ = 0, beep_given_ = 0;
  // The stretcher: the frames it still needs (interleaved; held_[0] is output frame
  // held_start_) and where in them the next frame given falls. Empty between sounds.
  std::vector<float> held_;
  std::int64_t held_start_ = 0;
  double position_ = 0;
  // The steering: the queue's distance from its target, smoothed (frames); the stretch learnt
  // for the device's drift; the virtual time it was last steered at.
  double late_ = 0, drift_ = 0;
  machine::Nanos steered_at_ = -1;
};

}  // namespace korax::host
