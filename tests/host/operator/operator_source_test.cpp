// The automatic operator comparing the monitor with the picture the source sends: the source's
// picture is found where it should be whatever colour the card gives it, and not where it is not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/operator/source_match.h"
#include "machine/machine.h"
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
// (column + x·k, 22 + y·16/17 when `heightened`, else 22 + y), through `shown` (default: shown_as);
// past the source, black.
machine::RgbImage screen_of(const SourceFrame& frame, int width, int height, double column = 15,
                            double k = 1.0, bool heightened = false,
                            machine::Rgb (*shown)(machine::Ycc) = shown_as) {
  machine::RgbImage m{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3))};
  std::vector<machine::Ycc> line(SourceFrame::kWidth);
  for (int y = 0; y < height; ++y) {
    const int sy = 22 + (heightened ? y * 16 / 17 : y);
    if (sy >= frame.lines()) break;
    frame.line(sy, line.data());
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(std::floor(column + x * k));
      const machine::Rgb c = sx >= 0 && sx < SourceFrame::kWidth ? shown(line[static_cast<std::size_t>(sx)])
                                                                 : machine::Rgb{};
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
      m.rgb[i] = c.r, m.rgb[i + 1] = c.g, m.rgb[i + 2] = c.b;
    }
  }
  return m;
}

// A still picture of eight vertical bars of full colour, 90 pels each: sharp edges across the
// screen, and a card's colour clips most of them in some channel.
std::shared_ptr<machine::SourcePicture> bars() {
  auto picture = std::make_shared<machine::SourcePicture>();
  picture->width = 720, picture->height = 480;
  const std::size_t n = 720 * 480;
  picture->y.resize(n), picture->a.resize(n), picture->b.resize(n);
  const machine::Ycc colours[8] = {{235, 0, 0},     {210, 20, -110}, {170, -110, 20}, {145, -90, -90},
                                   {106, 90, 90},   {81, 110, -20},  {41, -20, 110},  {16, 0, 0}};
  for (std::size_t i = 0; i < n; ++i) {
    const machine::Ycc c = colours[(i % 720) / 90];
    picture->y[i] = static_cast<std::int16_t>(c.y);
    picture->a[i] = static_cast<std::int16_t>(c.a);
    picture->b[i] = static_cast<std::int16_t>(c.b);
  }
  return picture;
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

// A graphics mode's picture lies a few columns off and at its own scale: both are found, also
// at a scale between the ones first tried (sharp bars line up at both edges only at it), and a
// display heightened by 17/16 (its lines each 16/17 of a source line).
TEST(OperatorSource, FindsAGraphicsModesPlaceAndScale) {
  const SourceMatch m =
      compare_with_source(screen_of(kMoving, 640, 400, 15 + 12, 672.0 / 640.0), kMoving, 0, 640, 0, 384);
  EXPECT_GE(m.shown, 0.97);
  EXPECT_NEAR(m.shift, 12, 1.0);
  EXPECT_NEAR(m.scale, 1.05, 0.003);

  const auto picture = bars();
  const SourceFrame still(SourceFrame::Kind::Still, 480, 0, picture.get());
  const SourceMatch between =
      compare_with_source(screen_of(still, 640, 400, 15 + 16, 46.0 / 44.0), still, 0, 640, 0, 384);
  EXPECT_GE(between.shown, 0.98);
  EXPECT_NEAR(between.scale, 46.0 / 44.0, 0.002);

  const SourceMatch tall =
      compare_with_source(screen_of(kMoving, 640, 480, 15 + 16, 1.0, true), kMoving, 0, 640, 0, 464);
  EXPECT_GE(tall.shown, 0.97);
  EXPECT_DOUBLE_EQ(tall.tall, 17.0 / 16.0);
  // Compared as if one line a scan line, the same screen shows only part of the picture.
  Placement plain;
  plain.column = 15 + 16, plain.scale = 1.0;
  EXPECT_LT(compare_with_source(screen_of(kMoving, 640, 480, 15 + 16, 1.0, true), kMoving, 0, 640, 0, 464,
                                nullptr, plain)
                .shown,
            0.9);
}

// A picture that has lost a quarter of its lines stands squashed above a black band: whatever
// place is tried, most of it is not the source's picture where it should be.
TEST(OperatorSource, TellsASquashedPictureFromTheSources) {
  machine::RgbImage squashed{720, 400, std::vector<std::uint8_t>(720 * 400 * 3, 0)};
  std::vector<machine::Ycc> line(SourceFrame::kWidth);
  for (int y = 0; y < 3 * 400 / 4 - 22; ++y) {
    kMoving.line(22 + y * 4 / 3, line.data());
    // The display starts 15 dots into the line: its last 15 columns lie past the source's line
    // and stay black, as the card shows them.
    for (int x = 0; 15 + x < SourceFrame::kWidth; ++x) {
      const machine::Rgb c = shown_as(line[static_cast<std::size_t>(15 + x)]);
      const std::size_t i = (static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)) * 3;
      squashed.rgb[i] = c.r, squashed.rgb[i + 1] = c.g, squashed.rgb[i + 2] = c.b;
    }
  }
  EXPECT_LT(compare_with_source(squashed, kMoving, 0, 720, 0, 384).shown, 0.5);
  machine::RgbImage graphics{640, 400, {}};
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x)
      for (int c = 0; c < 3; ++c)
        graphics.rgb.push_back(squashed.rgb[(static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)) * 3 +
                                            static_cast<std::size_t>(c)]);
  EXPECT_LT(compare_with_source(graphics, kMoving, 0, 640, 0, 384).shown, 0.5);
}

