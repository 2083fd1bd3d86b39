#include "host/launcher/sound_output.h"

#include <SDL.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
  if (src_) src_delete(src_);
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
  int err = 0;
  src_ = src_new(SRC_SINC_FASTEST, 2, &err);
  if (src_ == nullptr) {
    error = std::string("cannot resample: ") + src_strerror(err);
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

void SoundOutput::resample(const float* interleaved, long frames, bool last) {
  SRC_DATA data{};
  data.data_in = interleaved;
  data.input_frames = frames;
  data.src_ratio = kRate / segment_rate_;
  data.end_of_input = last ? 1 : 0;
  for (;;) {
    out_.resize(2 * 4096);
    data.data_out = out_.data();
    data.output_frames = 4096;
    if (src_process(src_, &data) != 0) return;
    pending_.insert(pending_.end(), out_.begin(), out_.begin() + 2 * data.output_frames_gen);
    data.data_in += 2 * data.input_frames_used;
    data.input_frames -= data.input_frames_used;
    if (data.input_frames == 0 && (!last || data.output_frames_gen == 0)) break;
  }
  // Sound the front end has not come to fetch is late by now: the oldest goes.
  const std::int64_t held = static_cast<std::int64_t>(pending_.size() / 2);
  if (held > kMostPending) {
    const std::int64_t drop = held - kMostPending;
    pending_.erase(pending_.begin(), pending_.begin() + 2 * drop);
    pending_start_ += drop;
  }
}

void SoundOutput::end_segment() {
  if (!in_segment_) return;
  resample(nullptr, 0, true);
  src_reset(src_);
  in_segment_ = false;
}

void SoundOutput::hear(const machine::SpeakerBlock& block) {
  if (device_ == 0 || block.count == 0) return;
  const double period = 1e9 / block.rate;
  // A block that does not follow on (a silence between, or another rate) starts a new stretch,
  // as in --audio-out.
  if (in_segment_ && (block.rate != segment_rate_ ||
                      std::llabs(block.start - next_start_) > static_cast<long long>(period)))
    end_segment();
  if (!in_segment_) {
    const std::int64_t at = frame_at(block.start);
    const std::int64_t end = pending_start_ + static_cast<std::int64_t>(pending_.size() / 2);
    if (pending_.empty()) {
      pending_start_ = at;
    } else if (at > end) {
      // The silence between two stretches, if it is short; a long one is left to play().
      if (at - end <= kMostPending) pending_.resize(pending_.size() + 2 * (at - end), 0.0f);
      else {
        pending_.clear();
        pending_start_ = at;
      }
    }
    in_segment_ = true;
    segment_rate_ = block.rate;
  }
  in_.resize(2 * block.count);
  for (std::size_t i = 0; i < block.count; ++i) {
    in_[2 * i] = block.left[i];
    in_[2 * i + 1] = block.right[i];
  }
  resample(in_.data(), static_cast<long>(block.count), false);
  next_start_ =
      block.start + static_cast<machine::Nanos>(static_cast<double>(block.count) * period + 0.5);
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
  const std::int64_t gap = pending_start_ - frame_at(now) + frames_of(kLatency) - queued;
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
