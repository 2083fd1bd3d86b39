/*
 * Turns blocks of stereo samples into one 48,000-frame stream for the sink. add() ends the open
 * stretch if the block breaks it, announces a new one, then interleaves the samples for
 * resample(), which feeds libsamplerate and passes on what comes out. open() must succeed first;
 * until then add() drops blocks and reports success.
 */
#include "host/launcher/speaker_resampler.h"

#include <samplerate.h>

#include <cstdlib>

namespace korax::host {

namespace {
// Output frames a call of libsamplerate may give.
constexpr long kChunk = 4096;
}  // namespace

SpeakerResampler::~SpeakerResampler() {
  if (src_) src_delete(src_);
}

bool SpeakerResampler::open(std::string& error) {
  int err = 0;
  src_ = src_new(SRC_SINC_FASTEST, 2, &err);
  if (src_ == nullptr) {
    error = std::string("cannot resample: ") + src_strerror(err);
    return false;
  }
  return true;
}

bool SpeakerResampler::resample(const float* interleaved, long frames, bool last) {
  SRC_DATA data{};
  data.data_in = interleaved;
  data.input_frames = frames;
  data.src_ratio = kRate / stretch_rate_;
  data.end_of_input = last ? 1 : 0;
  for (;;) {
    out_.resize(2 * kChunk);
    data.data_out = out_.data();
    data.output_frames = kChunk;
    if (src_process(src_, &data) != 0) return false;
    sink_.take(out_.data(), data.output_frames_gen);
    data.data_in += 2 * data.input_frames_used;
    data.input_frames -= data.input_frames_used;
    // Mid-stretch, used-up input is enough; a flush goes on until a call yields nothing, or the
    // tail would be cut.
    if (data.input_frames == 0 && (!last || data.output_frames_gen == 0)) return true;
  }
}

bool SpeakerResampler::end_stretch() {
  if (!in_stretch_) return true;
  const bool ok = resample(nullptr, 0, true);
  // After end of input the converter needs a reset before it takes new samples.
  src_reset(src_);
  in_stretch_ = false;
  return ok;
}

bool SpeakerResampler::add(const machine::SpeakerBlock& block) {
  if (src_ == nullptr || block.count == 0) return true;
  const double period = 1e9 / block.rate;
  bool ok = true;
  // One sample of drift is allowed: at 44,100 that is 22,675 ns, early or late. The flush still
  // uses the old rate.
  if (in_stretch_ && (block.rate != stretch_rate_ ||
                      std::llabs(block.start - next_start_) > static_cast<long long>(period)))
    ok = end_stretch();
  if (!in_stretch_) {
    sink_.stretch_starts(frame_at(block.start));
    in_stretch_ = true;
    stretch_rate_ = block.rate;
  }
  in_.resize(2 * block.count);
  for (std::size_t i = 0; i < block.count; ++i) {
    in_[2 * i] = block.left[i];
    in_[2 * i + 1] = block.right[i];
  }
  ok = resample(in_.data(), static_cast<long>(block.count), false) && ok;
  next_start_ =
      block.start + static_cast<machine::Nanos>(static_cast<double>(block.count) * period + 0.5);
  return ok;
}

}  // namespace korax::host
