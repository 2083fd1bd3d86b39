// The media files a scenario names: a video file on a video input, a still picture, a sound
// track on a line input. Any bytes (the first one chooses the file's extension, the rest are the
// file) are either refused with one fit line or played: every frame asked for, at any time and
// for either standard, is a whole picture of the standard's size, a frame that cannot be read is
// black with a fit line for the machine's log, and the sound is 48 kHz samples within full scale.

#include <array>
#include <cmath>
#include <stdexcept>

#include "fuzz/harness.h"
#include "machine/picture_file.h"
#include "machine/sound_track.h"
#include "machine/video_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::fuzz::fit_message;
  using korax::fuzz::require;
  namespace m = korax::machine;
  if (size == 0) return 0;
  static constexpr std::array<const char*, 8> kExtensions = {".mkv", ".mp4", ".webm", ".avi",
                                                             ".png", ".jpg", ".wav", ""};
  const auto file = korax::fuzz::scratch_folder() / (std::string("tape") + kExtensions[data[0] % kExtensions.size()]);
  korax::fuzz::write_file(file, korax::fuzz::text_of(data + 1, size - 1));

  try {
    const auto tape = m::VideoFile::open(file);
    require(tape->length() > 0 && tape->frames() >= 1, "a tape that plays has frames and a length");
    const m::Nanos length = tape->length();
    for (const m::Nanos t : {m::Nanos{0}, length / 3, 2 * length / 3 + 7 * m::kMilli, 5 * length + 1}) {
      for (const int lines : {480, 576}) {
        const m::Tape::Frame f = tape->frame_at(t, lines);
        require(f.picture != nullptr, "every frame is a picture");
        const auto n = static_cast<std::size_t>(720 * lines);
        require(f.picture->width == 720 && f.picture->height == lines && f.picture->y.size() == n &&
                    f.picture->a.size() == n && f.picture->b.size() == n,
                "a frame is the standard's 720 × lines");
        require(f.problem.empty() || fit_message(f.problem), "a frame's problem is one fit line", f.problem);
      }
    }
  } catch (const std::runtime_error& e) {
    require(fit_message(e.what()), "a tape refused says why in one fit line", e.what());
  }

  std::string why;
  if (const auto picture = m::read_picture(file, why)) {
    require(picture->width > 0 && picture->height > 0 && picture->width <= 4096 && picture->height <= 4096 &&
                picture->rgb.size() == static_cast<std::size_t>(picture->width) * picture->height * 3,
            "a picture read is whole and at most 4096 × 4096");
  } else {
    require(fit_message(why), "a picture refused says why in one fit line", why);
  }

  try {
    const auto sound = m::read_sound_track(file, 1);
    require(sound->rate == 48000 && !sound->left.empty() &&
                static_cast<long long>(sound->left.size()) <= m::Recording::kLongestRecording,
            "a sound track is 48 kHz samples, at most the longest recording");
    require(sound->right.empty() || sound->right.size() == sound->left.size(), "both channels alike long");
    for (const float v : sound->left) require(std::isfinite(v) && std::fabs(v) <= 1.0f, "samples within full scale");
  } catch (const std::runtime_error& e) {
    require(fit_message(e.what()), "a sound track refused says why in one fit line", e.what());
  }
  return 0;
}
