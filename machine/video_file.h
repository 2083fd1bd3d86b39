#pragma once
// A video file played on a video input, as a video player plays a tape into the card: read with
// FFmpeg's libraries (any container and codec the installed FFmpeg reads), scaled to the
// standard's 720 × 480 or 576 and sent as the source sends any picture (source_picture.h), frame
// by frame on virtual time, round and round.
//
// Time: the file's frames keep their own times (from its timestamps, so a file of 24, 25, 30 or
// 50 frames a second, or of frames at uneven times, keeps its pace); the frame the source sends
// in the standard's frame that starts at t is the file's frame showing at t, modulo the file's
// length. A slower file has frames repeated, a faster one frames dropped, as a standards
// converter does.
//
// Fields: interlaced material (the file says so, frame by frame or in its stream) is two
// pictures a frame, half a frame apart. Each field is scaled on its own, and each of the
// standard's fields (the even lines first in time, then the odd ones, half a frame later) takes
// the file's field showing at its own time: the fields of a moving interlaced scene are kept
// apart as the card samples them. Progressive material is sent a whole frame at a time.
//
// Laziness and bounds: the file is opened once, when the scenario is read, and its packets'
// times are read then (no picture decoded but the first, to know that it decodes); a frame is
// decoded only when the card samples it or the operator looks at it, from the nearest key frame
// before it when it is not just ahead of the last one decoded. A few decoded frames and a few
// sent pictures are kept. A file that cannot be opened, holds no video, has pictures larger than
// 4096 × 4096, more than kMostFrames frames, no length, or a first frame that does not decode is
// refused when the scenario is read (one line: the run stops with status 2). A frame that cannot
// be read later (the file cut short or changed under the run, damaged data) is sent black, and
// the machine's log says so.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "machine/sources/video_inputs.h"

namespace korax::machine {

class VideoFile final : public Tape {
 public:
  // The most frames a file may have: more than nine hours at 30 a second.
  static constexpr std::int64_t kMostFrames = 1 << 20;

  // Opens `file`; throws std::runtime_error with the reason, in words that follow its name.
  static std::shared_ptr<const VideoFile> open(const std::filesystem::path& file);
  ~VideoFile() override;

  Frame frame_at(Nanos t, int lines) const override;

  // What the file is, as read when it was opened: its length, and where its first frame stands
  // on the file's own time line (for laying its sound track beside it).
  Nanos length() const;
  Nanos start() const;
  std::int64_t frames() const;
  bool interlaced() const;
  // The file's frames decoded so far (its first included), and the pictures sent (scaled and
  // converted) so far: what laziness keeps small.
  std::uint64_t decoded() const;
  std::uint64_t scaled() const;

 private:
  struct State;
  explicit VideoFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace korax::machine