// A card that clips: the bright parts of the picture white, the dark ones black, edges of the
// clipped parts in between (each dot clipped on its own, then seen as a block). The picture is
// still the source's.
machine::Rgb clipping(machine::Ycc c) {
  const auto ch = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {ch(2.2 * c.y - 140 + 1.4 * c.a), ch(2.2 * c.y - 140 - 0.5 * c.a - 0.4 * c.b), ch(2.2 * c.y - 140 + 1.6 * c.b)};
}

TEST(OperatorSource, AllowsForTheClippingOfEachDot) {
  const SourceMatch moving = compare_with_source(screen_of(kMoving, 720, 400, 15, 1.0, false, clipping),
                                                 kMoving, 0, 720, 0, 384);
  EXPECT_GE(moving.shown, 0.97);
  // Full colour bars through the card's own colour: white, yellow and cyan clip in some
  // channel, and the blocks at their edges in part.
  const auto picture = bars();
  const SourceFrame still(SourceFrame::Kind::Still, 480, 0, picture.get());
  EXPECT_GE(compare_with_source(screen_of(still, 720, 400), still, 0, 720, 0, 384).shown, 0.97);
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

namespace korax::op {
namespace {

// A still picture from a function of (x, y) giving luminance and colour differences.
template <class F>
std::shared_ptr<machine::SourcePicture> picture_of(F f) {
  auto picture = std::make_shared<machine::SourcePicture>();
  picture->width = 720, picture->height = 480;
  const std::size_t n = 720 * 480;
  picture->y.resize(n), picture->a.resize(n), picture->b.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const machine::Ycc c = f(static_cast<int>(i % 720), static_cast<int>(i / 720));
    picture->y[i] = static_cast<std::int16_t>(c.y);
    picture->a[i] = static_cast<std::int16_t>(c.a);
    picture->b[i] = static_cast<std::int16_t>(c.b);
  }
  return picture;
}

// Colour as a person sees it: a night scene whose only colour is a few small yellow windows (1 %
// of the picture) has colour, and the card that keeps it keeps nearly all of its chroma; a card
// that shows it grey keeps none; dark noise in colour differences is no colour a person sees.
TEST(OperatorSource, JudgesColourByTheChromaOfTheColouredArea) {
  const auto night = picture_of([](int x, int y) {
    const bool window = x % 90 < 12 && y % 60 < 12 && y > 100 && y < 300;
    return window ? machine::Ycc{200, 20, -120} : machine::Ycc{20 + (x + y) % 7, 0, 0};
  });
  const SourceFrame scene(SourceFrame::Kind::Still, 480, 0, night.get());
  const SourceMatch kept = compare_with_source(screen_of(scene, 720, 400), scene, 0, 720, 0, 384);
  EXPECT_GE(kept.coloured_blocks, 10);
  EXPECT_LT(kept.coloured_blocks, 150);  // the windows alone: some 3 % of the blocks at most
  EXPECT_GE(kept.chroma_kept, 0.6);
  machine::RgbImage grey = screen_of(scene, 720, 400);
  for (std::size_t i = 0; i < grey.rgb.size(); i += 3) {
    const auto g = static_cast<std::uint8_t>((grey.rgb[i] + grey.rgb[i + 1] + grey.rgb[i + 2]) / 3);
    grey.rgb[i] = grey.rgb[i + 1] = grey.rgb[i + 2] = g;
  }
  EXPECT_LT(compare_with_source(grey, scene, 0, 720, 0, 384).chroma_kept, 0.1);

  const auto dark_noise = picture_of([](int x, int y) {
    return machine::Ycc{18 + (x * 7 + y * 3) % 5, (x * 13 + y * 5) % 9 - 4, (x * 5 + y * 11) % 9 - 4};
  });
  const SourceFrame noise(SourceFrame::Kind::Still, 480, 0, dark_noise.get());
  EXPECT_EQ(compare_with_source(screen_of(noise, 720, 400), noise, 0, 720, 0, 384).coloured_blocks, 0);
}

// The luminances' correlation dot by dot: a picture shown whole correlates near 1 at the card's
// own gain; the same picture cut into 16-dot strips, every other one shifted by 16, does not,
// though block by block most of a smooth picture still lies near the fit.
TEST(OperatorSource, LikenessTellsAPictureCutIntoStrips) {
  const auto textured = picture_of([](int x, int y) {
    return machine::Ycc{60 + (x * 3 + y) % 120 / 2 + ((x / 5 + y / 7) % 2) * 30, 10, -10};
  });
  const SourceFrame still(SourceFrame::Kind::Still, 480, 0, textured.get());
  const machine::RgbImage whole = screen_of(still, 720, 400);
  EXPECT_GE(compare_with_source(whole, still, 0, 720, 0, 384).likeness, 0.95);
  machine::RgbImage strips = whole;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x + 16 < 720; ++x)
      if (x / 16 % 2 == 1)
        for (int c = 0; c < 3; ++c)
          strips.rgb[(static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)] =
              whole.rgb[(static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x - 16)) * 3 + static_cast<std::size_t>(c)];
  EXPECT_LT(compare_with_source(strips, still, 0, 720, 0, 384).likeness, 0.8);
}

