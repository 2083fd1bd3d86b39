// The monitor's line composer against the pel colour's definition: every build of it (one pel a
// dot eight at a time, sixteen at a time with SSSE3, and dot by dot) gives each dot of a
// line of random pels, colour numbers and keys exactly the colour pel_colour.h defines.

#include <gtest/gtest.h>

#include <random>
#include <vector>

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
#endif
  for (int round = 0; round < 40; ++round) {
    Line l;
    // Mostly the key, so that runs of eight and sixteen shown dots come up, with other colours
    // between; now and then a line of video throughout.
    const std::uint8_t key = static_cast<std::uint8_t>(random() % 16);
    const bool all_video = round % 8 == 3;
    for (auto& c : l.index)
      c = !all_video && random() % 8 == 0 ? static_cast<std::uint8_t>(random() % 16) : key;
    for (auto& p : l.pels)
      p = static_cast<std::uint16_t>(!all_video && random() % 16 == 0 ? random() & 0xFFE : random() | 1) & 0xFFF;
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

}  // namespace
}  // namespace korax::machine
