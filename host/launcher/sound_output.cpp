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
  if (pending_.empty()) {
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
  beep_end_ = beep_start_ + frames_of(kBeepTime);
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
    // speakers play nothing.
    const std::int64_t upto = std::min(SpeakerResampler::frame_at(now), beep_end_);
    if (pending_.empty()) pending_start_ = std::max(pending_start_, beep_start_);
    const std::int64_t end = pending_start_ + static_cast<std::int64_t>(pending_.size() / 2);
    if (upto > end) pending_.resize(pending_.size() + 2 * static_cast<std::size_t>(upto - end), 0.0f);
    const double half_period = kRate / kBeepHz / 2;
    for (std::int64_t f = std::max(pending_start_, beep_start_);
         f < std::min(upto, pending_start_ + static_cast<std::int64_t>(pending_.size() / 2)); ++f) {
      const float v = (static_cast<std::int64_t>((f - beep_start_) / half_period) % 2) ? -0.25f : 0.25f;
      const std::size_t i = 2 * static_cast<std::size_t>(f - pending_start_);
      pending_[i] += v;
      pending_[i + 1] += v;
    }
    if (upto >= beep_end_) beep_end_ = 0;
  }
  if (pending_.empty()) return;
  // Where the first pending frame should go: it sounds kLatency after its virtual time, and the
  // device plays what is queued first.
  const std::int64_t gap = pending_start_ - SpeakerResampler::frame_at(now) + frames_of(kLatency) - queued;
  std::size_t first = 0;
  if (gap > frames_of(kTolerance)) {
    pcm_.assign(2 * static_cast<std::size_t>(gap), 0);
    queue(pcm_.data(), static_cast<std::size_t>(gap));
  } else if (gap < -frames_of(kTolerance)) {
    first = std::min(pending_.size() / 2, static_cast<std::size_t>(-gap));
  }
  const std::size_t frames = pending_.size() / 2 - first;
  pcm_.resize(2 * frames);
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    const float v = std::clamp(pending_[2 * first + i] * gain_, -1.0f, 1.0f);
    pcm_[i] = static_cast<std::int16_t>(std::lround(v * 32767.0f));
  }
  queue(pcm_.data(), frames);
  pending_start_ += static_cast<std::int64_t>(pending_.size() / 2);
  pending_.clear();
}

}  // namespace korax::host
