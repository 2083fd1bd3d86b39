#include "host/launcher/graphics_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "machine/pc.h"
#include "machine/text_font.h"

namespace korax::host {
namespace {

using machine::Rgb;
using machine::RgbImage;

// ---- Colours ----------------------------------------------------------------------------------

// A colour in CIELAB (D65), where equal distances look about equally different.
struct Lab {
  double l = 0, a = 0, b = 0;
};

// An sRGB channel value as linear light (0 to 1).
double srgb_linear(std::uint8_t v) {
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double x = i / 255.0;
      t[static_cast<std::size_t>(i)] = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return linear[v];
}

Lab to_lab(Rgb c) {
  const double r = srgb_linear(c.r), g = srgb_linear(c.g), b = srgb_linear(c.b);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Oklab: a perceptual space whose hues stay put as colours get lighter or more saturated (in
// CIELAB a light blue drifts towards violet, so that the nearest of a 256-colour terminal's
// colours to the PC's Light Blue would be a violet). Scaled by 100, as L runs in CIELAB. For
// the 256-colour terminal; the 16 and 8 keep CIELAB, whose picks among so few (bright red as
// red, not brown) are the nearer by eye.
Lab to_oklab(Rgb c) {
  const double r = srgb_linear(c.r), g = srgb_linear(c.g), b = srgb_linear(c.b);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {100.0 * (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          100.0 * (1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          100.0 * (0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

double lab_distance(const Lab& p, const Lab& q) {
  const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
  return dl * dl + da * da + db * db;
}

// The index of the colour of `table` nearest to `c` (in the space `to` of the table).
template <std::size_t N>
int nearest_lab(Rgb c, const std::array<Lab, N>& table, Lab (*to)(Rgb) = to_lab) {
  const Lab lab = to(c);
  int best = 0;
  double best_distance = lab_distance(lab, table[0]);
  for (std::size_t i = 1; i < N; ++i) {
    const double d = lab_distance(lab, table[i]);
    if (d < best_distance) best = static_cast<int>(i), best_distance = d;
  }
  return best;
}

template <std::size_t N>
std::array<Lab, N> lab_table(const Rgb* colours, Lab (*to)(Rgb) = to_lab) {
  std::array<Lab, N> t{};
  for (std::size_t i = 0; i < N; ++i) t[i] = to(colours[i]);
  return t;
}

// The 240 fixed colours of a 256-colour terminal: the 6 × 6 × 6 cube, then 24 greys.
const std::array<Rgb, 240>& palette_240() {
  static const std::array<Rgb, 240> colours = [] {
    static constexpr std::array<std::uint8_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
    std::array<Rgb, 240> t{};
    std::size_t i = 0;
    for (const auto r : kLevels)
      for (const auto g : kLevels)
        for (const auto b : kLevels) t[i++] = {r, g, b};
    for (int k = 0; k < 24; ++k) {
      const auto v = static_cast<std::uint8_t>(8 + 10 * k);
      t[i++] = {v, v, v};
    }
    return t;
  }();
  return colours;
}

// The PC's colour numbers as a terminal numbers its first eight (black, red, green, yellow, blue,
// magenta, cyan, white); the bright eight follow at + 8.
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// How different two colours look, cheaply: the "redmean" weighted distance, squared, for the
// half cells' filter.
int redmean(Rgb p, Rgb q) {
  const int mean_r = (p.r + q.r) / 2;
  const int dr = p.r - q.r, dg = p.g - q.g, db = p.b - q.b;
  return (((512 + mean_r) * dr * dr) >> 8) + 4 * dg * dg + (((767 - mean_r) * db * db) >> 8);
}

// Below this (about 40 steps of one channel) an area counts as one even colour.
constexpr int kEven = 3 * 40 * 40;
// Above this a character's dots stand out from the dots around them.
constexpr int kStandsOut = 3 * 16 * 16;

struct Sum {
  long r = 0, g = 0, b = 0, n = 0;
  void add(Rgb c) { r += c.r, g += c.g, b += c.b, ++n; }
  Rgb mean() const {
    if (n == 0) return {};
    return {static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
            static_cast<std::uint8_t>(b / n)};
  }
};

}  // namespace

int nearest_of_16(Rgb c) {
  static const auto table = lab_table<16>(machine::ega_colours().data());
  return nearest_lab(c, table);
}

int nearest_of_8(Rgb c) {
  static const auto table = lab_table<8>(machine::ega_colours().data());
  return nearest_lab(c, table);
}

int nearest_of_256(Rgb c) {
  static const auto table = lab_table<240>(palette_240().data(), to_oklab);
  return 16 + nearest_lab(c, table, to_oklab);
}

int terminal_colour(Rgb c, TerminalColours colours) {
  switch (colours) {
    case TerminalColours::Direct: {
      // Numbers under 8 are the terminal's own first eight colours, not RGB: a near-black
      // that dark is shown as the darkest blue the eye cannot tell from black.
      const int rgb = (c.r << 16) | (c.g << 8) | c.b;
      return rgb < 8 ? 8 : rgb;
    }
    case TerminalColours::Palette256: return nearest_of_256(c);
    case TerminalColours::Sixteen: {
      const int pc = nearest_of_16(c);
      return kAnsi[static_cast<std::size_t>(pc & 7)] + (pc >= 8 ? 8 : 0);
    }
    case TerminalColours::Eight: return kAnsi[static_cast<std::size_t>(nearest_of_8(c))];
    case TerminalColours::None: break;
  }
  return 0;
}

TerminalCell terminal_cell(const ViewCell& v, TerminalColours colours) {
  TerminalCell t{v.ch, 0, 0, false, v.blink, false};
  if (colours == TerminalColours::None) {
    auto lit = [](Rgb x) { return x.r * 3 + x.g * 6 + x.b > 10 * 96; };
    if (t.ch == kUpperHalf || t.ch == U' ') {
      const bool top = lit(t.ch == U' ' ? v.bg : v.fg), bottom = lit(v.bg);
      t.ch = top && bottom ? U'\u2588' : top ? kUpperHalf : bottom ? U'\u2584' : U' ';
    } else {
      t.reverse = lit(v.bg) && !lit(v.fg);
    }
    return t;
  }
  t.fg = terminal_colour(v.fg, colours);
  t.bg = terminal_colour(v.bg, colours);
  if (t.ch == kUpperHalf && t.fg == t.bg) t.ch = U' ';
  t.bold = colours == TerminalColours::Eight && t.ch != kUpperHalf && nearest_of_16(v.fg) >= 8;
  return t;
}

Rgb area_colour(const RgbImage& picture, int x0, int x1, int y0, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, picture.width), y1 = std::min(y1, picture.height);
  if (x0 >= x1 || y0 >= y1) return {};
  Sum all;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) all.add(picture.at(x, y));
  const Rgb mean = all.mean();
  // The dot farthest from the mean; an area with none far from it is one even colour.
  Rgb far1 = mean;
  int far1_distance = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgb c = picture.at(x, y);
      if (const int d = redmean(c, mean); d > far1_distance) far1 = c, far1_distance = d;
    }
  }
  if (far1_distance < kEven) return mean;
  // Two groups, around that dot and around the dot farthest from it: the fewer dots are the
  // feature (a line, a stripe, an edge's thin side) and give the colour. On a tie, the group of
  // the dot that stands out most.
  Rgb far2 = far1;
  int far2_distance = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgb c = picture.at(x, y);
      if (const int d = redmean(c, far1); d > far2_distance) far2 = c, far2_distance = d;
    }
  }
  Sum near1, near2;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgb c = picture.at(x, y);
      (redmean(c, far1) <= redmean(c, far2) ? near1 : near2).add(c);
    }
  }
  return (near1.n <= near2.n ? near1 : near2).mean();
}

