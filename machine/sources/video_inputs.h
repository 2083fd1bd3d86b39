#pragma once
// The video sources on the technician's table, the pictures they send and the cables that bring
// them to the card's three video inputs. Nothing here knows the card: the card samples what a
// source's frame delivers.
//
// A source sends a picture of its standard: 720 pixels by 480 lines (NTSC, S-VHS) or 576 lines
// (PAL). Unless the scenario gives it a still picture, it is a generated moving one, a function
// of virtual time alone: diagonal bands of every hue drifting across the screen, under a slow
// pattern of brighter and darker luminance, so that there is colour at every pixel, every pixel
// changes from one frame to the next, and nothing is black (luminance 40 to 180). Live, frozen,
// colour and black-and-white can so be told apart from the picture alone.
//
// What the decoder delivers when it has no picture to give: from an input without a signal a
// near black (luminance 16 to 19, no colour); from a signal it is not locked to (an unlockable
// signal, a standard it is not programmed for, its settling time, or the chrominance of an
// S-VHS source on its own) bright noise.
//
// Cables: an S-VHS source on V1 or V2 sends its chrominance on V3; the decoder never settles on
// that alone. Any cable can be unplugged (its input then carries nothing) and plugged back, as
// it was or with another source; whoever is told (the card) hears of it before it happens, so
// that what was sampled with the old cable is kept.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/device.h"
#include "machine/sources/ycc.h"

namespace korax::machine {

// What a video input carries. `Unlockable` is a signal the decoder locks to in no standard.
// `SvhsChroma` is never given by a scenario: it is what the V3 connector carries while an S-VHS
// source on V1 or V2 sends its chrominance there.
enum class VideoSource : std::uint8_t { None, Ntsc, Svhs, Pal, Unlockable, SvhsChroma };

// A still picture a source sends instead of the generated moving one: 720 pixels by the
// standard's 480 or 576 lines, as luminance and colour differences (ycc.h's Ycc), row by
// row. Scenarios load it from a picture file.
struct SourcePicture {
  int width = 0, height = 0;
  std::vector<std::int16_t> y, a, b;  // width × height each
};

// A recording a source plays (a tape in a video player, a video file): the picture it sends in
// the frame that starts at any virtual time, round and round from time 0. The sources unit
// knows a tape only by this; reading the recording is the machine's (video_file.h).
class Tape {
 public:
  virtual ~Tape() = default;
  struct Frame {
    std::shared_ptr<const SourcePicture> picture;  // the standard's 720 × lines
    // Empty, or what went wrong with the recording there (the picture is then black), in words
    // fit for the machine's log.
    std::string problem;
  };
  // The frame starting at `t` of a source of `lines` lines (480 or 576).
  virtual Frame frame_at(Nanos t, int lines) const = 0;
};

// What a scenario cables to one video input: a source and, optionally, its still picture or its
// tape.
struct InputCable {
  InputCable() = default;
  InputCable(VideoSource s, std::shared_ptr<const SourcePicture> p = nullptr)  // NOLINT: a source alone
      : source(s), picture(std::move(p)) {}
  VideoSource source = VideoSource::None;
  std::shared_ptr<const SourcePicture> picture;  // null: the generated moving picture
  std::shared_ptr<const Tape> tape;              // null: no tape (takes the place of the picture)
  bool operator==(const InputCable&) const = default;
};

// One frame of what the decoder delivers, line by line.
class SourceFrame {
 public:
  enum class Kind : std::uint8_t { Black, Noise, Live, Still, Tape };
  static constexpr int kWidth = 720;

  // `t` is the frame's start in virtual time; `seed` tells the noise of one frame from the next.
  SourceFrame(Kind kind, int lines, Nanos t, const SourcePicture* still = nullptr);
  // A tape's frame at `t`: its picture is asked of the tape when a line of it is first read.
  SourceFrame(std::shared_ptr<const Tape> tape, int lines, Nanos t);
  // What a locked decoder delivers from the source on `cable` (of `lines` lines) at `t`.
  static SourceFrame of(const InputCable& cable, int lines, Nanos t);

  Kind kind() const { return kind_; }
  int width() const { return kWidth; }
  int lines() const { return lines_; }
  Nanos time() const { return t_; }
  // The `line`'s 720 pixels.
  void line(int y, Ycc* out) const;
  // A tape's problem at this frame, once a line of it has been read (empty otherwise).
  const std::string& problem() const { return problem_; }

 private:
  void load() const;

  Kind kind_;
  int lines_;
  Nanos t_ = 0;
  std::uint32_t seed_ = 0;
  const SourcePicture* still_ = nullptr;
  std::shared_ptr<const Tape> tape_;
  mutable std::shared_ptr<const SourcePicture> taped_;  // the tape's picture, once read
  mutable std::string problem_;
  // The moving picture's tables for this frame.
  std::array<std::int16_t, kWidth> hue_x_{}, chroma_x_{}, luma_x_{};
  std::array<std::int16_t, 576> hue_y_{}, luma_y_{};
};

class VideoInputs {
 public:
  explicit VideoInputs(const std::array<InputCable, 3>& cabled);

  // What input 0-2 carries now (None when unplugged); input 3, none selected, carries nothing.
  VideoSource source(int input) const;
  const InputCable& cable(int input) const { return now_[static_cast<std::size_t>(input)]; }
  bool plugged(int input) const { return plugged_[static_cast<std::size_t>(input)]; }
  // The S-VHS chrominance is on V3 (for the S-VHS source's own colour).
  bool chroma_on_v3() const { return source(2) == VideoSource::SvhsChroma; }

  // Takes the cable out of an input; plugs one in: the input's own cable of the scenario when
  // none is given. Throws std::invalid_argument for an S-VHS source plugged into V3 (it needs V3
  // for its chrominance) or an input out of range.
  void unplug(int input);
  void plug(int input, std::optional<InputCable> cable = std::nullopt);
  // Told before a cable changes, with the input.
  void on_change(std::function<void(int)> callback) { on_change_ = std::move(callback); }

  // The lines of a source's standard.
  static int lines_of(VideoSource s) { return s == VideoSource::Pal ? 576 : 480; }

 private:
  void changing(int input) {
    if (on_change_) on_change_(input);
  }

  std::array<InputCable, 3> cabled_;  // as the scenario cabled them
  std::array<InputCable, 3> now_;
  std::array<bool, 3> plugged_{true, true, true};
  std::function<void(int)> on_change_;
};

// The S-VHS chrominance cable that goes with an S-VHS source on V1 or V2.
inline bool carries_svhs(const std::array<InputCable, 3>& c) {
  return c[0].source == VideoSource::Svhs || c[1].source == VideoSource::Svhs;
}

}  // namespace korax::machine
