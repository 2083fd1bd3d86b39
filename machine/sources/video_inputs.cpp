/*
 * Works out a video source's picture line by line for one moment, and keeps track of what is
 * plugged into the three inputs. A SourceFrame is fixed to its time when built; a live one
 * prepares tables by column and by row there, and line() combines them for each pixel. Tape
 * pictures are fetched when a line is first asked for. VideoInputs holds the original cabling
 * beside the present one, so that an input can be put back as it was.
 */
#include "machine/sources/video_inputs.h"

#include <cmath>
#include <stdexcept>

#include "machine/mix32.h"

namespace korax::machine {

namespace {

// A power of two, so that masking with kTurn - 1 wraps an angle: 1100 becomes 76.
constexpr int kTurn = 1024;  // a full turn of hue in table steps

struct Trig {
  std::array<std::int16_t, kTurn> cos{}, sin{};  // × 256
  Trig() {
    for (int i = 0; i < kTurn; ++i) {
      const double angle = 2 * M_PI * i / kTurn;
      cos[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(256 * std::cos(angle)));
      sin[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(256 * std::sin(angle)));
    }
  }
};
const Trig& trig() {
  static const Trig t;
  return t;
}

}  // namespace

SourceFrame::SourceFrame(std::shared_ptr<const Tape> tape, int lines, Nanos t)
    : kind_(Kind::Tape), lines_(lines), t_(t), tape_(std::move(tape)) {}

// A tape takes precedence over a still picture, and a cable with neither gives the live picture.
// The frame shares ownership of the tape but holds only a bare pointer to the still, so the
// cable's picture must outlive it.
SourceFrame SourceFrame::of(const InputCable& cable, int lines, Nanos t) {
  if (cable.tape) return SourceFrame(cable.tape, lines, t);
  return SourceFrame(cable.picture ? Kind::Still : Kind::Live, lines, t, cable.picture.get());
}

// Run from line(), which is const, so it fills in the frame's picture and problem late; a frame
// whose lines are never drawn does not ask the tape for one.
void SourceFrame::load() const {
  Tape::Frame f = tape_->frame_at(t_, lines_);
  taped_ = std::move(f.picture);
  problem_ = std::move(f.problem);
}

SourceFrame::SourceFrame(Kind kind, int lines, Nanos t, const SourcePicture* still)
    : kind_(kind), lines_(lines), t_(t), seed_(mix32(static_cast<std::uint32_t>(t / kMilli) ^ 0x2545F491u)),
      still_(still) {
  // Only the live picture needs the tables below.
  if (kind_ != Kind::Live) return;
  // The moving picture at `t` seconds: hue bands one and a half turns across the width and half a
  // turn down the height, drifting a turn every 4.3 s; colour strength 22 to 58, waving across
  // the width; luminance 110 ± 60 in a slowly moving pattern of patches.
  const double s = static_cast<double>(t) / kSecond;
  for (int x = 0; x < kWidth; ++x) {
    const auto i = static_cast<std::size_t>(x);
    // The wrap comes before the narrowing: the drift alone would pass 16 bits after about 139
    // seconds. At 10 seconds column 0 is at step 2355, kept as 307.
    hue_x_[i] = static_cast<std::int16_t>(std::lround(kTurn * (1.5 * x / kWidth + 0.23 * s)) & (kTurn - 1));
    chroma_x_[i] = static_cast<std::int16_t>(std::lround(40 + 18 * std::sin(2 * M_PI * (x / 180.0 - 0.7 * s))));
    luma_x_[i] = static_cast<std::int16_t>(std::lround(64 * std::cos(2 * M_PI * (x / 160.0 - 0.3 * s))));
  }
  for (int y = 0; y < lines_; ++y) {
    const auto i = static_cast<std::size_t>(y);
    hue_y_[i] = static_cast<std::int16_t>(std::lround(kTurn * 0.5 * y / lines_) & (kTurn - 1));
    luma_y_[i] = static_cast<std::int16_t>(std::lround(64 * std::sin(2 * M_PI * (y / 120.0 + 0.4 * s))));
  }
}

void SourceFrame::line(int y, Ycc* out) const {
  switch (kind_) {
    case Kind::Black:
      for (int x = 0; x < kWidth; ++x) {
        // The column stays below 1024, so y << 10 | x is different for every pixel, and the seed
        // changes the grain with time.
        const std::uint32_t n = mix32(static_cast<std::uint32_t>(y << 10 | x) ^ seed_);
        out[x] = {16 + static_cast<int>(n & 3), 0, 0};
      }
      return;
    case Kind::Noise:
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t n = mix32(static_cast<std::uint32_t>(y << 10 | x) ^ seed_);
        out[x] = {96 + static_cast<int>(n % 160), static_cast<int>((n >> 8) & 127) - 64,
                  static_cast<int>((n >> 16) & 127) - 64};
      }
      return;
    case Kind::Tape:
    case Kind::Still: {
      if (kind_ == Kind::Tape && !taped_) load();
      const SourcePicture* still = kind_ == Kind::Tape ? taped_.get() : still_;
      // Lines below the picture's last, or a missing picture, come out as video black.
      if (still == nullptr || y >= still->height) {
        for (int x = 0; x < kWidth; ++x) out[x] = {16, 0, 0};
        return;
      }
      const SourcePicture& p = *still;
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width);
      for (int x = 0; x < kWidth; ++x) {
        // A picture narrower than the line repeats its last column to the right edge.
        const std::size_t i = row + static_cast<std::size_t>(std::min(x, p.width - 1));
        out[x] = {p.y[i], p.a[i], p.b[i]};
      }
      return;
    }
    case Kind::Live: {
      const Trig& tr = trig();
      const auto iy = static_cast<std::size_t>(y);
      const int hy = hue_y_[iy], ly = luma_y_[iy];
      for (int x = 0; x < kWidth; ++x) {
        const auto ix = static_cast<std::size_t>(x);
        const auto h = static_cast<std::size_t>((hue_x_[ix] + hy) & (kTurn - 1));
        const int m = chroma_x_[ix];
        // Both luminance waves reach 64, so their product reaches 4096 and the swing 60: luminance
        // runs from 50 to 170. The division by 256 takes off the table's scale.
        out[x] = {110 + luma_x_[ix] * ly * 60 / 4096, m * tr.cos[h] / 256, m * tr.sin[h] / 256};
      }
      return;
    }
  }
}

