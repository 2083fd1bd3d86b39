#pragma once
// Looking at a picture as a person would: the nearest of the sixteen text colours, hue and
// saturation, the colour of an area, and how much two looks at the same place differ.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "machine/rgb.h"
#include "machine/text_font.h"

namespace korax::op {

using machine::Rgb;
using machine::RgbImage;

// The nearest of the sixteen text colours (0 black … 15 intensified white).
inline int nearest_text_colour(Rgb c) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    const Rgb e = machine::ega_colours()[static_cast<std::size_t>(i)];
    const long d = (c.r - e.r) * (c.r - e.r) + (c.g - e.g) * (c.g - e.g) + (c.b - e.b) * (c.b - e.b);
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// Hue in degrees (0 red, 120 green, 240 blue) and saturation (0 grey to 1).
inline double hue(Rgb c) {
  return std::fmod(std::atan2(std::sqrt(3.0) * (c.g - c.b), 2.0 * c.r - c.g - c.b) * 180 / M_PI + 360,
                   360);
}
inline double saturation(Rgb c) {
  const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
  return hi == 0 ? 0.0 : static_cast<double>(hi - lo) / hi;
}

// A colour as a person sees it: CIELAB (D65 white) of an sRGB colour of 0 to 255 a channel.
// Lightness runs from 0 (black) to 100 (white); the chroma, how far from grey, is small on dark
// colours whatever their channels' ratios, as the eye sees little colour in the dark.
struct Lab {
  double l = 0, a = 0, b = 0;
  double chroma() const { return std::hypot(a, b); }
};
inline Lab lab_of(double r, double g, double b) {
  const auto linear = [](double v) {
    v = std::clamp(v, 0.0, 255.0) / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double lr = linear(r), lg = linear(g), lb = linear(b);
  const double x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047;
  const double y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
  const double z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883;
  const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
inline Lab lab_of(Rgb c) { return lab_of(c.r, c.g, c.b); }

// [x0, x1) × [y0, y1) cut to what lies inside a picture of w × h dots.
inline void clip(int w, int h, int& x0, int& x1, int& y0, int& y1) {
  x0 = std::clamp(x0, 0, std::max(0, w)), x1 = std::clamp(x1, x0, std::max(0, w));
  y0 = std::clamp(y0, 0, std::max(0, h)), y1 = std::clamp(y1, y0, std::max(0, h));
}

// The average colour of [x0, x1) × [y0, y1) (of what of it lies inside the picture).
inline Rgb average(const RgbImage& m, int x0, int x1, int y0, int y1) {
  clip(m.width, m.height, x0, x1, y0, y1);
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgb c = m.at(x, y);
      r += c.r, g += c.g, b += c.b, ++n;
    }
  if (n == 0) return {};
  return {static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
          static_cast<std::uint8_t>(b / n)};
}

// Whether two looks at a dot differ by more than a little.
inline bool differs(Rgb p, Rgb q) {
  return std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 12;
}

// The share of pixels of [x0, x1) × [y0, y1) (of what of it lies inside both) that differ (by
// more than a little) between two pictures.
inline double changed(const RgbImage& a, const RgbImage& b, int x0, int x1, int y0, int y1) {
  clip(std::min(a.width, b.width), std::min(a.height, b.height), x0, x1, y0, y1);
  long n = 0, d = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      ++n;
      d += differs(a.at(x, y), b.at(x, y));
    }
  return n == 0 ? 0.0 : static_cast<double>(d) / n;
}

}  // namespace korax::op
