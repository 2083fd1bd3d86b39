#pragma once
// The terminal's view of the monitor: what the monitor shows (the VGA's picture with the card's
// video keyed in, as composed) brought down to a grid of terminal cells.
//
// The composed picture is the truth. A cell shows a character where the monitor shows one: a
// character the program wrote (in text memory, or with the graphics library in a graphics mode)
// whose dots stand out from the dots around them on the monitor, drawn in the colours the monitor
// gives those dots. Every other cell, blanks over the overlay key included, shows the picture as
// the upper-half block "▀": its upper half in the foreground colour, its lower half in the
// background colour.
//
// Each half cell takes the colour of its area of the picture so that thin features survive the
// scaling: an area of one even colour gives its mean; one holding dots far from the rest (a line,
// a run of two black dots at a band's edge) gives the colour of the fewer dots, so that a one-dot
// line or a two-dot stripe shows as a whole half cell, as the eye picks it out on the monitor.
//
// A text mode is one cell for each of its 80 (or 40) × 25 cells. A graphics mode is stretched over
// the area as a monitor stretches every mode over its screen: a whole number of terminal rows for
// each text row of the mode when the terminal has the rows (so the text lines up), and as near 4:3
// as a whole number of terminal columns for each text column gives (counting a terminal cell as
// twice as high as wide).

#include <cstdint>
#include <vector>

#include "machine/pc.h"
#include "machine/vga.h"

namespace korax::host {

constexpr char32_t kUpperHalf = U'\u2580';

struct ViewCell {
  char32_t ch = kUpperHalf;  // ▀ for the picture, or a character the monitor shows
  machine::Rgb fg, bg;
  bool blink = false;        // a text mode's blinking character
};

struct GraphicsView {
  int cols = 0, rows = 0;
  std::vector<ViewCell> cells;  // rows × cols, row by row
  const ViewCell& at(int col, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                 static_cast<std::size_t>(col)];
  }
};

// The view of the monitor's picture `monitor` (Machine::monitor: the PC's current mode at the
// monitor's resolution) in at most `max_cols` × `max_rows` terminal cells; a text mode takes its
// own grid whatever the limits. The PC's text memory and its VGA say which characters were
// written where.
GraphicsView screen_view(const machine::Pc& pc, const machine::RgbImage& monitor, int max_cols,
                         int max_rows);

// The colour of an area of a picture, [x0, x1) × [y0, y1), as a half cell shows it (above).
machine::Rgb area_colour(const machine::RgbImage& picture, int x0, int x1, int y0, int y1);

// What a terminal draws colours with.
enum class TerminalColours { None, Eight, Sixteen, Palette256, Direct };

// The terminal's colour number for an RGB colour, as curses takes it: the nearest colour by a
// perceptual distance (CIELAB) among the terminal's 8 or 16 (numbered as the terminal numbers
// them: red is 1), or among the 240 fixed colours of a 256-colour terminal (16 to 255); a
// direct-colour terminal's 0xRRGGBB. 0 for a terminal without colours.
int terminal_colour(machine::Rgb c, TerminalColours colours);

// A view cell as the terminal draws it: its character and the terminal's colour numbers. A half
// block whose halves come out the same colour is a blank; without colours, half blocks follow
// brightness and a character on a lit ground is reversed; with eight, a bright character is bold.
struct TerminalCell {
  char32_t ch = U' ';
  int fg = 0, bg = 0;
  bool bold = false, blink = false, reverse = false;
  bool operator==(const TerminalCell&) const = default;
};
TerminalCell terminal_cell(const ViewCell& cell, TerminalColours colours);

// The nearest of the PC's sixteen colours (the terminal's sixteen, as text modes use them).
int nearest_of_16(machine::Rgb c);
// The nearest of the eight dark colours, for terminals of eight colours.
int nearest_of_8(machine::Rgb c);
// The nearest colour of a 256-colour terminal's colour cube and grey ramp (16 to 255), whose
// values are fixed, unlike its first sixteen.
int nearest_of_256(machine::Rgb c);

}  // namespace korax::host
