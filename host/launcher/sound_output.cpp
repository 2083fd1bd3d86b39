#include "host/launcher/sound_output.h"

#include <SDL.h>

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

}  // namespace

SoundOutput::~SoundOutput() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool SoundOutput::open(std::string& error) {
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

void SoundOutput::play(machine::Nanos now) {
  if (device_ == 0) return;
  std::int64_t queued = queued_frames();
  if (queued > frames_of(kMostQueued)) {
    SDL_ClearQueuedAudio(device_);
    queued = 0;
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
    const float v = std::clamp(pending_[2 * first + i], -1.0f, 1.0f);
    pcm_[i] = static_cast<std::int16_t>(std::lround(v * 32767.0f));
  }
  queue(pcm_.data(), frames);
  pending_start_ += static_cast<std::int64_t>(pending_.size() / 2);
  pending_.clear();
}

}  // namespace korax::host
