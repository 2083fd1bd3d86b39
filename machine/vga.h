#pragma once
// The VGA as the machine models it: the BIOS modes the programs use, a pixel buffer for each
// graphics mode, the palettes a VGA sets up by default, a built-in character font, the graphics
// library's state (text window, text position, colours, current point), and the picture that
// a monitor would show.
//
// Modelled: text modes 0 to 3 (40 or 80 columns, 25 rows, at 200, 350 or 400 scan lines as
// selected before the mode set) and 7; graphics modes 0x04 (320 × 200, 4 colours), 0x06
// (640 × 200, 2), 0x0D (320 × 200, 16), 0x0E (640 × 200, 16), 0x10 (640 × 350, 16), 0x11
// (640 × 480, 2), 0x12 (640 × 480, 16) and 0x13 (320 × 200, 256). A pixel holds its colour
// number, one byte per pixel whatever the mode's memory layout; the picture maps colour numbers
// to RGB through the mode's palette.
//
// Not modelled: the VGA's registers and its planar memory, palette or DAC changes (the programs
// make none), the cursor's shape, the border in the picture, blinking (a picture shows the
// blinking cells in their visible phase).
//
// Decisions:
// - A text picture is the cell grid in the font of its scan lines: 9 × 16 cells at 400 lines
//   (720 × 400, or 360 × 400 in 40 columns), 8 × 14 at 350 and 8 × 8 at 200. In 9-dot cells the
//   ninth column repeats the eighth for the line-drawing characters 0xC0 to 0xDF, as a VGA does.
// - Graphics modes write text in the font of their height: 8 × 8 cells in the 200-line modes,
//   8 × 14 at 350 lines and 8 × 16 at 480 lines, so 40 or 80 columns by 25 rows, and 30 rows in
//   the 480-line modes.
// - Colours are taken modulo the mode's number of colours, as a pixel holds only that many bits.
// - Palettes: the sixteen colours of the EGA in text and 16-colour modes; black and white in the
//   2-colour modes; black, light cyan, light magenta and white (the CGA's palette 1 at high
//   intensity) in mode 0x04; the VGA's default DAC table in mode 0x13.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "machine/rgb.h"
#include "machine/text_font.h"

namespace korax::machine {

enum class VideoKind : std::uint8_t { Text, Graphics };

// One BIOS mode as this VGA shows it.
struct VideoModeInfo {
  std::uint8_t number = 3;
  VideoKind kind = VideoKind::Text;
  int width = 720, height = 400;           // the picture in pixels
  int colours = 16;                        // colour numbers 0 to colours - 1
  int cols = 80, rows = 25;                // the text grid
  int cell_width = 9, cell_height = 16;    // one character cell in pixels
  bool graphics() const { return kind == VideoKind::Graphics; }
};

// The mode `mode` (without the keep-memory bit 0x80) with text modes at `text_scan_lines`
// (200, 350 or 400); nullopt for a mode this VGA does not have.
std::optional<VideoModeInfo> video_mode_info(std::uint8_t mode, std::uint16_t text_scan_lines);

// The VGA's default DAC table, the palette of mode 0x13.
const std::array<Rgb, 256>& default_dac();

// The picture the VGA sends to the monitor: a colour number per pixel (the attribute's colour
// in text modes, the pixel's value in graphics modes) and the palette that turns it into RGB.
struct VgaPicture {
  int width = 0, height = 0;
  int colours = 16;                 // the mode's colour numbers: 2, 4, 16 or 256
  std::vector<std::uint8_t> index;  // width × height, row by row
  std::array<Rgb, 256> palette{};
  std::uint8_t at(int x, int y) const {
    return index[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  }
  Rgb rgb(int x, int y) const { return palette[at(x, y)]; }
};

// How a monitor shows a VGA picture: at dot and scan-line resolution, 320- and 360-pixel lines as
// 640 and 720 dots (each pixel two dots wide), 200-line modes double-scanned to 400 lines.
struct MonitorRaster {
  int dots = 0, lines = 0;  // the monitor picture's size
  int hdup = 1, vdup = 1;   // dots a pixel, scan lines a pixel row
  bool operator==(const MonitorRaster&) const = default;
};
MonitorRaster monitor_raster(const VgaPicture& vga);

// The VGA's picture alone on the monitor (a machine without the card), its colours through
// `palette` (the VGA's own unless the card passes them on otherwise).
RgbImage plain_monitor(const VgaPicture& vga);
RgbImage plain_monitor(const VgaPicture& vga, const std::array<Rgb, 256>& palette);

// A character that the graphics library wrote in a graphics mode, and its colour; ch 0 where
// none was written, or where lines were drawn over it since.
struct TextCell {
  std::uint8_t ch = 0;
  std::uint8_t colour = 0;
};

class Vga {
 public:
  // The colour text memory at segment 0xB800, read and written in text modes. It must outlive
  // the Vga.
  explicit Vga(std::span<std::uint8_t> text_memory);

