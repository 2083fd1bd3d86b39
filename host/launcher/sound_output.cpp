#include "host/launcher/sound_output.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace korax::host {
namespace {

constexpr int kBytesPerFrame = 2 * static_cast<int>(sizeof(std::int16_t));
// More than this heard and not queued (the front end did not come by) is late: the oldest goes.
constexpr std::int64_t kMostPending = SoundOutput::kRate / 2;

// The steering of the stretch: the queue's distance from its target is smoothed over
// kSmoothing (the device takes its frames in periods of 10 ms: the queue's level steps by a
// period's worth), then stretches by kPull for each frame, and the stretch learnt for the drift
// moves by kLearn for each frame and second. The queue settles in about two seconds without
// overshooting much, and a period's step moves the stretch by under a hundredth of a per cent.
constexpr double kSmoothing = 0.1;  // seconds
constexpr double kPull = 6.7e-5;
constexpr double kLearn = 8.3e-5;

// A point between frames b and c (at t, 0 to 1) of four in a row: a cubic through b and c with
// the slopes a to c and b to d (Catmull-Rom), gentle on a signal well inside the audio band.
float between(float a, float b, float c, float d, float t) {
  return b + 0.5f * t * (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - d + t * (3.0f * (b - c) + d - a)));
}

std::int64_t frames_of(machine::Nanos t) {
  return t * SoundOutput::kRate / machine::kSecond;
}

