// The VGA model (machine/vga.h) and the graphics library's operations on it, which the PC's
// library calls (machine/graphics_library.cpp).
//
// Decisions where the library leaves room:
// - Setting a text window puts the text position at the window's first row and column. Windows
//   and positions are limited to the screen's text grid and the window; a position beyond the
//   window's last row or column is taken as that row or column, so text asked for below a
//   window still shows on its last row.
// - Output wraps at the window's right edge; wrapping below the last row scrolls the window up
//   one row. A character written into the last column leaves the wrap pending until the next
//   character, so text that exactly fills a window does not scroll it.
// - "\n" starts a new row of the window; every other byte is a character of the font.
// - In graphics modes characters are drawn opaque: the glyph in the text colour on colour 0, the
//   library's background. In text modes they go into text memory with the attribute of the text
//   colour (0 to 15, plus 16 for blinking) on black, and the cursor follows the text position.
// - Defaults after every mode set: the window is the whole screen, the text position row 1,
//   column 1, the current point (0, 0); the text colour 7 in text modes and 15 in graphics modes,
//   the drawing colour 15 (both then taken modulo the mode's colours, so the brightest colour of
//   the 2-, 4- and 16-colour modes).
// - Lines and points need a graphics mode; in text modes they only move the current point.
// - Every operation of the library costs one service call of virtual time.

#include "machine/vga.h"

#include <algorithm>
#include <cstring>

namespace korax::machine {
namespace {

constexpr Rgb six_bit(int r, int g, int b) {
  auto widen = [](int v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); };
  return {widen(r), widen(g), widen(b)};
}

constexpr std::array<Rgb, 16> kEga = {
    six_bit(0, 0, 0),    six_bit(0, 0, 42),   six_bit(0, 42, 0),   six_bit(0, 42, 42),
    six_bit(42, 0, 0),   six_bit(42, 0, 42),  six_bit(42, 21, 0),  six_bit(42, 42, 42),
    six_bit(21, 21, 21), six_bit(21, 21, 63), six_bit(21, 63, 21), six_bit(21, 63, 63),
    six_bit(63, 21, 21), six_bit(63, 21, 63), six_bit(63, 63, 21), six_bit(63, 63, 63),
};

// The default DAC: the sixteen colours, a ramp of sixteen greys, then nine rings of 24 hues
// (blue, magenta, red, yellow, green, cyan and back) at three intensities and three saturations,
// and eight blacks.
constexpr std::array<Rgb, 256> make_default_dac() {
  std::array<Rgb, 256> dac{};
  for (int i = 0; i < 16; ++i) dac[i] = kEga[i];
  constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) dac[16 + i] = six_bit(kGreys[i], kGreys[i], kGreys[i]);
  // The five levels of each ring, lowest first: intensity high, medium, low; within each,
  // saturation high, moderate, low.
  constexpr int kLevels[9][5] = {
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  int n = 32;
  for (const auto& v : kLevels) {
    for (int i = 0; i < 24; ++i) {
      int r = 0, g = 0, b = 0;
      if (i < 4) { r = v[i]; g = v[0]; b = v[4]; }                 // blue to magenta
      else if (i < 8) { r = v[4]; g = v[0]; b = v[8 - i]; }        // magenta to red
      else if (i < 12) { r = v[4]; g = v[i - 8]; b = v[0]; }       // red to yellow
      else if (i < 16) { r = v[16 - i]; g = v[4]; b = v[0]; }      // yellow to green
      else if (i < 20) { r = v[0]; g = v[4]; b = v[i - 16]; }      // green to cyan
      else { r = v[0]; g = v[24 - i]; b = v[4]; }                  // cyan to blue
      dac[n++] = six_bit(r, g, b);
    }
  }
  return dac;  // 248 to 255 stay black
}

constexpr std::array<Rgb, 256> kDefaultDac = make_default_dac();

std::array<Rgb, 256> palette_for(const VideoModeInfo& m) {
  std::array<Rgb, 256> p{};
  switch (m.colours) {
    case 2:
      p[1] = kEga[15];
      break;
    case 4:
      p[1] = kEga[11];
      p[2] = kEga[13];
      p[3] = kEga[15];
      break;
    case 256:
      p = kDefaultDac;
      break;
    default:
      std::copy(kEga.begin(), kEga.end(), p.begin());
      break;
  }
  return p;
}

}  // namespace

