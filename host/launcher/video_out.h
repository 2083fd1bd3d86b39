#pragma once
// --video-out: the run as one video file, the monitor's picture and the speakers' sound over the
// whole run on virtual time, written with FFmpeg's libraries, so that a run can be watched,
// shared or attached to a report.
//
// Picture: a frame every 1/rate s of virtual time (70 a second by default: a frame a VGA frame
// of the 400-line modes), frame k showing the monitor as it stands at k/rate s. A frame like the
// one before is not written again: the one before lasts on until the picture changes (Matroska,
// MP4 and WebM keep each frame's own time), and the last picture is written again at the run's
// last frame, so that the file lasts the whole run. Every frame is
// 720 × 480, the largest picture the monitor shows; a smaller one (640 × 400, 640 × 350 …)
// stands in its middle on black, so that one stream holds the mode changes of a run. Sound: the
// speakers at 48 kHz stereo, the same samples as --audio-out writes (its resampling and its
// 16-bit conversion), sample n at n / 48,000 s.
//
// Codecs, by the file's extension unless one is chosen: .mkv FFV1 with 16-bit PCM (lossless:
// each frame's dots are the monitor's, each sample the WAV's), .mp4 H.264 with AAC, .webm VP9
// with Opus. H.264 goes in .mkv or .mp4, VP9 in .mkv or .webm, FFV1 in .mkv only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "host/launcher/audio_out.h"
#include "machine/machine.h"

namespace korax::host {

class VideoRecorder : public machine::TimedDevice {
 public:
  static constexpr int kWidth = 720, kHeight = 480;
  static constexpr int kDefaultRate = 70;

  VideoRecorder();
  ~VideoRecorder() override;
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // The codec `codec` names ("ffv1", "h264", "vp9"), or the extension's own when empty, for the
  // container of `file`'s extension: empty when they go together, else why not (one line).
  static std::string check_choice(const std::filesystem::path& file, const std::string& codec);

  // Opens `file` (the temporary file beside the output's place) as a video of `container`'s
  // kind (the output's own name, for its extension); false with the reason in `error`.
  bool open(const std::filesystem::path& file, const std::filesystem::path& container,
            const std::string& codec, int rate, std::string& error);
  // Starts recording the machine from now on. `progress`, when given, hears a line every few
  // seconds of wall time once encoding has taken more than a few.
  void attach(machine::Machine& machine, std::ostream* progress);
  machine::Nanos service(machine::Nanos now) override;
  // Records up to `end` and writes the file's end; false with the reason in `error`.
  bool finish(machine::Nanos end, std::string& error);
  // Stops listening to the machine without finishing (the run was stopped).
  void detach();

  std::int64_t frames() const;
  // The media type of the file for a page's player ("video/webm" …).
  std::string media_type() const;

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  machine::Machine* machine_ = nullptr;
  std::ostream* progress_ = nullptr;
  WavRecorder sound_;
  bool listening_ = false, finished_ = false;
  std::chrono::steady_clock::time_point started_, last_told_;
};

}  // namespace korax::host