// The sound system's libraries (ALSA's "Unknown PCM default" and the like) write their
// complaints to standard error while a device is looked for or let go; on a terminal they would
// garble the screen or stand under the run when it ends. Standard error is quiet meanwhile: what
// korax has to say about the sound is its own one line.
class QuietStandardError {
 public:
  QuietStandardError() {
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

SoundOutput::~SoundOutput() {
  if (device_ != 0) {
    const QuietStandardError quiet;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool SoundOutput::open(std::string& error) {
  const QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("no sound output: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 480;  // 10 ms a period: small beside the latency
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    error = std::string("no sound output: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  if (!stream_.opened() && !stream_.open(error)) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);  // silence until something is queued
  return true;
}

std::int64_t SoundOutput::queued_frames() const {
  return device_ == 0 ? 0 : SDL_GetQueuedAudioSize(device_) / kBytesPerFrame;
}

void SoundOutput::take(const float* interleaved, long frames) {
  pending_.insert(pending_.end(), interleaved, interleaved + 2 * frames);
  // Sound the front end has not come to fetch is late by now: the oldest goes.
  const std::int64_t held = static_cast<std::int64_t>(pending_.size() / 2);
  if (held > kMostPending) {
    const std::int64_t drop = held - kMostPending;
    pending_.erase(pending_.begin(), pending_.begin() + 2 * drop);
    pending_start_ += drop;
  }
}

void SoundOutput::stretch_starts(std::int64_t at) {
  const std::int64_t end = pending_start_ + static_cast<std::int64_t>(pending_.size() / 2);
  if (pending_.empty() && held_.empty()) {
    pending_start_ = at;
  } else if (at > end) {
    // The silence between two stretches, if it is short; a long one is left to play().
    if (at - end <= kMostPending) {
      pending_.resize(pending_.size() + 2 * (at - end), 0.0f);
    } else {
      pending_.clear();
      pending_start_ = at;
    }
  }
}

void SoundOutput::hear(const machine::SpeakerBlock& block) {
  if (device_ == 0) return;
  stream_.add(block);
}

void SoundOutput::queue(const std::int16_t* interleaved, std::size_t frames) {
  if (frames > 0)
    SDL_QueueAudio(device_, interleaved, static_cast<Uint32>(frames * kBytesPerFrame));
}

void SoundOutput::beep(machine::Nanos at) {
  if (device_ == 0) return;
  beep_start_ = SpeakerResampler::frame_at(at);
  beep_given_ = 0;
  // Room for the beep however the stretch goes, and the stretcher's last frames.
  beep_end_ = beep_start_ + static_cast<std::int64_t>(static_cast<double>(frames_of(kBeepTime)) *
                                                      (1 + kMostStretch)) + 4;
}

void SoundOutput::play(machine::Nanos now) {
  if (device_ == 0) return;
  std::int64_t queued = queued_frames();
  if (queued > frames_of(kMostQueued)) {
    SDL_ClearQueuedAudio(device_);
    queued = 0;
  }
  if (beep_end_ > 0) {
    // The beep is heard where it falls: what is pending reaches up to now, in silence where the
    // speakers play nothing; the stretcher sounds the beep over it (beep_given_).
    const std::int64_t upto = std::min(SpeakerResampler::frame_at(now), beep_end_);
    if (pending_.empty()) pending_start_ = std::max(pending_start_, beep_start_);
    const std::int64_t end = pending_start_ + static_cast<std::int64_t>(pending_.size() / 2);
    if (upto > end) pending_.resize(pending_.size() + 2 * static_cast<std::size_t>(upto - end), 0.0f);
  }
  if (pending_.empty()) {
    // The speakers fell silent a while ago: the stretcher gives the frame or two it holds, and
    // the next sound is placed afresh. (A block may come a video frame after the last.)
    if (!held_.empty() && SpeakerResampler::frame_at(now) - pending_start_ > frames_of(kLatency))
      stretch_out(1.0 + drift_, true);
    return;
  }
  if (!held_.empty() &&
      held_start_ + static_cast<std::int64_t>(held_.size() / 2) != pending_start_)
    stretch_out(1.0 + drift_, true);  // a sound that does not follow on from the last
  if (held_.empty()) {
    // One frame of silence ahead of the sound, for the stretcher to start from.
    held_.assign(2, 0.0f);
    held_start_ = pending_start_ - 1;
    position_ = 1.0;
  }
  // Where the next frame given should go: it sounds kLatency after its virtual time, and the
  // device plays what is queued first.
  const double gap = static_cast<double>(held_start_) + position_ -
                     static_cast<double>(SpeakerResampler::frame_at(now) - frames_of(kLatency) + queued);
  double step = 1.0 + drift_;
  if (gap > static_cast<double>(frames_of(kTolerance))) {
    const auto silence = static_cast<std::size_t>(gap);
    pcm_.assign(2 * silence, 0);
    queue(pcm_.data(), silence);
    late_ = 0;
  } else if (gap < -static_cast<double>(frames_of(kTolerance))) {
    // Late past saving: the sound up to its place goes.
    const double held = static_cast<double>(held_.size() / 2 + pending_.size() / 2);
    position_ += std::clamp(-gap, 0.0, std::max(0.0, held - 3.0 - position_));
    late_ = 0;
  } else {
    step = steer(-gap, now);
  }
  held_.insert(held_.end(), pending_.begin(), pending_.end());
  pending_start_ += static_cast<std::int64_t>(pending_.size() / 2);
  pending_.clear();
  stretch_out(step, false);
}

double SoundOutput::steer(double late, machine::Nanos now) {
  const double dt =
      steered_at_ < 0 ? 0.0 : std::clamp(static_cast<double>(now - steered_at_) / 1e9, 0.0, 0.1);
  steered_at_ = now;
  late_ += (late - late_) * std::min(1.0, dt / kSmoothing);
  drift_ = std::clamp(drift_ + kLearn * late_ * dt, -kMostStretch, kMostStretch);
  return std::clamp(1.0 + drift_ + kPull * late_, 1.0 - kMostStretch, 1.0 + kMostStretch);
}

void SoundOutput::stretch_out(double step, bool last) {
  // Two frames of silence after the last, for the stretcher to end on.
  if (last) held_.insert(held_.end(), 4, 0.0f);
  const std::size_t frames = held_.size() / 2;
  const double half_period = kRate / kBeepHz / 2;
  pcm_.clear();
  for (;;) {
    const auto i = static_cast<std::size_t>(position_);
    if (i + 2 >= frames) break;
    const float t = static_cast<float>(position_ - static_cast<double>(i));
    // The beep is the PC's own, made at the output's rate: it is not stretched but given in
    // whole, from where its start falls.
    float beep = 0.0f;
    if (beep_end_ > 0 && static_cast<double>(held_start_) + position_ >= static_cast<double>(beep_start_)) {
      beep = static_cast<std::int64_t>(static_cast<double>(beep_given_) / half_period) % 2 ? -0.25f : 0.25f;
      if (++beep_given_ >= frames_of(kBeepTime)) beep_end_ = 0;
    }
    for (std::size_t c = 0; c < 2; ++c) {
      const float* f = held_.data() + 2 * (i - 1) + c;
      const float v = std::clamp((between(f[0], f[2], f[4], f[6], t) + beep) * gain_, -1.0f, 1.0f);
      pcm_.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
    }
    position_ += step;
  }
  // A beep whose frames were skipped (late past saving) ends where its room does, so that it is
  // not heard later over other sound.
  if (beep_end_ > 0 && held_start_ + static_cast<std::int64_t>(position_) + 3 >= beep_end_) beep_end_ = 0;
  queue(pcm_.data(), pcm_.size() / 2);
  if (last) {
    held_.clear();
    return;
  }
  // What the stretcher is done with goes: it keeps the frame before its position on.
  const std::size_t done = std::min(frames, static_cast<std::size_t>(position_)) - 1;
  held_.erase(held_.begin(), held_.begin() + 2 * static_cast<std::ptrdiff_t>(done));
  held_start_ += static_cast<std::int64_t>(done);
  position_ -= static_cast<double>(done);
}

}  // namespace korax::host