const std::array<Rgb, 16>& ega_colours() { return kEga; }
const std::array<Rgb, 256>& default_dac() { return kDefaultDac; }

std::optional<VideoModeInfo> video_mode_info(std::uint8_t mode, std::uint16_t text_scan_lines) {
  VideoModeInfo m;
  m.number = mode;
  switch (mode) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x07: {
      m.kind = VideoKind::Text;
      m.cols = mode <= 1 ? 40 : 80;
      m.rows = 25;
      m.colours = 16;
      m.cell_width = text_scan_lines >= 400 ? 9 : 8;
      m.cell_height = text_scan_lines >= 400 ? 16 : text_scan_lines >= 350 ? 14 : 8;
      m.width = m.cols * m.cell_width;
      m.height = m.rows * m.cell_height;
      return m;
    }
    case 0x04: m.width = 320; m.height = 200; m.colours = 4; break;
    case 0x06: m.width = 640; m.height = 200; m.colours = 2; break;
    case 0x0D: m.width = 320; m.height = 200; m.colours = 16; break;
    case 0x0E: m.width = 640; m.height = 200; m.colours = 16; break;
    case 0x10: m.width = 640; m.height = 350; m.colours = 16; break;
    case 0x11: m.width = 640; m.height = 480; m.colours = 2; break;
    case 0x12: m.width = 640; m.height = 480; m.colours = 16; break;
    case 0x13: m.width = 320; m.height = 200; m.colours = 256; break;
    default: return std::nullopt;
  }
  m.kind = VideoKind::Graphics;
  m.cell_width = 8;
  m.cell_height = m.height >= 480 ? 16 : m.height >= 350 ? 14 : 8;
  m.cols = m.width / m.cell_width;
  m.rows = m.height / m.cell_height;
  return m;
}

MonitorRaster monitor_raster(const VgaPicture& vga) {
  MonitorRaster r;
  r.hdup = vga.width <= 360 ? 2 : 1;
  r.vdup = vga.height <= 200 ? 2 : 1;
  r.dots = vga.width * r.hdup;
  r.lines = vga.height * r.vdup;
  return r;
}

RgbImage plain_monitor(const VgaPicture& vga) { return plain_monitor(vga, vga.palette); }

RgbImage plain_monitor(const VgaPicture& vga, const std::array<Rgb, 256>& palette) {
  const MonitorRaster r = monitor_raster(vga);
  RgbImage out;
  out.width = r.dots;
  out.height = r.lines;
  out.rgb.resize(static_cast<std::size_t>(r.dots) * static_cast<std::size_t>(r.lines) * 3);
  std::uint8_t* p = out.rgb.data();
  for (int y = 0; y < vga.height; ++y) {
    // One row of pixels, each `hdup` dots wide, then its repeats for the double-scanned modes.
    const std::uint8_t* row = &vga.index[static_cast<std::size_t>(y) * static_cast<std::size_t>(vga.width)];
    std::uint8_t* const line = p;
    for (int x = 0; x < vga.width; ++x) {
      const Rgb c = palette[row[x]];
      for (int k = 0; k < r.hdup; ++k) {
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
      }
    }
    for (int k = 1; k < r.vdup; ++k, p += 3 * r.dots) std::memcpy(p, line, static_cast<std::size_t>(3 * r.dots));
  }
  return out;
}

// ---- The VGA ------------------------------------------------------------------------------------

Vga::Vga(std::span<std::uint8_t> text_memory) : text_memory_(text_memory) {
  mode_ = *video_mode_info(3, 400);
  palette_ = palette_for(mode_);
  reset_library();
}

bool Vga::set_mode(std::uint8_t mode, std::uint16_t text_scan_lines, bool keep_memory) {
  const auto info = video_mode_info(mode, text_scan_lines);
  if (!info) return false;
  mode_ = *info;
  if (mode_.graphics()) {
    const std::size_t size = static_cast<std::size_t>(mode_.width) * static_cast<std::size_t>(mode_.height);
    if (!keep_memory || pixels_.size() != size) pixels_.assign(size, 0);
    text_cells_.assign(static_cast<std::size_t>(mode_.rows * mode_.cols), TextCell{});
  } else {
    pixels_.clear();
    text_cells_.clear();
  }
  palette_ = palette_for(mode_);
  reset_library();
  touch();
  return true;
}

