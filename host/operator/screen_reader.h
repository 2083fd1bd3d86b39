#pragma once
// Reading the text on the monitor from its pixels, as a person reads it: the picture is cut into
// character cells of the size its mode's text has on the screen, and each cell is matched against
// the letters of the PC's font by shape: the dots of one of the cell's two most common colours
// (the ink, whatever colour it is) in the letter's shape, the others not. Video showing through a
// cell's background, or a VGA that shows its colours wrong, does not disturb it.

#include <string>
#include <vector>

#include "machine/rgb.h"

namespace korax::op {

// How the text of a picture is laid out: cells of w × h dots, drawn from the font of height
// `font` (8, 14 or 16) at `sx` × `sy` dots a font pixel.
struct TextGrid {
  int w, h, font, sx, sy;
  int cols(const machine::RgbImage& m) const { return m.width / w; }
  int rows(const machine::RgbImage& m) const { return m.height / h; }
};

// The printable ASCII letter in cell (row, col) of the grid, or ' ' where none is.
char read_cell(const machine::RgbImage& m, const TextGrid& g, int row, int col);

// Every row of the picture's text, in the grid that reads the most words among those its size
// allows (a 720 × 400 picture is 80 × 25 text of 9 × 16 cells; a 640 × 400 one 80 or 40 columns
// of the 8-line font doubled; 640 × 350 the 14-line font; 640 × 480 30 rows of the 16-line one).
std::vector<std::string> read_screen(const machine::RgbImage& m);

// The reader keeps the letter each shape of ink it has tried fits best, by the shape's bits (a
// screen repeats its letters from row to row and from one look to the next); this forgets them,
// so that the next reading is a first one (a measure of reading a screen never seen).
void forget_cells_read();

}  // namespace korax::op
