#pragma once
// --audio-out: the speakers' stereo signal over the whole run as a WAV file, 48,000 samples a
// second, 16 bits (libsndfile), resampled from the card's line rate with libsamplerate. Silence
// where nothing sounds, so that a position in the file is a virtual time: sample n of the file
// sounds at n / 48,000 s of virtual time.

#include <filesystem>
#include <string>
#include <vector>

#include "machine/speakers.h"

struct sf_private_tag;  // libsndfile's SNDFILE
struct SRC_STATE_tag;   // libsamplerate's SRC_STATE

namespace korax::host {

class WavRecorder : public machine::SpeakerListener {
 public:
  static constexpr int kRate = 48'000;

  WavRecorder() = default;
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  // Opens the file; false with the reason in `error`.
  bool open(const std::filesystem::path& file, std::string& error);
  void hear(const machine::SpeakerBlock& block) override;
  // Writes out what is left and silence up to `end`, and closes the file; false if anything
  // could not be written.
  bool finish(machine::Nanos end);

 private:
  // The output frame at which a virtual time falls.
  static std::int64_t frame_at(machine::Nanos t) {
    return (t * kRate + 500'000'000) / 1'000'000'000;
  }
  void resample(const float* interleaved, long frames, bool last);
  void write(const float* interleaved, long frames);
  void pad_to(std::int64_t frame);
  void end_segment();

  sf_private_tag* file_ = nullptr;
  SRC_STATE_tag* src_ = nullptr;
  bool ok_ = true;
  std::int64_t written_ = 0;          // frames in the file
  bool in_segment_ = false;           // the resampler holds a stretch at segment_rate_
  double segment_rate_ = 0;
  machine::Nanos next_start_ = 0;     // where the segment's next sample would fall
  std::vector<float> in_, out_;
};

}  // namespace korax::host
