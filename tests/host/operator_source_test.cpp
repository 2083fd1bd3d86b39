// The automatic operator comparing the monitor with the picture the source sends: the source's
// picture is found where it should be whatever colour the card gives it, and not where it is not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "host/operator/source_match.h"
#include "machine/sources/video_inputs.h"

namespace korax::op {
namespace {

using machine::SourceFrame;

// A colour conversion unlike any standard one (with clipping), as some card might have.
machine::Rgb shown_as(machine::Ycc c) {
  const auto ch = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {ch(1.3 * c.y + 1.2 * c.a), ch(1.3 * c.y - 0.3 * c.a - 0.3 * c.b), ch(1.3 * c.y + 1.1 * c.b)};
}

// The screen of `width` × `height` dots showing `frame` with dot (x, y) at the source's pixel
// (column + x·k, 22 + y); past the source, black.
machine::RgbImage screen_of(const SourceFrame& frame, int width, int height, double column = 15,
                            double k = 1.0) {
  machine::RgbImage m{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3))};
  std::vector<machine::Ycc> line(SourceFrame::kWidth);
  for (int y = 0; y < height; ++y) {
    const int sy = 22 + y;
    if (sy >= frame.lines()) break;
    frame.line(sy, line.data());
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(std::floor(column + x * k));
      const machine::Rgb c = sx >= 0 && sx < SourceFrame::kWidth ? shown_as(line[static_cast<std::size_t>(sx)])
                                                                 : machine::Rgb{};
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
      m.rgb[i] = c.r, m.rgb[i + 1] = c.g, m.rgb[i + 2] = c.b;
    }
  }
  return m;
}

const SourceFrame kMoving(SourceFrame::Kind::Live, 480, 3 * machine::kSecond);

TEST(OperatorSource, FindsTheSourcesPictureInTheCardsOwnColour) {
  const SourceMatch m = compare_with_source(screen_of(kMoving, 720, 400), kMoving, 0, 720, 0, 384);
  EXPECT_GE(m.shown, 0.99);
  EXPECT_NEAR(m.luma_gain, 1.3, 0.1);
  EXPECT_GE(m.source_coloured, 0.9);
  EXPECT_GE(m.colour_kept, 0.8);
}

// What is not the source's picture where it should be: the picture 40 columns off its place, the
// picture of a moment long before (a frozen screen), a flat fill, and the picture without colour.
TEST(OperatorSource, DoesNotTakeAnotherPictureForTheSources) {
  const SourceMatch off = compare_with_source(screen_of(kMoving, 720, 400, 55), kMoving, 0, 720, 0, 384);
  EXPECT_LT(off.shown, 0.6);

  const SourceFrame before(SourceFrame::Kind::Live, 480, 1 * machine::kSecond);
  const SourceMatch frozen = compare_with_source(screen_of(before, 720, 400), kMoving, 0, 720, 0, 384);
  EXPECT_LT(frozen.shown, 0.6);

  machine::RgbImage fill{720, 400, std::vector<std::uint8_t>(720 * 400 * 3, 140)};
  const SourceMatch flat = compare_with_source(fill, kMoving, 0, 720, 0, 384);
  EXPECT_LT(flat.luma_gain, 0.3);

  machine::RgbImage grey = screen_of(kMoving, 720, 400);
  for (std::size_t i = 0; i < grey.rgb.size(); i += 3) {
    const auto g = static_cast<std::uint8_t>((grey.rgb[i] + grey.rgb[i + 1] + grey.rgb[i + 2]) / 3);
    grey.rgb[i] = grey.rgb[i + 1] = grey.rgb[i + 2] = g;
  }
  EXPECT_LT(compare_with_source(grey, kMoving, 0, 720, 0, 384).colour_kept, 0.05);
}

// A graphics mode's picture lies a few columns off and at its own scale: both are found.
TEST(OperatorSource, FindsAGraphicsModesPlaceAndScale) {
  const SourceMatch m =
      compare_with_source(screen_of(kMoving, 640, 400, 15 + 12, 672.0 / 640.0), kMoving, 0, 640, 0, 384);
  EXPECT_GE(m.shown, 0.97);
  EXPECT_EQ(m.shift, 12);
  EXPECT_NEAR(m.scale, 1.05, 0.001);
}

// A grey still picture has no colour to keep; a dark one is still a picture.
TEST(OperatorSource, TellsAGreySourceAndADarkOne) {
  auto picture = std::make_shared<machine::SourcePicture>();
  picture->width = 720, picture->height = 480;
  const std::size_t n = 720 * 480;
  picture->y.resize(n), picture->a.assign(n, 0), picture->b.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    picture->y[i] = static_cast<std::int16_t>(16 + (i % 720) / 40 + (i / 720) / 40);  // 16 to 45
  const SourceFrame dark(SourceFrame::Kind::Still, 480, 0, picture.get());
  const SourceMatch m = compare_with_source(screen_of(dark, 720, 400), dark, 0, 720, 0, 384);
  EXPECT_TRUE(m.structured);
  EXPECT_GE(m.shown, 0.99);
  EXPECT_EQ(m.source_coloured, 0.0);
}

}  // namespace
}  // namespace korax::op
