#include "host/disk/parrot.h"

#include "machine/host_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "machine/card_formats.h"

namespace korax::host::disk {

namespace {

// A colour with room for shading, 0 to 255 a channel.
struct Colour {
  double r, g, b;
};

Colour shade(Colour c, double f) { return {c.r * f, c.g * f, c.b * f}; }
Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Shapes in picture coordinates (x to the right, y down, pixel centres at .5).
struct Ellipse {
  // Semi-axes a along the angle, b across it; the angle in radians, its cosine and sine taken once
  // (the picture asks every ellipse at every sample).
  Ellipse(double cx, double cy, double a, double b, double angle)
      : cx(cx), cy(cy), a(a), b(b), c(std::cos(angle)), s(std::sin(angle)) {}
  double cx, cy, a, b, c, s;
  // Where (x, y) lies: u along the a axis, v along b, both -1 to 1 inside.
  void local(double x, double y, double& u, double& v) const {
    const double dx = x - cx, dy = y - cy;
    u = (dx * c + dy * s) / a;
    v = (-dx * s + dy * c) / b;
  }
  bool inside(double x, double y) const {
    double u = 0, v = 0;
    local(x, y, u, v);
    return u * u + v * v <= 1.0;
  }
};

struct Circle {
  double cx, cy, r;
  bool inside(double x, double y) const {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  }
};

// Light from the upper left: lighter there, darker towards the lower right of a round shape.
double light(double x, double y, double cx, double cy, double r) {
  return std::clamp(1.0 - 0.28 * ((x - cx) * 0.55 + (y - cy) * 0.85) / r, 0.65, 1.3);
}

// ---- The scene ----------------------------------------------------------------------------

constexpr Colour kSkyTop{150, 196, 232};
constexpr Colour kSkyBottom{214, 232, 226};
constexpr Colour kLeafDark{38, 96, 44};
constexpr Colour kBranch{70, 150, 52};
constexpr Colour kRed{214, 28, 30};
constexpr Colour kWingRed{186, 22, 28};
constexpr Colour kYellow{250, 204, 36};
constexpr Colour kGreen{56, 150, 70};
constexpr Colour kBlue{34, 78, 196};
constexpr Colour kFace{244, 236, 224};
constexpr Colour kBeak{40, 38, 42};
constexpr Colour kIris{232, 214, 140};
constexpr Colour kPupil{14, 12, 12};
constexpr Colour kClaw{96, 92, 96};

constexpr double kTilt = 1.14;  // the body's long axis, from the head (upper left) to the tail

const Ellipse kBody{167, 101, 46, 27, kTilt};
const Circle kHead{147, 58, 21};
const Ellipse kWing{181, 106, 40, 17, kTilt + 0.1};
const Ellipse kFacePatch{139, 58, 12, 9.5, -0.25};
const Circle kEyeRing{142, 55, 4.2};
const Circle kPupilDisc{141.6, 55, 2.3};
const Circle kGlint{140.8, 54.0, 0.9};
// The upper mandible: the part of one disc above another, thick at the face and hooking down to a
// point at the left; the lower mandible tucked in under it.
const Circle kBeakOuter{137, 66, 15.5};
const Circle kBeakInner{134, 78, 10.5};
const Ellipse kLowerMandible{134, 73, 6.5, 4.8, 0.2};

// The branch's centre line and half thickness.
double branch_y(double x) { return 151 + 6 * std::sin(x / 55.0) - 0.03 * (x - 160); }
constexpr double kBranchHalf = 5.5;

// The tail: a tapering band from below the body down to the right, red then blue at the tip.
std::optional<Colour> tail(double x, double y) {
  const double x0 = 180, y0 = 128, x1 = 212, y1 = 199;
  const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  const double t = ((x - x0) * dx + (y - y0) * dy) / len2;
  if (t < 0 || t > 1.04) return std::nullopt;
  const double px = x0 + t * dx, py = y0 + t * dy;
  const double d = std::hypot(x - px, y - py);
  const double half = 11 - 6 * t;
  if (d > half) return std::nullopt;
  const Colour c = t < 0.62 ? kRed : mix(kRed, kBlue, std::min(1.0, (t - 0.62) / 0.12));
  return shade(c, 1.0 - 0.25 * d / half);  // rounder in the middle
}

// `on_branch`: branch_y(x).
std::optional<Colour> branch(double x, double y, double on_branch) {
  const double d = y - on_branch;
  if (std::abs(d) <= kBranchHalf)
    return shade(kBranch, 1.15 - 0.35 * (d + kBranchHalf) / (2 * kBranchHalf));
  // Two leaves hanging off it, placed once (the picture asks at every sample).
  static const Ellipse leaves[] = {{52, branch_y(52) + 12, 16, 6, 0.9},
                                   {272, branch_y(272) + 11, 15, 6, 2.3},
                                   {250, branch_y(250) - 10, 13, 5, -0.6}};
  for (const Ellipse& e : leaves) {
    double u = 0, v = 0;
    e.local(x, y, u, v);
    if (u * u + v * v <= 1.0) return shade(kBranch, std::abs(v) < 0.12 ? 0.75 : 1.0 - 0.15 * u);
  }
  return std::nullopt;
}

std::optional<Colour> wing(double x, double y) {
  double u = 0, v = 0;
  kWing.local(x, y, u, v);
  if (u * u + v * v > 1.0) return std::nullopt;
  // u runs from the shoulder (-1, upper left) to the tip (1): red coverts, a yellow band, a green
  // seam, then the blue flight feathers with dark lines between them.
  Colour c = kBlue;
  if (u < -0.45)
    c = kWingRed;
  else if (u < 0.08)
    c = kYellow;
  else if (u < 0.22)
    c = kGreen;
  if (u >= 0.22 && std::fmod(std::abs(v) * 5.0 + 0.5, 1.0) < 0.16) c = shade(c, 0.55);
  if (u >= -0.45 && u < 0.08 && std::fmod(u * 9.0 + 10.0, 1.0) < 0.14) c = shade(c, 0.78);
  return shade(c, 1.05 - 0.2 * v);
}

std::optional<Colour> beak(double x, double y) {
  if (kBeakOuter.inside(x, y) && !kBeakInner.inside(x, y) && x < 139) {
    // A faint sheen along the curve of the top.
    const double edge = kBeakOuter.r - std::hypot(x - kBeakOuter.cx, y - kBeakOuter.cy);
    return shade(kBeak, edge < 3.0 && y < 66 ? 1.6 - 0.2 * edge : 1.0);
  }
  if (kLowerMandible.inside(x, y)) return shade(kBeak, 0.7);
  return std::nullopt;
}

// `on_branch`: branch_y(x).
std::optional<Colour> feet(double x, double y, double on_branch) {
  const double top = on_branch - kBranchHalf;
  static const Ellipse kToe{0, 0, 6, 3.2, 0.0};
  for (double fx : {158.0, 176.0}) {
    Ellipse toe = kToe;
    toe.cx = fx, toe.cy = top + 1.5;
    if (toe.inside(x, y)) return shade(kClaw, 1.0 - 0.1 * (y - top));
  }
  return std::nullopt;
}

Colour sky(double x, double y) {
  Colour c = mix(kSkyTop, kSkyBottom, y / kPictureHeight);
  // Out-of-focus foliage in two corners.
  static const Ellipse blurs[] = {{18, 18, 46, 30, 0.4}, {306, 12, 40, 26, -0.3}, {300, 196, 50, 24, 0.1}};
  for (const Ellipse& e : blurs) {
    double u = 0, v = 0;
    e.local(x, y, u, v);
    const double r = std::sqrt(u * u + v * v);
    if (r < 1.0) c = mix(c, kLeafDark, 0.55 * (1.0 - r * r));
  }
  return c;
}

// The colour at a point: the topmost layer there.
Colour scene(double x, double y) {
  if (kGlint.inside(x, y)) return {255, 255, 255};
  if (kPupilDisc.inside(x, y)) return kPupil;
  if (kEyeRing.inside(x, y)) return kIris;
  if (auto c = beak(x, y)) return *c;
  if (kFacePatch.inside(x, y)) return shade(kFace, light(x, y, kFacePatch.cx, kFacePatch.cy, 12));
  if (kHead.inside(x, y)) return shade(kRed, light(x, y, kHead.cx, kHead.cy, kHead.r));
  const double on_branch = branch_y(x);
  if (auto c = feet(x, y, on_branch)) return *c;
  if (auto c = wing(x, y)) return *c;
  if (kBody.inside(x, y)) return shade(kRed, light(x, y, kBody.cx, kBody.cy, kBody.a));
  if (auto c = branch(x, y, on_branch)) return *c;
  if (auto c = tail(x, y)) return *c;
  return sky(x, y);
}

std::uint8_t channel(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

machine::RgbImage draw_parrot() {
  constexpr int kSamples = 4;  // a side
  machine::RgbImage image;
  image.width = kPictureWidth;
  image.height = kPictureHeight;
  image.rgb.resize(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 3);
  std::size_t i = 0;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      Colour sum{0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const Colour c = scene(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
      const double n = kSamples * kSamples;
      image.rgb[i++] = channel(sum.r / n);
      image.rgb[i++] = channel(sum.g / n);
      image.rgb[i++] = channel(sum.b / n);
    }
  }
  return image;
}

std::vector<std::uint16_t> encode_pels(const machine::RgbImage& picture) {
  return machine::card_pels(picture);
}

std::vector<std::uint8_t> pack_picture_file(std::span<const std::uint16_t> pels) {
  std::vector<std::uint8_t> file = {'K', 'O', 'R', 'A', 'X', 'P', 'I', 'C'};
  const auto put16 = [&file](unsigned v) {
    file.push_back(static_cast<std::uint8_t>(v & 0xFF));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(kPictureWidth);
  put16(kPictureHeight);
  put16(1);  // format number
  put16(0);
  for (std::size_t i = 0; i + 3 < pels.size(); i += 4) {
    const unsigned p0 = pels[i] & 0xFFFu, p1 = pels[i + 1] & 0xFFFu, p2 = pels[i + 2] & 0xFFFu,
                   p3 = pels[i + 3] & 0xFFFu;
    put16(p0 << 4 | p1 >> 8);
    put16((p1 & 0xFFu) << 8 | p2 >> 4);
    put16((p2 & 0xFu) << 12 | p3);
  }
  return file;
}

std::vector<std::uint16_t> unpack_picture_file(std::span<const std::uint8_t> file) {
  std::vector<std::uint16_t> pels(static_cast<std::size_t>(kPictureWidth) * kPictureHeight, 0);
  const auto word = [&file](std::size_t at) -> unsigned {
    return at + 1 < file.size() ? file[at] | file[at + 1] << 8 : 0;
  };
  for (std::size_t g = 0; g < pels.size() / 4; ++g) {
    const std::size_t at = kHeaderBytes + 6 * g;
    const unsigned w0 = word(at), w1 = word(at + 2), w2 = word(at + 4);
    pels[4 * g] = static_cast<std::uint16_t>(w0 >> 4);
    pels[4 * g + 1] = static_cast<std::uint16_t>((w0 & 0xFu) << 8 | w1 >> 8);
    pels[4 * g + 2] = static_cast<std::uint16_t>((w1 & 0xFFu) << 4 | w2 >> 12);
    pels[4 * g + 3] = static_cast<std::uint16_t>(w2 & 0xFFFu);
  }
  return pels;
}

machine::RgbImage show_pels(std::span<const std::uint16_t> pels, int width, int height) {
  return machine::card_picture(pels, width, height);
}

std::optional<machine::RgbImage> read_picture_file(const std::filesystem::path& path, std::string& why) {
  const std::optional<std::string> bytes = machine::read_text_file(path, kPictureFileLimit, why);
  if (!bytes) return std::nullopt;
  const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                           bytes->size());
  return show_pels(unpack_picture_file(file), kPictureWidth, kPictureHeight);
}

}  // namespace korax::host::disk
