// Tapes, sound tracks and the run as video in the page. The browser decodes a file's sound with
// its own decoders (a video file's first sound track among them), so a line input's `"wav"` of a
// tape is the sound the page decoded; a tape's pictures and --video-out need FFmpeg's decoders and
// encoders, which the page does not have: a scenario with a tape on an input, and --video-out,
// are refused with one line, as any file the machine cannot read is.

#include <stdexcept>
#include <string>

// The page's VideoRecorder keeps none of the native encoder's state.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-private-field"
#include "host/launcher/video_out.h"
#pragma clang diagnostic pop
#include "machine/sound_track.h"
#include "machine/video_file.h"

namespace korax {

namespace machine {

struct VideoFile::State {};

std::shared_ptr<const VideoFile> VideoFile::open(const std::filesystem::path&) {
  throw std::runtime_error("is a video file, which the native korax plays; the page shows still pictures");
}
VideoFile::VideoFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoFile::~VideoFile() = default;
Tape::Frame VideoFile::frame_at(Nanos, int) const { return {}; }
Nanos VideoFile::length() const { return 0; }
Nanos VideoFile::start() const { return 0; }
std::int64_t VideoFile::frames() const { return 0; }
bool VideoFile::interlaced() const { return false; }
std::uint64_t VideoFile::decoded() const { return 0; }
std::uint64_t VideoFile::scaled() const { return 0; }

std::shared_ptr<const Recording> read_sound_track(const std::filesystem::path& file, int track) {
  if (track != 1) throw std::runtime_error("has its sound tracks read by the native korax; the page takes the first");
  return Recording::read(file.string());
}

}  // namespace machine

namespace host {

namespace {
const char* const kNoEncoder = "--video-out needs FFmpeg's encoders, which the page does not have";
}  // namespace

struct VideoRecorder::Encoder {};

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;
std::string VideoRecorder::check_choice(const std::filesystem::path&, const std::string&) {
  return kNoEncoder;
}
bool VideoRecorder::open(const std::filesystem::path&, const std::filesystem::path&,
                         const std::string&, int, std::string& error) {
  error = kNoEncoder;
  return false;
}
void VideoRecorder::attach(machine::Machine&, std::ostream*) {}
machine::Nanos VideoRecorder::service(machine::Nanos) { return machine::kNever; }
bool VideoRecorder::finish(machine::Nanos, std::string&) { return true; }
void VideoRecorder::detach() {}
std::int64_t VideoRecorder::frames() const { return 0; }
std::string VideoRecorder::media_type() const { return {}; }

}  // namespace host

}  // namespace korax
