#pragma once
// The sound track of a media file on a line input (a tape's sound, a film's, any audio FFmpeg's
// libraries read), decoded with libavformat and libavcodec and resampled with libswresample to
// 48,000 samples a second: stereo, or mono for a one-channel track (the line input then feeds
// both channels alike); more channels are mixed down to two.
//
// A file with a video stream keeps its sound in step with its picture: the sound is laid on the
// video's time line (silence before a track that starts later than the first frame, the part
// before the first frame left out) and made as long as the video (cut, or filled with silence),
// so that the picture on a video input and the sound on a line input go round together for the
// whole run. A file of sound alone is its track, whole.

#include <filesystem>
#include <memory>

#include "machine/sources/line_input.h"

namespace korax::machine {

// Reads sound track `track` (1 for the first) of `file`; throws std::runtime_error with the
// reason, in words that follow the file's name. At most Recording::kLongestRecording frames.
std::shared_ptr<const Recording> read_sound_track(const std::filesystem::path& file, int track);

}  // namespace korax::machine
