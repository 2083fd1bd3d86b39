// The pel colour convention, pinned by the quads the diagnostics write: the eight colour bars and
// test 1's fifteen bands.

#include "machine/card/pel_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "machine/vga.h"

namespace korax::machine {
namespace {

using Quad = std::array<std::uint16_t, 4>;

// The nearest of the sixteen text colours, by index.
int nearest_text_colour(Rgb c) {
  int best = 0;
  // A negative distance means no candidate yet, so index 0 is always taken first and sets the mark
  // to beat.
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    const Rgb e = ega_colours()[static_cast<std::size_t>(i)];
    const long d = (c.r - e.r) * (c.r - e.r) + (c.g - e.g) * (c.g - e.g) + (c.b - e.b) * (c.b - e.b);
    // The comparison is strict, so of two equally near colours the lower index wins.
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// Band k stands for text colour k + 1: band 0 must come out nearest to colour 1 and band 14 to
// colour 15. Black, colour 0, has no band but still competes as a candidate.
TEST(PelColour, EachOfTest1sBandsIsNearestToTheTextColourItStandsBeside) {
  const Quad bands[15] = {
      {0x709, 0xB09, 0x709, 0x009}, {0xA41, 0x041, 0x041, 0x041}, {0x26D, 0x76D, 0xC6D, 0x06D},
      {0x101, 0xF01, 0x801, 0x001}, {0x515, 0xB15, 0x015, 0x015}, {0x841, 0x541, 0x841, 0x041},
      {0x091, 0x091, 0x091, 0x091}, {0x04D, 0x04D, 0x04D, 0x04D}, {0x43D, 0xF3D, 0xB3D, 0x03D},
      {0xA85, 0x085, 0x085, 0x085}, {0x29D, 0x89D, 0x09D, 0x09D}, {0x121, 0x321, 0x321, 0x021},
      {0x571, 0x171, 0xE71, 0x071}, {0xBB1, 0x2B1, 0x3B1, 0x0B1}, {0x0CD, 0x0CD, 0x0CD, 0x0CD}};
  for (int k = 0; k < 15; ++k) {
    const Rgb c = pel::to_rgb(pel::decode_quad(bands[k].data()));
    EXPECT_EQ(nearest_text_colour(c), k + 1) << "band " << k;
    // With margin: every other text colour at least 20 further away than its own.
    const auto distance = [&](int i) {
      const Rgb e = ega_colours()[static_cast<std::size_t>(i)];
      return std::hypot(c.r - e.r, c.g - e.g, c.b - e.b);
    };
    // The band's own colour is skipped because its difference from itself is 0 and could never
    // reach the margin.
    for (int i = 0; i < 16; ++i)
      if (i != k + 1) {
        EXPECT_GE(distance(i) - distance(k + 1), 20.0) << "band " << k << " against " << i;
      }
  }
}

TEST(PelColour, BlackIsBlackAndGreysAreNeutral) {
  const Rgb pel_black = pel::to_rgb(pel::decode_quad(std::array<std::uint16_t, 4>{1, 1, 1, 1}.data()));
  EXPECT_LE(std::max({pel_black.r, pel_black.g, pel_black.b}), 4);  // the buffer's black pel 0x001
  EXPECT_EQ(pel::to_rgb(0, 0, 0), (Rgb{0, 0, 0}));
  const Rgb video_black = pel::to_rgb(16, 0, 0);
  EXPECT_LE(std::max({video_black.r, video_black.g, video_black.b}), 24);
  // Sweeps every luma value with no colour difference. Neighbouring values may round to the same
  // grey, but a higher luma must never come out darker.
  for (int y = 0; y < 256; ++y) {
    const Rgb c = pel::to_rgb(y, 0, 0);
    EXPECT_TRUE(c.r == c.g && c.g == c.b) << y;
    if (y > 0) {
      EXPECT_GE(c.r, pel::to_rgb(y - 1, 0, 0).r) << y;
    }
  }
  EXPECT_EQ(pel::to_rgb(255, 0, 0), (Rgb{255, 255, 255}));
}

TEST(PelColour, EachColourBarHasItsNamesHueWithMargin) {
  const struct {
    const char* name;
    Quad quad;
    double hue;  // the sector's centre in degrees; < 0: no colour
    int y, a, b;
  } bars[8] = {
      {"WHITE", {0x0BF, 0x0BF, 0x0BF, 0x0BF}, -1, 191, 0, 0},
      {"YELLOW", {0xBBF, 0xBBF, 0xBBF, 0xBBF}, 60, 191, -1, -86},
      {"CYAN", {0x2B3, 0xAB3, 0x5B3, 0xAB3}, 180, 179, -90, 38},
      {"GREEN", {0xA97, 0xF97, 0x597, 0x097}, 120, 151, -76, -76},
      {"MAGENTA", {0x569, 0x069, 0xF69, 0x069}, 300, 105, 76, 76},
      {"RED", {0xD4D, 0x54D, 0xA4D, 0xA4D}, 0, 77, 90, -38},
      {"BLUE", {0x63F, 0x63F, 0x63F, 0x63F}, 240, 63, -86, 85},
      {"BLK", {0x001, 0x001, 0x001, 0x001}, -1, 1, 0, 0},
  };
  for (const auto& bar : bars) {
    const pel::Ycc c = pel::decode_quad(bar.quad.data());
    // The low byte of each word is luma; the top nibble carries two bits of b above two bits of a,
    // first pel most significant. For CYAN the nibbles 2, A, 5, A give a = 10 10 01 10 = 0xA6 =
    // -90 and b = 00 10 01 10 = 0x26 = 38.
    EXPECT_EQ(c, (pel::Ycc{bar.y, bar.a, bar.b})) << bar.name;
    EXPECT_EQ(pel::quad(c), bar.quad) << bar.name;  // a whole group of one colour round-trips
    const Rgb rgb = pel::to_rgb(c);
    const int hi = std::max({rgb.r, rgb.g, rgb.b}), lo = std::min({rgb.r, rgb.g, rgb.b});
    if (bar.hue < 0) {
      EXPECT_EQ(hi, lo) << bar.name;  // grey
      continue;
    }
    // Hue means little when the channels nearly agree, so a minimum spread is required before the
    // angle is taken.
    ASSERT_GT(hi - lo, 40) << bar.name;
    // The hue is an angle with red at 0: pure green gives atan2(√3·255, -255) = 120. Adding 360
    // before fmod brings negative angles into 0 to 360.
    const double hue = std::fmod(
        std::atan2(std::sqrt(3.0) * (rgb.g - rgb.b), 2.0 * rgb.r - rgb.g - rgb.b) * 180 / M_PI + 360,
        360);
    // The remainder measures the short way round the circle, so a hue of 350 is 10 from red, not
    // 350.
    const double off = std::abs(std::remainder(hue - bar.hue, 360.0));
    // Six hues share the circle, so a sector reaches 30 degrees either side of its centre; 10 of
    // those are kept as margin.
    EXPECT_LE(off, 30 - 10) << bar.name << " hue " << hue;
  }
  EXPECT_EQ(nearest_text_colour(pel::to_rgb(1, 0, 0)), 0);        // BLK is black
  // Light grey is 170 and white 255, so luma 191 must be scaled to at least 213 to count as white.
  EXPECT_EQ(nearest_text_colour(pel::to_rgb(191, 0, 0)), 15);     // WHITE is white
}

TEST(PelColour, ARgbColourComesBackThroughItsPelsWithinRounding) {
  for (const Rgb c : {Rgb{200, 30, 40}, Rgb{20, 160, 60}, Rgb{240, 230, 200}, Rgb{60, 60, 200}}) {
    const Rgb back = pel::to_rgb(pel::from_rgb(c));
    EXPECT_NEAR(back.r, c.r, 3);
    EXPECT_NEAR(back.g, c.g, 3);
    EXPECT_NEAR(back.b, c.b, 3);
  }
  // Four pels of different colours share their group's average colour difference.
  const auto g = pel::encode_group({pel::Ycc{100, 40, -20}, {110, 20, -20}, {120, 0, 0}, {130, -20, 0}});
  // The averages are (40 + 20 + 0 - 20) / 4 = 10 and (-20 - 20 + 0 + 0) / 4 = -10, while the
  // decoded luma is the first pel's 100.
  EXPECT_EQ(pel::decode_quad(g.data()), (pel::Ycc{100, 10, -10}));
  EXPECT_EQ(g[3] & 0xFF, 130);
}

}  // namespace
}  // namespace korax::machine
