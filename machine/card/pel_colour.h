#pragma once
// The colour of the card's pels, one definition for the card's output, the generators of the
// diskette's pictures and the tests.
//
// A pel is a 12-bit frame-buffer word: luminance Y in bits 0-7 (bit 0 also marks a pel that shows
// video, see the card's overlay), and two bits each of two colour differences in bits 8-9 and
// 10-11. The colour differences are eight-bit two's-complement values, 0 meaning no colour, spread
// over a group of four pels that starts at a column divisible by 4: the pel of column 4k + n
// carries bits 7 - 2n and 6 - 2n of each, so the four pels of a group share one colour. The pair in
// bits 8-9 ("a") behaves as R - Y and the pair in bits 10-11 ("b") as B - Y, whatever the
// diagnostics call them.
//
// Evidence: the colour-bar quads and test 1's fifteen band quads. WHITE (0x0BF ×4) is luminance
// 191 with no colour, BLUE carries a = -86, b = +85 and RED a = +90, b = -38. Read as offset
// binary (128 = grey) the white bar and a no-signal black would both come out green.
//
// The conversion is linear, with no offset, so that black stays black: the frame buffer's black
// pel 0x001 shows as RGB 1, video black (luminance 16) as 22, and every grey is neutral (one
// luminance gain for the three channels). Fitted by scripts/fit_pel_colour.py (least squares of
// test 1's bands to their text colours, under the constraints below; BT.601's matrix gets only
// nine of the fifteen bands right). With
//   R = 1.4156 Y + 1.4766 a - 0.4570 b
//   G = 1.4156 Y - 0.0508 a - 0.3086 b
//   B = 1.4156 Y + 0.0156 a + 1.2344 b          (clamped to 0-255)
// every band is nearest, of the sixteen text colours, to the colour it stands beside, by at least
// 22 (RGB distance) over the next nearest, and every colour bar's hue lies in its name's
// 60-degree sector with at least 10 degrees to spare. It is computed in integers as a luminance
// part and a colour part per channel, each rounded down: luminance Y + Y kLumaFraction / 65536,
// the colour parts in 1/256 (so that the card's output can take eight pels at a time in 16 bits).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "machine/rgb.h"
#include "machine/sources/ycc.h"

namespace korax::machine::pel {

// Luminance and the two colour differences of one colour: the sources' own colour type.
using machine::Ycc;

constexpr std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// The conversion's integers: the luminance gain's fraction in 1/65536, and each channel's
// weights of a and b in 1/256.
inline constexpr int kLumaFraction = 27235;
inline constexpr int kRedA = 378, kRedB = -117;
inline constexpr int kGreenA = -13, kGreenB = -79;
inline constexpr int kBlueA = 4, kBlueB = 316;

// The luminance's part of every channel: 1.4156 Y, 0 to 360.
constexpr int luma_part(int y) { return y + ((y * kLumaFraction) >> 16); }
// The colour differences' part of each channel, -249 to 248.
struct ChromaPart {
  int r = 0, g = 0, b = 0;
};
constexpr ChromaPart chroma_part(int a, int b) {
  return {(kRedA * a + kRedB * b + 128) >> 8, (kGreenA * a + kGreenB * b + 128) >> 8,
          (kBlueA * a + kBlueB * b + 128) >> 8};
}
constexpr Rgb to_rgb(int y, const ChromaPart& c) {
  const int l = luma_part(y);
  return {clamp8(l + c.r), clamp8(l + c.g), clamp8(l + c.b)};
}
constexpr Rgb to_rgb(int y, int a, int b) { return to_rgb(y, chroma_part(a, b)); }
constexpr Rgb to_rgb(Ycc c) { return to_rgb(c.y, c.a, c.b); }

// The colour that shows `c` most nearly: the inverse of the conversion above, clamped.
inline Ycc from_rgb(Rgb c) {
  const double r = c.r, g = c.g, b = c.b;
  const auto round_to = [](double v, int lo, int hi) {
    return std::clamp(static_cast<int>(std::lround(v)), lo, hi);
  };
  return {round_to(0.0172723 * r + 0.5462082 * g + 0.1429472 * b, 0, 255),
          round_to(0.6520043 * r - 0.7147288 * g + 0.0627245 * b, -128, 127),
          round_to(-0.0280609 * r - 0.6173408 * g + 0.6454017 * b, -128, 127)};
}

// The bits of colour difference `v` that the pel at place `n` (0 to 3) of its group carries.
constexpr unsigned share(int v, unsigned n) {
  return (static_cast<unsigned>(v) >> (6 - 2 * n)) & 3u;
}
// The pel at place n of its group with luminance y and the group's colour differences a and b.
constexpr std::uint16_t make(int y, int a, int b, unsigned n) {
  return static_cast<std::uint16_t>((static_cast<unsigned>(y) & 0xFFu) | share(a, n) << 8 |
                                    share(b, n) << 10);
}
// A whole group of four pels of one colour: a quad as the diagnostics write them.
constexpr std::array<std::uint16_t, 4> quad(Ycc c) {
  return {make(c.y, c.a, c.b, 0), make(c.y, c.a, c.b, 1), make(c.y, c.a, c.b, 2),
          make(c.y, c.a, c.b, 3)};
}

// The colour differences of a group of four pels (p[0] at the column divisible by 4), and the
// colour of the group with the luminance of its first pel.
constexpr int gather(const std::uint16_t* p, unsigned shift) {
  const unsigned v = ((p[0] >> shift) & 3u) << 6 | ((p[1] >> shift) & 3u) << 4 |
                     ((p[2] >> shift) & 3u) << 2 | ((p[3] >> shift) & 3u);
  return static_cast<int>(static_cast<std::int8_t>(static_cast<std::uint8_t>(v)));
}
constexpr int group_a(const std::uint16_t* p) { return gather(p, 8); }
constexpr int group_b(const std::uint16_t* p) { return gather(p, 10); }
constexpr Ycc decode_quad(const std::uint16_t* p) { return {p[0] & 0xFF, group_a(p), group_b(p)}; }

// Four pels with their own luminances and one colour: the average of the four colour differences,
// as a picture is encoded for the card.
inline std::array<std::uint16_t, 4> encode_group(const std::array<Ycc, 4>& px) {
  int sa = 0, sb = 0;
  for (const Ycc& c : px) {
    sa += c.a;
    sb += c.b;
  }
  const int a = static_cast<int>(std::lround(sa / 4.0)), b = static_cast<int>(std::lround(sb / 4.0));
  return {make(px[0].y, a, b, 0), make(px[1].y, a, b, 1), make(px[2].y, a, b, 2),
          make(px[3].y, a, b, 3)};
}

}  // namespace korax::machine::pel
