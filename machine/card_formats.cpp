/*
 * Converts between RGB pictures and the card's 12-bit pels, and hands out the logic image built by
 * the bitstream code. Both picture directions work in groups of four pels, because a colour
 * difference is complete only across all four.
 */
#include "machine/card_formats.h"

#include <array>
#include <cstddef>

#include "machine/card/bitstream.h"
#include "machine/card/pel_colour.h"

namespace korax::machine {

std::vector<std::uint8_t> logic_image() { return bitstream::make_image(); }

std::vector<std::uint16_t> card_pels(const RgbImage& picture) {
  std::vector<std::uint16_t> pels(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x + 3 < picture.width; x += 4) {
      std::array<pel::Ycc, 4> group;
      for (int n = 0; n < 4; ++n) group[n] = pel::from_rgb(picture.at(x + n, y));
      const auto quad = pel::encode_group(group);
      for (int n = 0; n < 4; ++n)
        pels[static_cast<std::size_t>(y) * picture.width + x + n] = quad[n];
    }
  }
  return pels;
}

RgbImage card_picture(std::span<const std::uint16_t> pels, int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Column 6 gives 4, its group's first column. Four pels are read from there, so width must
      // be a multiple of 4 or the last group runs past its row.
      const std::uint16_t* group = &pels[static_cast<std::size_t>(y) * width + (x & ~3)];
      const Rgb c = pel::to_rgb(pels[static_cast<std::size_t>(y) * width + x] & 0xFF,
                                pel::group_a(group), pel::group_b(group));
      image.rgb.insert(image.rgb.end(), {c.r, c.g, c.b});
    }
  }
  return image;
}

}  // namespace korax::machine
