// The speakers in the page: WebAudio plays them and resamples them from the card's line rate
// (an AudioBuffer at the block's own rate). Each block the speakers hand over goes to the page's
// script as it is heard, with its virtual time; play(now) tells the script how far virtual time
// has come, and the script places the sound on the audio context's clock so that what
// --audio-out holds at a virtual time is heard then, 40 ms later (the same latency as the
// window). Sound that would come more than 25 ms late is dropped rather than played late. The
// browser starts sound only after a click or a key: until then the page drops it and says
// "click for sound".
//
// --audio-out is not written in the page: its WAV file needs the native resampler and writer.

#include <emscripten.h>

#include <vector>

// The page's WavRecorder keeps none of the native writer's state.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-private-field"
#include "host/launcher/audio_out.h"
#pragma clang diagnostic pop
#include "host/launcher/sound_output.h"

EM_JS(void, page_sound_block, (double start_ns, double rate, const float* left, const float* right,
                               int count), {
  if (Module.koraxPage && Module.koraxPage.soundBlock)
    Module.koraxPage.soundBlock(start_ns, rate, HEAPF32.slice(left >> 2, (left >> 2) + count),
                                HEAPF32.slice(right >> 2, (right >> 2) + count));
});
EM_JS(void, page_sound_play, (double now_ns), {
  if (Module.koraxPage && Module.koraxPage.soundPlay) Module.koraxPage.soundPlay(now_ns);
});
// Seconds of sound queued ahead on the audio context.
EM_JS(double, page_sound_queued, (), {
  return Module.koraxPage && Module.koraxPage.soundQueued ? Module.koraxPage.soundQueued() : 0;
});

namespace korax::host {

SpeakerResampler::~SpeakerResampler() = default;

SoundOutput::~SoundOutput() = default;

bool SoundOutput::open(std::string& /*error*/) {
  device_ = 1;  // the page's audio context, made at the person's first click or key
  return true;
}

void SoundOutput::hear(const machine::SpeakerBlock& block) {
  if (block.count == 0) return;
  page_sound_block(static_cast<double>(block.start), block.rate, block.left, block.right,
                   static_cast<int>(block.count));
  pending_start_ = 1;  // heard since the last play()
}

void SoundOutput::play(machine::Nanos now) {
  page_sound_play(static_cast<double>(now));
  pending_start_ = 0;
}

std::int64_t SoundOutput::queued_frames() const {
  return static_cast<std::int64_t>(page_sound_queued() * kRate) + pending_start_;
}

// The PC speaker's beep: its square wave handed to the page as a block of its own at the output
// rate, over whatever else sounds then.
void SoundOutput::beep(machine::Nanos at) {
  if (device_ == 0) return;
  const int count = static_cast<int>(kRate * kBeepTime / machine::kSecond);
  const double half_period = kRate / kBeepHz / 2;
  std::vector<float> wave(static_cast<std::size_t>(count));
  for (int f = 0; f < count; ++f)
    wave[static_cast<std::size_t>(f)] = (static_cast<int>(f / half_period) % 2 ? -0.25f : 0.25f) * gain_;
  page_sound_block(static_cast<double>(at), kRate, wave.data(), wave.data(), count);
}

// WebAudio resamples: the page has no stretches of its own.
void SoundOutput::stretch_starts(std::int64_t) {}
void SoundOutput::take(const float*, long) {}

struct SinkFile {};

WavRecorder::WavRecorder(std::uint64_t wav_limit) : wav_limit_(wav_limit), stream_(*this) {}

WavRecorder::~WavRecorder() = default;

bool WavRecorder::open(const std::filesystem::path&, std::string& error) {
  error = "the web page does not write --audio-out";
  return false;
}
bool WavRecorder::open_sink(std::function<void(const std::int16_t*, long)>, std::string& error) {
  error = "the web page does not write --audio-out";
  return false;
}
void WavRecorder::hear(const machine::SpeakerBlock&) {}
void WavRecorder::write(const float*, long) {}
void WavRecorder::pad_to(std::int64_t) {}
bool WavRecorder::finish(machine::Nanos) { return false; }

bool fit_to_wav(const std::filesystem::path&, std::uint64_t) { return true; }

}  // namespace korax::host