  // A mode set. Returns false, changing nothing, for a mode this VGA does not have. Clears the
  // pixels of a graphics mode unless `keep_memory` (text memory is the caller's) and puts the
  // graphics library back to its defaults.
  bool set_mode(std::uint8_t mode, std::uint16_t text_scan_lines, bool keep_memory);

  const VideoModeInfo& mode() const { return mode_; }
  bool graphics() const { return mode_.graphics(); }
  // The colour number of a pixel of the graphics mode; 0 outside the picture or in text modes.
  std::uint8_t pixel(int x, int y) const;
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  // FNV-1a (64 bits) over the pixel buffer, row by row.
  std::uint64_t pixel_hash() const;
  // Counts every change to the pixels or to the library's text, so a viewer can tell whether to
  // draw again. Text memory is not counted: it changes behind the VGA's back.
  std::uint64_t version() const { return version_; }
  const std::array<Rgb, 256>& palette() const { return palette_; }
  // In a graphics mode, the characters the library wrote in the cells of the text grid (rows ×
  // cols, row by row), as far as they still stand.
  const std::vector<TextCell>& text_cells() const { return text_cells_; }
  // The picture of the current mode; text modes are drawn from text memory in the font. The
  // picture is kept and drawn again only when the pixels, the mode or the text memory's cells
  // changed since it was last drawn; the reference stands until the next call.
  const VgaPicture& picture() const;

  // The BIOS's scroll of a window of character cells in a graphics mode: `lines` rows up (0
  // blanks the window), the rows that come in filled with colour `colour`.
  void scroll_cells(int lines, std::uint8_t colour, int top, int left, int bottom, int right);

  // ---- The graphics library. Rows and columns count from 1. ----
  void settextwindow(int row1, int col1, int row2, int col2);
  void settextposition(int row, int col);
  void settextcolor(int colour) { text_colour_ = colour; }
  void outtext(std::string_view text);
  void setcolor(int colour) { colour_ = colour; }
  void moveto(int x, int y);
  void lineto(int x, int y);

  // The library's text position on the screen, 0-based (where the next character goes).
  int text_row() const { return window_top_ + row_; }
  int text_col() const { return window_left_ + std::min(col_, window_width() - 1); }

 private:
  int window_width() const { return window_right_ - window_left_ + 1; }
  int window_height() const { return window_bottom_ - window_top_ + 1; }
  std::uint8_t masked(int colour) const;
  void reset_library();
  void put_char(std::uint8_t ch);
  void scroll_window();
  void draw_cell(int row, int col, std::uint8_t ch, std::uint8_t colour);
  void plot(int x, int y, std::uint8_t colour);
  void touch() { ++version_; }

  std::span<std::uint8_t> text_memory_;
  VideoModeInfo mode_;
  std::vector<std::uint8_t> pixels_;
  std::vector<TextCell> text_cells_;
  std::array<Rgb, 256> palette_{};
  std::uint64_t version_ = 0;

  // The picture last drawn: at the version `picture_version_` and, in text modes, from the cells
  // in `picture_cells_`.
  mutable VgaPicture picture_;
  mutable std::uint64_t picture_version_ = ~std::uint64_t{0};
  mutable std::vector<std::uint8_t> picture_cells_;

  // The library's state. The window is 0-based and inclusive; row_ and col_ are the text
  // position inside it, 0-based; col_ == window width means the next character wraps first.
  int window_top_ = 0, window_left_ = 0, window_bottom_ = 24, window_right_ = 79;
  int row_ = 0, col_ = 0;
  int text_colour_ = 7;
  int colour_ = 15;
  int x_ = 0, y_ = 0;
};

}  // namespace korax::machine
