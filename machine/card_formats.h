#pragma once
// What the card reads from the diagnostics diskette, for the generators that write its files:
// the logic's init file and the card's pels of a picture. The definitions are the card's own
// (machine/card/bitstream.h, machine/card/pel_colour.h); this is how a host reaches them.

#include <cstdint>
#include <span>
#include <vector>

#include "machine/rgb.h"

namespace korax::machine {

// The whole init file of the card's logic (korax.raw): the bytes the loaders clock in.
std::vector<std::uint8_t> logic_image();

// `picture` as the card's pels, row by row: each group of four pels from a column divisible by 4
// carries the group's one colour (the average of its four), each pel its own luminance. Columns
// past the last whole group are left 0.
std::vector<std::uint16_t> card_pels(const RgbImage& picture);

// What the card shows for `pels` (width × height, row by row; width a multiple of 4): each
// group's colour with each pel's luminance.
RgbImage card_picture(std::span<const std::uint16_t> pels, int width, int height);

}  // namespace korax::machine
