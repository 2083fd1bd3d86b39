// The monitor's line composer against the pel colour's definition: every build of it (one pel a
// dot eight at a time, sixteen at a time with SSSE3, thirty-two with AVX2, and dot by dot) gives each dot of a
// line of random pels, colour numbers and keys exactly the colour pel_colour.h defines; and the
// monitor picture kept between looks is always the one composed afresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "machine/card/card_monitor.h"
#include "machine/card/compose_line.h"
#include "machine/card/pel_colour.h"

namespace korax::machine {
namespace {

constexpr int kDots = 640;

struct Line {
  std::vector<std::uint8_t> index = std::vector<std::uint8_t>(kDots);
  std::vector<std::uint16_t> column = std::vector<std::uint16_t>(kDots);
  std::vector<std::uint16_t> pels = std::vector<std::uint16_t>(1024);
  std::array<std::uint32_t, 256> palette{};
  LineInputs inputs(std::uint8_t key, std::uint16_t show_mask, bool chroma) const {
    return {index.data(), column.data(), pels.data(), kDots, key, show_mask, chroma, palette.data()};
  }
};

// What a dot must show, from the definition alone.
Rgb expected(const Line& l, int d, std::uint8_t key, std::uint16_t show_mask, bool chroma) {
  const std::uint8_t colour = l.index[static_cast<std::size_t>(d)];
  const unsigned c = l.column[static_cast<std::size_t>(d)];
  const std::uint16_t pel = l.pels[c];
  if (colour != key || (pel & show_mask) != show_mask) {
    const std::uint32_t p = l.palette[colour];
    return {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
            static_cast<std::uint8_t>(p >> 16)};
  }
  const std::uint16_t* group = &l.pels[c & ~3u];
  return chroma ? pel::to_rgb(pel & 0xFF, pel::group_a(group), pel::group_b(group))
                : pel::to_rgb(pel & 0xFF, 0, 0);
}

using Composer = void (*)(const LineInputs&, std::uint8_t*, std::uint8_t*);

TEST(ComposeLine, EveryBuildGivesEachDotTheDefinedColour) {
  std::mt19937 random(12);
  std::vector<std::pair<const char*, Composer>> builds = {
      {"eight at a time", [](const LineInputs& in, std::uint8_t* out, std::uint8_t* video) {
         compose_line<0, true>(in, out, video);
       }},
      {"dot by dot", [](const LineInputs& in, std::uint8_t* out, std::uint8_t* video) {
         compose_line<0, false>(in, out, video);
       }},
  };
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) builds.push_back({"SSSE3", compose_contiguous_line_ssse3});
  if (__builtin_cpu_supports("avx2")) builds.push_back({"AVX2", compose_contiguous_line_avx2});
#endif
  for (int round = 0; round < 40; ++round) {
    Line l;
    // Mostly the key, so that runs of eight and sixteen shown dots come up, with other colours
    // between; now and then a line of video throughout, or one with rare breaks, so that runs
    // of thirty-two come up and are broken at every place.
    const std::uint8_t key = static_cast<std::uint8_t>(random() % 16);
    const bool all_video = round % 8 == 3;
    const unsigned breaks = round % 8 == 5 ? 64 : 8;
    for (auto& c : l.index)
      c = !all_video && random() % breaks == 0 ? static_cast<std::uint8_t>(random() % 16) : key;
    for (auto& p : l.pels)
      p = static_cast<std::uint16_t>(!all_video && random() % (2 * breaks) == 0 ? random() & 0xFFE : random() | 1) & 0xFFF;
    for (auto& p : l.palette) p = random() & 0xFFFFFF;
    const unsigned first = static_cast<unsigned>(random() % 300);
    for (int d = 0; d < kDots; ++d) l.column[static_cast<std::size_t>(d)] = static_cast<std::uint16_t>(first + d);
    const bool chroma = round % 5 != 4;
    const std::uint16_t show_mask = round % 7 == 6 ? 0 : 1;
    for (const auto& [name, compose] : builds) {
      SCOPED_TRACE(testing::Message() << name << ", round " << round);
      std::vector<std::uint8_t> out(kDots * 3 + 8);
      compose(l.inputs(key, show_mask, chroma), out.data(), nullptr);
      int wrong = 0;
      for (int d = 0; d < kDots && wrong < 3; ++d) {
        const Rgb want = expected(l, d, key, show_mask, chroma);
        const Rgb got{out[3 * d], out[3 * d + 1], out[3 * d + 2]};
        if (!(got == want)) {
          ++wrong;
          ADD_FAILURE() << "dot " << d << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b)
                        << " instead of " << int(want.r) << "," << int(want.g) << "," << int(want.b);
        }
      }
    }
  }
}


