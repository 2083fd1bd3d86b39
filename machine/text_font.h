#pragma once
// The PC's letters and its sixteen text colours as the monitor shows them: what a person at the
// screen knows of its text without knowing anything else of the VGA.

#include <array>
#include <cstdint>

#include "machine/rgb.h"

namespace korax::machine {

// One row of the built-in font's glyph for code page 437 character `ch` in cells `cell_height`
// lines high (8, 14 or 16): eight pixels, bit 7 the leftmost. The font has the printable ASCII
// characters, the arrows 0x18 to 0x1B, the shades, line-drawing and block characters 0xB0 to
// 0xDF and the small square 0xFE; 0x00, 0x20 and 0xFF are blank, and any other character shows
// as a hollow box.
std::uint8_t font_row(int cell_height, std::uint8_t ch, int row);

// The sixteen colours of text modes and 16-colour graphics modes.
const std::array<Rgb, 16>& ega_colours();

}  // namespace korax::machine