void Vga::reset_library() {
  window_top_ = 0;
  window_left_ = 0;
  window_bottom_ = mode_.rows - 1;
  window_right_ = mode_.cols - 1;
  row_ = 0;
  col_ = 0;
  text_colour_ = mode_.graphics() ? 15 : 7;
  colour_ = 15;
  x_ = 0;
  y_ = 0;
}

std::uint8_t Vga::masked(int colour) const {
  return static_cast<std::uint8_t>(colour & (mode_.colours - 1));
}

std::uint8_t Vga::pixel(int x, int y) const {
  if (!graphics() || x < 0 || y < 0 || x >= mode_.width || y >= mode_.height) return 0;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(mode_.width) +
                 static_cast<std::size_t>(x)];
}

std::uint64_t Vga::pixel_hash() const {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::uint8_t p : pixels_) {
    h ^= p;
    h *= 0x100000001b3ull;
  }
  return h;
}

const VgaPicture& Vga::picture() const {
  VgaPicture& pic = picture_;
  const std::size_t cells = graphics() ? 0 : static_cast<std::size_t>(mode_.rows * mode_.cols) * 2;
  // Text memory changes behind the VGA's back: its cells are compared with those last drawn.
  if (picture_version_ == version_ && picture_cells_.size() == cells &&
      std::equal(picture_cells_.begin(), picture_cells_.end(), text_memory_.begin())) {
    return pic;
  }
  picture_version_ = version_;
  picture_cells_.assign(text_memory_.begin(), text_memory_.begin() + static_cast<std::ptrdiff_t>(cells));
  pic.width = mode_.width;
  pic.height = mode_.height;
  pic.colours = mode_.colours;
  pic.palette = palette_;
  if (graphics()) {
    pic.index = pixels_;
    return pic;
  }
  // Every pixel belongs to a cell and is drawn below.
  pic.index.resize(static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height));
  const int cw = mode_.cell_width;
  const int chh = mode_.cell_height;
  for (int r = 0; r < mode_.rows; ++r) {
    for (int c = 0; c < mode_.cols; ++c) {
      const std::size_t cell = static_cast<std::size_t>(r * mode_.cols + c) * 2;
      const std::uint8_t ch = picture_cells_[cell];
      const std::uint8_t attr = picture_cells_[cell + 1];
      const auto fg = static_cast<std::uint8_t>(attr & 0x0F);
      const auto bg = static_cast<std::uint8_t>((attr >> 4) & 0x07);  // bit 7 blinks
      const bool line_graphics = ch >= 0xC0 && ch <= 0xDF;
      for (int y = 0; y < chh; ++y) {
        const std::uint8_t bits = font_row(chh, ch, y);
        std::uint8_t* out = &pic.index[static_cast<std::size_t>(r * chh + y) * static_cast<std::size_t>(pic.width) +
                                       static_cast<std::size_t>(c * cw)];
        for (int x = 0; x < cw; ++x) {
          const bool on = x < 8 ? (bits & (0x80 >> x)) != 0 : line_graphics && (bits & 0x01) != 0;
          out[x] = on ? fg : bg;
        }
      }
    }
  }
  return pic;
}

void Vga::scroll_cells(int lines, std::uint8_t colour, int top, int left, int bottom, int right) {
  if (!graphics()) return;
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, mode_.rows - 1);
  right = std::min(right, mode_.cols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const int ch = mode_.cell_height;
  const int x0 = left * mode_.cell_width;
  const int x1 = (right + 1) * mode_.cell_width;
  const std::uint8_t fill = masked(colour);
  const auto w = static_cast<std::size_t>(mode_.width);
  for (int y = top * ch; y < (bottom + 1) * ch; ++y) {
    const int from = y + lines * ch;
    std::uint8_t* dst = &pixels_[static_cast<std::size_t>(y) * w];
    if (from < (bottom + 1) * ch) {
      const std::uint8_t* src = &pixels_[static_cast<std::size_t>(from) * w];
      std::copy(src + x0, src + x1, dst + x0);
    } else {
      std::fill(dst + x0, dst + x1, fill);
    }
  }
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      const int from = r + lines;
      text_cells_[static_cast<std::size_t>(r * mode_.cols + c)] =
          from <= bottom ? text_cells_[static_cast<std::size_t>(from * mode_.cols + c)] : TextCell{};
    }
  }
  touch();
}

// ---- The graphics library -----------------------------------------------------------------------

