#pragma once
// --audio-out: the speakers' stereo signal over the whole run as a WAV file, 48,000 samples a
// second, 16 bits (libsndfile), resampled from the card's line rate (speaker_resampler.h). Silence
// where nothing sounds, so that a position in the file is a virtual time: sample n of the file
// sounds at n / 48,000 s of virtual time.
//
// A WAV file's sizes are 32 bits: a recording of more than 4 GiB (some 6.2 hours) does not fit.
// The file is written as RF64 (the WAV with 64-bit sizes, which libsndfile writes and reads), and
// turned into a plain WAV when it ends if it fits one: its header is rewritten as libsndfile's own
// downgrade does (RIFF for RF64, the 64-bit sizes' chunk kept as padding, the 32-bit sizes
// filled in), so that a reader sees the true length either way.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/launcher/speaker_resampler.h"
#include "machine/speakers.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace korax::host {

struct SinkFile;  // the sink's side of libsndfile's virtual file

class WavRecorder : public machine::SpeakerListener, private SpeakerResampler::Sink {
 public:
  static constexpr int kRate = SpeakerResampler::kRate;

  // The largest file a WAV can describe: its RIFF size (the file's, less 8 bytes) is 32 bits.
  static constexpr std::uint64_t kWavLimit = 0xFFFF'FFFFull;

  // `wav_limit` stands in for kWavLimit in tests, which need not write 4 GiB to pass it.
  explicit WavRecorder(std::uint64_t wav_limit = kWavLimit);
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  // Opens the file; false with libsndfile's reason in `error`.
  bool open(const std::filesystem::path& file, std::string& error);
  // In place of a file: the same 48 kHz samples, as 16-bit values converted as the file's are
  // (libsndfile's own conversion, clipped), handed to `sink` as they come, interleaved.
  bool open_sink(std::function<void(const std::int16_t* interleaved, long frames)> sink, std::string& error);
  // The file starts at virtual time `t` rather than at 0 (a recording a person starts during a
  // run): sample n then sounds at t + n / 48,000 s. Called before anything is heard.
  void starts_at(machine::Nanos t) { origin_ = SpeakerResampler::frame_at(t); }
  void hear(const machine::SpeakerBlock& block) override;
  // Writes out what is left and silence up to `end`, and closes the file; false if anything
  // could not be written.
  bool finish(machine::Nanos end);
  // The error of the first write that failed (ENOSPC …), or 0.
  int failure() const { return failure_; }

 private:
  // The file catches up with virtual time with silence (a stretch's resampler tail may run a
  // frame or two over; the next stretch then starts that much late).
  void stretch_starts(std::int64_t frame) override { pad_to(frame); }
  void take(const float* interleaved, long frames) override { write(interleaved, frames); }
  void write(const float* interleaved, long frames);
  void pad_to(std::int64_t frame);

  sf_private_tag* file_ = nullptr;
  bool to_sink_ = false;
  std::unique_ptr<SinkFile> sink_file_;
  std::function<void(const std::int16_t*, long)> sink_;
  std::filesystem::path path_;
  std::uint64_t wav_limit_;
  SpeakerResampler stream_;
  bool ok_ = true;
  int failure_ = 0;
  std::int64_t written_ = 0;  // frames in the file
  std::int64_t origin_ = 0;   // the output frame of the file's first
};

// Turns an RF64 file that fits a WAV (its size less 8 bytes at most `wav_limit`) into a plain
// WAV, in place; true if it did. A file of another layout is left as it is.
bool fit_to_wav(const std::filesystem::path& path, std::uint64_t wav_limit);

}  // namespace korax::host