VideoInputs::VideoInputs(const std::array<InputCable, 3>& cabled) : cabled_(cabled) {
  // Done before the copy into now_, so that plugging V3 back in without naming a cable restores
  // the chrominance too.
  if (carries_svhs(cabled_)) cabled_[2] = InputCable{VideoSource::SvhsChroma};
  now_ = cabled_;
}

VideoSource VideoInputs::source(int input) const {
  if (input < 0 || input > 2 || !plugged_[static_cast<std::size_t>(input)]) return VideoSource::None;
  return now_[static_cast<std::size_t>(input)].source;
}

void VideoInputs::unplug(int input) {
  if (input < 0 || input > 2) throw std::invalid_argument("no such video input");
  changing(input);
  plugged_[static_cast<std::size_t>(input)] = false;
}

// Without a cable, the input gets its original one back. Both checks come before any change, so a
// refused call leaves the inputs as they were.
void VideoInputs::plug(int input, std::optional<InputCable> cable) {
  if (input < 0 || input > 2) throw std::invalid_argument("no such video input");
  const InputCable c = cable ? *cable : cabled_[static_cast<std::size_t>(input)];
  if (input == 2 && c.source == VideoSource::Svhs) {
    throw std::invalid_argument("an S-VHS source needs V3 for its chrominance: use V1 or V2");
  }
  changing(input);
  now_[static_cast<std::size_t>(input)] = c;
  plugged_[static_cast<std::size_t>(input)] = true;
}

}  // namespace korax::machine