void Vga::settextwindow(int row1, int col1, int row2, int col2) {
  auto rows = [&](int r) { return std::clamp(r, 1, mode_.rows) - 1; };
  auto cols = [&](int c) { return std::clamp(c, 1, mode_.cols) - 1; };
  window_top_ = std::min(rows(row1), rows(row2));
  window_bottom_ = std::max(rows(row1), rows(row2));
  window_left_ = std::min(cols(col1), cols(col2));
  window_right_ = std::max(cols(col1), cols(col2));
  row_ = 0;
  col_ = 0;
}

void Vga::settextposition(int row, int col) {
  row_ = std::clamp(row, 1, window_height()) - 1;
  col_ = std::clamp(col, 1, window_width()) - 1;
}

void Vga::outtext(std::string_view text) {
  for (const char c : text) {
    if (c == '\n') {
      col_ = 0;
      if (++row_ >= window_height()) {
        scroll_window();
        row_ = window_height() - 1;
      }
      continue;
    }
    put_char(static_cast<std::uint8_t>(c));
  }
}

void Vga::put_char(std::uint8_t ch) {
  if (col_ >= window_width()) {
    col_ = 0;
    if (++row_ >= window_height()) {
      scroll_window();
      row_ = window_height() - 1;
    }
  }
  draw_cell(window_top_ + row_, window_left_ + col_, ch,
            graphics() ? masked(text_colour_)
                       : static_cast<std::uint8_t>((text_colour_ & 0x0F) | ((text_colour_ & 0x10) << 3)));
  ++col_;
}

void Vga::scroll_window() {
  if (graphics()) {
    scroll_cells(1, 0, window_top_, window_left_, window_bottom_, window_right_);
    return;
  }
  const auto attr = static_cast<std::uint8_t>(text_colour_ & 0x0F);
  const int cols = mode_.cols;
  for (int r = window_top_; r <= window_bottom_; ++r) {
    for (int c = window_left_; c <= window_right_; ++c) {
      const std::size_t dst = static_cast<std::size_t>(r * cols + c) * 2;
      if (r < window_bottom_) {
        const std::size_t src = static_cast<std::size_t>((r + 1) * cols + c) * 2;
        text_memory_[dst] = text_memory_[src];
        text_memory_[dst + 1] = text_memory_[src + 1];
      } else {
        text_memory_[dst] = ' ';
        text_memory_[dst + 1] = attr;
      }
    }
  }
}

void Vga::draw_cell(int row, int col, std::uint8_t ch, std::uint8_t colour) {
  if (!graphics()) {
    const std::size_t cell = static_cast<std::size_t>(row * mode_.cols + col) * 2;
    text_memory_[cell] = ch;
    text_memory_[cell + 1] = colour;
    return;
  }
  const int ch_h = mode_.cell_height;
  const auto w = static_cast<std::size_t>(mode_.width);
  for (int y = 0; y < ch_h; ++y) {
    const std::uint8_t bits = font_row(ch_h, ch, y);
    std::uint8_t* out = &pixels_[static_cast<std::size_t>(row * ch_h + y) * w + static_cast<std::size_t>(col * 8)];
    for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? colour : 0;
  }
  text_cells_[static_cast<std::size_t>(row * mode_.cols + col)] = {ch, colour};
  touch();
}

void Vga::plot(int x, int y, std::uint8_t colour) {
  if (x < 0 || y < 0 || x >= mode_.width || y >= mode_.height) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(mode_.width) +
          static_cast<std::size_t>(x)] = colour;
  // A character drawn over is no longer the cell's whole content.
  text_cells_[static_cast<std::size_t>(y / mode_.cell_height * mode_.cols + x / mode_.cell_width)] = TextCell{};
}

void Vga::moveto(int x, int y) {
  x_ = x;
  y_ = y;
}

// Bresenham's line from the current point to (x, y), both ends drawn; pixels off the screen are
// left out. The end becomes the current point.
void Vga::lineto(int x, int y) {
  if (graphics()) {
    const std::uint8_t c = masked(colour_);
    const int dx = std::abs(x - x_), sx = x_ < x ? 1 : -1;
    const int dy = -std::abs(y - y_), sy = y_ < y ? 1 : -1;
    int err = dx + dy;
    int px = x_, py = y_;
    for (;;) {
      plot(px, py, c);
      if (px == x && py == y) break;
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        px += sx;
      }
      if (e2 <= dx) {
        err += dx;
        py += sy;
      }
    }
    touch();
  }
  x_ = x;
  y_ = y;
}

}  // namespace korax::machine
