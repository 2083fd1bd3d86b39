#pragma once
// The terminal's view of a graphics mode: the pixel buffer scaled to a grid of terminal cells,
// each cell the upper-half block "▀" showing two pixels, its upper one in the foreground colour
// and its lower one in the background colour; and over it, the characters the graphics library
// wrote, as characters, so that questions and labels can be read at any scale.
//
// The picture is stretched over the area as a monitor stretches every mode over its screen. The
// area has a whole number of terminal rows for each text row of the mode when the terminal has
// the rows (so the text lines up), and as near 4:3 as a whole number of terminal columns for
// each text column gives (counting a terminal cell as twice as high as wide).

#include <cstdint>
#include <vector>

#include "machine/vga.h"

namespace korax::host {

struct ViewCell {
  char32_t ch = U'\u2580';  // ▀, or a character the library wrote
  machine::Rgb fg, bg;
};

struct GraphicsView {
  int cols = 0, rows = 0;
  std::vector<ViewCell> cells;  // rows × cols, row by row
  const ViewCell& at(int col, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                 static_cast<std::size_t>(col)];
  }
};

// The view of the VGA's graphics mode in at most `max_cols` × `max_rows` terminal cells.
GraphicsView graphics_view(const machine::Vga& vga, int max_cols, int max_rows);
// The same over the monitor's picture (the VGA's with the card's video keyed in, at the monitor's
// resolution): an area showing the VGA's own lines or text keeps their colour; one showing video
// takes its average colour.
GraphicsView graphics_view(const machine::Vga& vga, const machine::RgbImage& monitor, int max_cols,
                           int max_rows);

// A text screen's cells through which the card's video shows: blank cells (no character drawn)
// whose pixels show video on the monitor, each as the average colour of its upper and of its
// lower half. Cells with a character keep it and are not listed (video false).
struct VideoCell {
  bool video = false;
  machine::Rgb top, bottom;
};
std::vector<VideoCell> text_video_cells(const machine::Vga& vga, const machine::RgbImage& monitor);

// The nearest of the PC's sixteen colours (the terminal's sixteen, as text modes use them).
int nearest_of_16(machine::Rgb c);
// The nearest of the eight dark colours, for terminals of eight colours.
int nearest_of_8(machine::Rgb c);
// The nearest colour of a 256-colour terminal's colour cube and grey ramp (16 to 255), whose
// values are fixed, unlike its first sixteen.
int nearest_of_256(machine::Rgb c);

}  // namespace korax::host