// The line-art bench's picture (thin dark lines, one and two pels wide, and red block letters on
// a pale ground) on a display heightened by 17/16: a dot off across, every thin line misses its
// place; the lines' heightening, once found, is kept while the columns are refined, and every
// block is the source's.
TEST(OperatorSource, PlacesThinLineArtOnAHeightenedDisplay) {
  const machine::Scenario bench =
      machine::load_scenario(std::filesystem::path(KORAX_SCENARIOS_DIR) / "benches/sharp-line-art.json");
  ASSERT_TRUE(bench.card && bench.card->inputs[0].picture);
  const SourceFrame still(SourceFrame::Kind::Still, 480, 0, bench.card->inputs[0].picture.get());
  const SourceMatch m =
      compare_with_source(screen_of(still, 640, 480, 15 + 16, 1.0, true), still, 0, 640, 0, 464);
  EXPECT_GE(m.shown, 0.99);
  EXPECT_GE(m.likeness, 0.95);
  EXPECT_DOUBLE_EQ(m.tall, 17.0 / 16.0);
  EXPECT_EQ(std::floor(15 + m.shift), 15 + 16);
}

}  // namespace
}  // namespace korax::op

namespace korax::op {
namespace {

// What a person sees as the picture or not: a black band of 46 lines across the bottom is a patch
// missing (though most blocks still match), and a black picture with one small bright object,
// shown as it is, is the picture (its light and shade follows the source's), while a screen
// black whole is not.
TEST(OperatorSource, TellsAMissingBandAndAMostlyBlackPicture) {
  const auto picture = picture_of([](int x, int y) {
    return machine::Ycc{60 + (x / 3 + y / 2) % 90, (x / 40) % 5 * 8 - 16, (y / 30) % 5 * 8 - 16};
  });
  const SourceFrame still(SourceFrame::Kind::Still, 480, 0, picture.get());
  machine::RgbImage banded = screen_of(still, 720, 400);
  const SourceMatch whole = compare_with_source(banded, still, 0, 720, 0, 384);
  EXPECT_LT(whole.largest_miss, 0.01);
  std::fill(banded.rgb.begin() + 338 * 720 * 3, banded.rgb.begin() + 384 * 720 * 3, std::uint8_t{0});
  EXPECT_GT(compare_with_source(banded, still, 0, 720, 0, 384).largest_miss, 0.08);

  const auto night = picture_of([](int x, int y) {
    const int d2 = (x - 470) * (x - 470) + (y - 190) * (y - 190);
    return d2 < 14 * 14 ? machine::Ycc{235, 5, -20} : d2 < 40 * 40 ? machine::Ycc{90, 30, -30} : machine::Ycc{16, 0, 0};
  });
  const SourceFrame dark(SourceFrame::Kind::Still, 480, 0, night.get());
  EXPECT_GE(compare_with_source(screen_of(dark, 720, 400), dark, 0, 720, 0, 384).likeness, 0.8);
  machine::RgbImage black{720, 400, std::vector<std::uint8_t>(720 * 400 * 3, 0)};
  EXPECT_LT(compare_with_source(black, dark, 0, 720, 0, 384).likeness, 0.1);
}

}  // namespace
}  // namespace korax::op

namespace korax::op {
namespace {

// Repeating shapes on a graphics screen: bars of 12 pels in eight colours (a period of 96), 20
// columns off the one given, between the grid of places the search starts from: the place is
// found whole (the luminances' correlation over the whole range), not a bar off.
TEST(OperatorSource, FindsARepeatingPicturesPlace) {
  const machine::Ycc colours[8] = {{235, 0, 0},   {210, 20, -110}, {170, -110, 20}, {145, -90, -90},
                                   {106, 90, 90}, {81, 110, -20},  {41, -20, 110},  {16, 0, 0}};
  const auto bars = picture_of([&](int x, int) { return colours[x / 12 % 8]; });
  const SourceFrame thin(SourceFrame::Kind::Still, 480, 0, bars.get());
  const SourceMatch m = compare_with_source(screen_of(thin, 640, 400, 15 + 20), thin, 0, 640, 0, 384);
  EXPECT_GE(m.shown, 0.97);
  EXPECT_EQ(std::lround(m.shift) % 96, 20);
}

}  // namespace
}  // namespace korax::op
