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
// - sound that would land more than kTolerance late (the machine fell behind, the process was
//   stopped) is dropped from its start rather than played late, so the queue never piles up;
//   over kMostQueued it is emptied outright.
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
  bool sounding() const { return !pending_.empty() || queued_frames() > 0 || beep_end_ > 0; }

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

  std::uint32_t device_ = 0;  // SDL_AudioDeviceID
  SpeakerResampler stream_;
  // Frames heard and not yet queued: pending_start_ is the output frame (virtual time × 48,000)
  // of the first.
  std::vector<float> pending_;
  std::int64_t pending_start_ = 0;
  std::vector<std::int16_t> pcm_;
  float gain_ = 1.0f;
  // The beep sounds over output frames [beep_start_, beep_end_); beep_end_ is 0 when none does.
  std::int64_t beep_start_ = 0, beep_end_ = 0;
};

}  // namespace korax::host