namespace {

// ---- Characters on the monitor ------------------------------------------------------------------

// The colour a character's dots, or the dots around it, show: their mean when they are one even
// colour or a picture (live video); when they are two even colours (a band's edge behind the
// character) the colour of the more of them, never a mix of the two that the monitor does not
// show (a light and a black band would mix to a dark block no band has).
Rgb shown_colour(const std::vector<Rgb>& dots) {
  Sum all;
  for (const Rgb c : dots) all.add(c);
  const Rgb mean = all.mean();
  Rgb far1 = mean;
  int far1_distance = -1;
  for (const Rgb c : dots)
    if (const int d = redmean(c, mean); d > far1_distance) far1 = c, far1_distance = d;
  if (far1_distance < kEven) return mean;
  Rgb far2 = far1;
  int far2_distance = -1;
  for (const Rgb c : dots)
    if (const int d = redmean(c, far1); d > far2_distance) far2 = c, far2_distance = d;
  Sum near1, near2;
  for (const Rgb c : dots) (redmean(c, far1) <= redmean(c, far2) ? near1 : near2).add(c);
  const Rgb m1 = near1.mean(), m2 = near2.mean();
  for (const Rgb c : dots)
    if (redmean(c, redmean(c, far1) <= redmean(c, far2) ? m1 : m2) >= kEven) return mean;
  return (near1.n >= near2.n ? near1 : near2).mean();
}

// A character cell as the monitor shows it: whether its character's dots stand out from the rest
// of the cell, and the colours of the two.
struct ShownText {
  bool stands = false;
  char32_t ch = U' ';
  Rgb fg, bg;
  bool blink = false;
};

// Measures a cell's dots on the monitor: `glyph(dx, dy)` says whether the cell's dot (dx, dy), in
// the mode's pixels, belongs to the character. The cell is at (x0, y0) in the mode's pixels,
// which are hdup × vdup dots of the monitor.
template <class Glyph>
ShownText measure(const RgbImage& monitor, int x0, int y0, int w, int h, int hdup, int vdup,
                  Glyph glyph) {
  Sum fg, bg;
  for (int dy = 0; dy < h; ++dy) {
    for (int dx = 0; dx < w; ++dx) {
      Sum& s = glyph(dx, dy) ? fg : bg;
      for (int y = (y0 + dy) * vdup; y < (y0 + dy + 1) * vdup && y < monitor.height; ++y)
        for (int x = (x0 + dx) * hdup; x < (x0 + dx + 1) * hdup && x < monitor.width; ++x)
          s.add(monitor.at(x, y));
    }
  }
  ShownText t;
  t.fg = fg.mean();
  t.bg = bg.n == 0 ? t.fg : bg.mean();
  t.stands = fg.n > 0 && (bg.n == 0 || redmean(t.fg, t.bg) > kStandsOut);
  if (!t.stands) return t;
  // A character shown: its colours as the monitor shows them, not mixed.
  thread_local std::vector<Rgb> fg_dots, bg_dots;
  fg_dots.clear();
  bg_dots.clear();
  for (int dy = 0; dy < h; ++dy) {
    for (int dx = 0; dx < w; ++dx) {
      std::vector<Rgb>& s = glyph(dx, dy) ? fg_dots : bg_dots;
      for (int y = (y0 + dy) * vdup; y < (y0 + dy + 1) * vdup && y < monitor.height; ++y)
        for (int x = (x0 + dx) * hdup; x < (x0 + dx + 1) * hdup && x < monitor.width; ++x)
          s.push_back(monitor.at(x, y));
    }
  }
  t.fg = shown_colour(fg_dots);
  if (!bg_dots.empty()) t.bg = shown_colour(bg_dots);
  return t;
}

std::pair<int, int> duplication(const RgbImage& monitor, const machine::VideoModeInfo& m) {
  return {std::max(1, monitor.width / m.width), std::max(1, monitor.height / m.height)};
}

// A text mode: one view cell a character cell.
GraphicsView text_view(const machine::Pc& pc, const RgbImage& monitor) {
  const machine::Vga& vga = pc.vga();
  const machine::VideoModeInfo& m = vga.mode();
  const machine::VgaPicture picture = vga.picture();
  const auto [hdup, vdup] = duplication(monitor, m);
  GraphicsView view;
  view.cols = m.cols;
  view.rows = m.rows;
  view.cells.resize(static_cast<std::size_t>(m.cols) * static_cast<std::size_t>(m.rows));
  for (int row = 0; row < m.rows; ++row) {
    for (int col = 0; col < m.cols; ++col) {
      const int x0 = col * m.cell_width, y0 = row * m.cell_height;
      // The character's dots are those in its foreground colour (none when that is the
      // background's): the VGA drew them from the font.
      const std::uint8_t ch = pc.char_at(row, col), attr = pc.attr_at(row, col);
      const std::uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      ShownText t = measure(monitor, x0, y0, m.cell_width, m.cell_height, hdup, vdup,
                            [&](int dx, int dy) { return fg != bg && picture.at(x0 + dx, y0 + dy) == fg; });
      ViewCell& cell = view.cells[static_cast<std::size_t>(row * m.cols + col)];
      if (t.stands) {
        const char32_t u = machine::cp437_to_unicode(ch);
        cell = {u == 0 ? U' ' : u, t.fg, t.bg, (attr & 0x80) != 0};
        continue;
      }
      const int half = m.cell_height / 2;
      cell.fg = area_colour(monitor, x0 * hdup, (x0 + m.cell_width) * hdup, y0 * vdup,
                            (y0 + half) * vdup);
      cell.bg = area_colour(monitor, x0 * hdup, (x0 + m.cell_width) * hdup, (y0 + half) * vdup,
                            (y0 + m.cell_height) * vdup);
      if (cell.fg == cell.bg) cell.ch = U' ';
    }
  }
  return view;
}

// The part [lo, hi) of `size` that the i-th of n equal parts covers, never empty.
std::pair<int, int> part_of(int i, int n, int size) {
  const int lo = i * size / n;
  return {lo, std::max(lo + 1, (i + 1) * size / n)};
}

// A graphics mode's view in at most max_cols × max_rows cells, not yet drawn: a whole number of
// rows a text row when there is room, and columns that keep the picture near 4:3 with a whole
// number of them a text column (at least one, so that the mode's text can be read).
GraphicsView empty_graphics_view(const machine::VideoModeInfo& m, int max_cols, int max_rows) {
  GraphicsView view;
  max_rows = std::max(max_rows, 1);
  max_cols = std::max(max_cols, 1);
  view.rows = max_rows >= m.rows ? m.rows * (max_rows / m.rows) : max_rows;
  const int four_thirds = std::max(m.cols, (view.rows * 8 + 1) / 3);
  const int per_col = std::max(1, std::min((four_thirds + m.cols / 2) / m.cols, max_cols / m.cols));
  view.cols = std::min(max_cols, m.cols * per_col);
  view.cells.resize(static_cast<std::size_t>(view.cols) * static_cast<std::size_t>(view.rows));
  return view;
}

// The picture, over the monitor's dots: each cell's upper and lower half.
void draw_picture(GraphicsView& view, const RgbImage& monitor) {
  const int sub_rows = view.rows * 2;
  for (int r = 0; r < view.rows; ++r) {
    const auto [top0, top1] = part_of(2 * r, sub_rows, monitor.height);
    const auto [bottom0, bottom1] = part_of(2 * r + 1, sub_rows, monitor.height);
    for (int c = 0; c < view.cols; ++c) {
      const auto [x0, x1] = part_of(c, view.cols, monitor.width);
      ViewCell& cell = view.cells[static_cast<std::size_t>(r * view.cols + c)];
      cell.fg = area_colour(monitor, x0, x1, top0, top1);
      cell.bg = area_colour(monitor, x0, x1, bottom0, bottom1);
      if (cell.fg == cell.bg) cell.ch = U' ';
    }
  }
}

// The library's characters as the monitor shows them, text cell by text cell (none where the
// library wrote nothing).
std::vector<ShownText> library_text(const machine::Vga& vga, const RgbImage& monitor) {
  const machine::VideoModeInfo& m = vga.mode();
  const auto [hdup, vdup] = duplication(monitor, m);
  const auto& text = vga.text_cells();
  std::vector<ShownText> shown(text.size());
  for (int tr = 0; tr < m.rows; ++tr) {
    for (int tc = 0; tc < m.cols; ++tc) {
      const std::size_t i = static_cast<std::size_t>(tr * m.cols + tc);
      const machine::TextCell t = text[i];
      if (t.ch == 0) continue;
      const int x0 = tc * m.cell_width, y0 = tr * m.cell_height;
      shown[i] = measure(monitor, x0, y0, m.cell_width, m.cell_height, hdup, vdup, [&](int dx, int dy) {
        return dx < 8 && (machine::font_row(m.cell_height, t.ch, dy) & (0x80 >> dx)) != 0;
      });
      const char32_t u = machine::cp437_to_unicode(t.ch);
      shown[i].ch = u == 0 ? U' ' : u;
    }
  }
  return shown;
}

// The characters that stand out on the monitor, over the picture. Each view cell shows the text
// cell under its centre: the character in the first view cell of that text cell's area, blanks
// in its colour behind the character in the rest of it.
void draw_text(GraphicsView& view, const std::vector<ShownText>& shown,
               const machine::VideoModeInfo& m) {
  auto centre_row = [&](int r) {
    const auto [y0, y1] = part_of(r, view.rows, m.height);
    return (y0 + y1) / 2 / m.cell_height;
  };
  auto centre_col = [&](int c) {
    const auto [x0, x1] = part_of(c, view.cols, m.width);
    return (x0 + x1) / 2 / m.cell_width;
  };
  for (int r = 0; r < view.rows; ++r) {
    const int tr = centre_row(r);
    const bool first_row = r == 0 || centre_row(r - 1) != tr;
    for (int c = 0; c < view.cols; ++c) {
      const int tc = centre_col(c);
      const ShownText& t = shown[static_cast<std::size_t>(tr * m.cols + tc)];
      if (!t.stands) continue;
      const bool first = first_row && (c == 0 || centre_col(c - 1) != tc);
      view.cells[static_cast<std::size_t>(r * view.cols + c)] = {first ? t.ch : U' ', t.fg, t.bg, false};
    }
  }
}

// A graphics mode: the picture scaled to the area, and the library's characters over it.
GraphicsView graphics_mode_view(const machine::Vga& vga, const RgbImage& monitor, int max_cols,
                                int max_rows) {
  GraphicsView view = empty_graphics_view(vga.mode(), max_cols, max_rows);
  draw_picture(view, monitor);
  draw_text(view, library_text(vga, monitor), vga.mode());
  return view;
}

}  // namespace

GraphicsView screen_view(const machine::Pc& pc, const RgbImage& monitor, int max_cols,
                         int max_rows) {
  if (monitor.width == 0 || monitor.height == 0) return {};
  return pc.vga().graphics() ? graphics_mode_view(pc.vga(), monitor, max_cols, max_rows)
                             : text_view(pc, monitor);
}

}  // namespace korax::host