// The kept picture composes again only what changed: after each change below (none, one VGA
// pixel, a frame-buffer word on one line, the colours, the key, the mode) it must be the picture
// composed from scratch, line for line, whichever lines were composed again and which kept.
TEST(KeyedPicture, AfterEveryChangeIsThePictureComposedAfresh) {
  std::mt19937 random(7);
  FrameBuffer fb(std::nullopt);
  for (int i = 0; i < FrameBuffer::kLines * FrameBuffer::kColumns; ++i)
    fb.store(static_cast<std::size_t>(i), static_cast<std::uint16_t>(random() | 1));
  VgaPicture vga;
  std::array<Rgb, 256> palette{};
  for (Rgb& c : palette) c = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), 7};
  KeyingSetup setup;
  const auto mode = [&](int width, int height) {
    vga.width = width;
    vga.height = height;
    vga.index.assign(static_cast<std::size_t>(width * height), 5);
    for (auto& c : vga.index) c = random() % 6 == 0 ? static_cast<std::uint8_t>(random() % 16) : 5;
    setup.raster = monitor_raster(vga);
    setup.columns.resize(static_cast<std::size_t>(setup.raster.dots));
    for (int d = 0; d < setup.raster.dots; ++d) setup.columns[static_cast<std::size_t>(d)] = static_cast<std::uint16_t>(40 + d);
    setup.keyed_lines = setup.raster.lines;
    setup.key = 5;
    setup.black_pels = 2;
  };
  mode(640, 480);
  KeyedPicture kept;
  RgbImage seen, fresh;
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"nothing", [] {}},
      {"one VGA pixel", [&] { vga.index[200 * 640 + 17] = 3; }},
      {"a word of line 100", [&] { fb.store(FrameBuffer::index(100, 333), 0x0FF0); }},
      {"a word of the last line shown", [&] { fb.store(FrameBuffer::index(22 + 479, 600), 0x0AA1); }},
      {"the colours", [&] { palette[3] = {1, 2, 3}; }},
      {"the key", [&] { setup.key = 3; }},
      {"a 320 x 200 mode", [&] { mode(320, 200); }},
      {"its pixel and a word", [&] {
         vga.index[50 * 320 + 10] = 9;
         fb.store(FrameBuffer::index(22 + 101, 60), 0x0555);
       }},
      {"the lines expanded", [&] { setup.expand_y = true; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    kept.compose(fb, vga, palette, setup, seen);
    compose_keyed(fb, vga, palette, setup, fresh);
    ASSERT_EQ(seen.width, fresh.width);
    ASSERT_EQ(seen.height, fresh.height);
    for (int y = 0; y < fresh.height; ++y) {
      const auto line = static_cast<std::size_t>(y) * static_cast<std::size_t>(fresh.width) * 3;
      ASSERT_TRUE(std::equal(fresh.rgb.begin() + static_cast<std::ptrdiff_t>(line),
                             fresh.rgb.begin() + static_cast<std::ptrdiff_t>(line) + fresh.width * 3,
                             seen.rgb.begin() + static_cast<std::ptrdiff_t>(line)))
          << "scan line " << y;
    }
  }
}

}  // namespace
}  // namespace korax::machine
