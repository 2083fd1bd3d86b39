#include "host/launcher/graphics_view.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <tuple>

#include "machine/pc.h"

namespace korax::host {
namespace {

using machine::Rgb;

int distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

template <std::size_t N>
int nearest(Rgb c, const std::array<Rgb, N>& colours, std::size_t count) {
  int best = 0;
  for (std::size_t i = 1; i < count; ++i)
    if (distance(c, colours[i]) < distance(c, colours[static_cast<std::size_t>(best)])) best = static_cast<int>(i);
  return best;
}

// The colour of the pixels in [x0, x1) × [y0, y1): the commonest colour other than 0, the
// library's background, when there is one, so that thin lines and text survive the scaling.
std::uint8_t sample(const machine::Vga& vga, int x0, int x1, int y0, int y1,
                    std::array<std::uint16_t, 256>& counts) {
  int best = -1;
  std::vector<std::uint8_t> seen;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t p = vga.pixel(x, y);
      if (p == 0) continue;
      if (counts[p]++ == 0) seen.push_back(p);
      if (best < 0 || counts[p] > counts[static_cast<std::size_t>(best)]) best = p;
    }
  }
  for (const std::uint8_t p : seen) counts[p] = 0;
  return best < 0 ? 0 : static_cast<std::uint8_t>(best);
}

}  // namespace

int nearest_of_16(Rgb c) { return nearest(c, machine::ega_colours(), 16); }
int nearest_of_8(Rgb c) { return nearest(c, machine::ega_colours(), 8); }

int nearest_of_256(Rgb c) {
  static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(v - kLevels[static_cast<std::size_t>(i)]) < std::abs(v - kLevels[static_cast<std::size_t>(best)])) best = i;
    return best;
  };
  const int r = level(c.r), g = level(c.g), b = level(c.b);
  const Rgb cube{static_cast<std::uint8_t>(kLevels[static_cast<std::size_t>(r)]),
                 static_cast<std::uint8_t>(kLevels[static_cast<std::size_t>(g)]),
                 static_cast<std::uint8_t>(kLevels[static_cast<std::size_t>(b)])};
  const int grey_step = std::clamp(((c.r + c.g + c.b) / 3 - 8 + 5) / 10, 0, 23);
  const auto grey_value = static_cast<std::uint8_t>(8 + 10 * grey_step);
  const Rgb grey{grey_value, grey_value, grey_value};
  return distance(c, grey) < distance(c, cube) ? 232 + grey_step : 16 + 36 * r + 6 * g + b;
}

namespace {

// The view, with each half cell's colour from `colour_of(x0, x1, y0, y1)` over that area of the
// mode's pixels.
template <class ColourOf>
GraphicsView make_view(const machine::Vga& vga, int max_cols, int max_rows, ColourOf colour_of) {
  const machine::VideoModeInfo& m = vga.mode();
  GraphicsView view;
  max_rows = std::max(max_rows, 1);
  max_cols = std::max(max_cols, 1);
  view.rows = max_rows >= m.rows ? m.rows * (max_rows / m.rows) : max_rows;
  const int four_thirds = std::max(m.cols, (view.rows * 8 + 1) / 3);
  const int per_col = std::max(1, std::min((four_thirds + m.cols / 2) / m.cols, max_cols / m.cols));
  view.cols = std::min(max_cols, m.cols * per_col);
  view.cells.resize(static_cast<std::size_t>(view.cols) * static_cast<std::size_t>(view.rows));

  const auto& palette = vga.palette();
  const int sub_rows = view.rows * 2;
  auto span = [](int i, int n, int size) {
    const int lo = i * size / n;
    return std::pair{lo, std::max(lo + 1, (i + 1) * size / n)};
  };
  for (int r = 0; r < view.rows; ++r) {
    const auto [top0, top1] = span(2 * r, sub_rows, m.height);
    const auto [bottom0, bottom1] = span(2 * r + 1, sub_rows, m.height);
    for (int c = 0; c < view.cols; ++c) {
      const auto [x0, x1] = span(c, view.cols, m.width);
      ViewCell& cell = view.cells[static_cast<std::size_t>(r * view.cols + c)];
      cell.fg = colour_of(x0, x1, top0, top1);
      cell.bg = colour_of(x0, x1, bottom0, bottom1);
    }
  }

  // The library's characters over the picture, where every text cell that a view cell covers
  // still holds a character: in each view cell the character of the text cell under its centre,
  // written in the first view cell of that text cell's area and blank in the rest of it.
  const auto& text = vga.text_cells();
  const int cell_w = m.cell_width, cell_h = m.cell_height;
  auto text_row = [&](int r) {
    const auto [y0, y1] = span(r, view.rows, m.height);
    return std::tuple{y0 / cell_h, (y1 - 1) / cell_h, (y0 + y1) / 2 / cell_h};
  };
  auto text_col = [&](int c) {
    const auto [x0, x1] = span(c, view.cols, m.width);
    return std::tuple{x0 / cell_w, (x1 - 1) / cell_w, (x0 + x1) / 2 / cell_w};
  };
  auto written = [&](int tr, int tc) {
    return text[static_cast<std::size_t>(tr * m.cols + tc)];
  };
  for (int r = 0; r < view.rows; ++r) {
    const auto [tr_lo, tr_hi, tr] = text_row(r);
    const bool first_row = r == 0 || std::get<2>(text_row(r - 1)) != tr;
    for (int c = 0; c < view.cols; ++c) {
      const auto [tc_lo, tc_hi, tc] = text_col(c);
      bool standing = true;
      for (int y = tr_lo; y <= tr_hi && standing; ++y)
        for (int x = tc_lo; x <= tc_hi && standing; ++x) standing = written(y, x).ch != 0;
      if (!standing) continue;
      const bool first = first_row && (c == 0 || std::get<2>(text_col(c - 1)) != tc);
      const machine::TextCell t = written(tr, tc);
      const char32_t u = first ? machine::cp437_to_unicode(t.ch) : U' ';
      ViewCell& cell = view.cells[static_cast<std::size_t>(r * view.cols + c)];
      cell.ch = u == 0 ? U' ' : u;
      cell.fg = palette[t.colour];
      cell.bg = palette[0];
    }
  }
  return view;
}

}  // namespace

GraphicsView graphics_view(const machine::Vga& vga, int max_cols, int max_rows) {
  std::array<std::uint16_t, 256> counts{};
  return make_view(vga, max_cols, max_rows, [&](int x0, int x1, int y0, int y1) {
    return vga.palette()[sample(vga, x0, x1, y0, y1, counts)];
  });
}

GraphicsView graphics_view(const machine::Vga& vga, const machine::RgbImage& monitor, int max_cols,
                           int max_rows) {
  const machine::VideoModeInfo& m = vga.mode();
  const int hdup = std::max(1, monitor.width / m.width), vdup = std::max(1, monitor.height / m.height);
  const auto& palette = vga.palette();
  std::array<std::uint16_t, 256> counts{};
  return make_view(vga, max_cols, max_rows, [&](int x0, int x1, int y0, int y1) {
    // The VGA's own lines and text where they show; else what the monitor shows there.
    int best = -1;
    std::vector<std::uint8_t> seen;
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb shown = monitor.at(x * hdup, y * vdup);
        r += shown.r, g += shown.g, b += shown.b, ++n;
        const std::uint8_t p = vga.pixel(x, y);
        if (p == 0 || !(palette[p] == shown)) continue;
        if (counts[p]++ == 0) seen.push_back(p);
        if (best < 0 || counts[p] > counts[static_cast<std::size_t>(best)]) best = p;
      }
    }
    for (const std::uint8_t p : seen) counts[p] = 0;
    if (best >= 0) return palette[static_cast<std::size_t>(best)];
    return n == 0 ? Rgb{} : Rgb{static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
                                static_cast<std::uint8_t>(b / n)};
  });
}

std::vector<VideoCell> text_video_cells(const machine::Vga& vga, const machine::RgbImage& monitor) {
  const machine::VgaPicture picture = vga.picture();
  const machine::VideoModeInfo& m = vga.mode();
  std::vector<VideoCell> cells(static_cast<std::size_t>(m.rows) * static_cast<std::size_t>(m.cols));
  if (monitor.width == 0 || m.graphics()) return cells;
  const int hdup = std::max(1, monitor.width / m.width), vdup = std::max(1, monitor.height / m.height);
  for (int row = 0; row < m.rows; ++row) {
    for (int col = 0; col < m.cols; ++col) {
      // A cell whose pixels all have one colour number holds no visible character.
      const int x0 = col * m.cell_width, y0 = row * m.cell_height;
      const std::uint8_t first = picture.at(x0, y0);
      bool blank = true, video = false;
      long sum[2][3] = {};
      long count[2] = {};
      for (int y = y0; y < y0 + m.cell_height; ++y) {
        for (int x = x0; x < x0 + m.cell_width; ++x) {
          const std::uint8_t p = picture.at(x, y);
          blank = blank && p == first;
          const Rgb shown = monitor.at(x * hdup, y * vdup);
          video = video || !(shown == picture.palette[p]);
          const int half = y - y0 < m.cell_height / 2 ? 0 : 1;
          sum[half][0] += shown.r, sum[half][1] += shown.g, sum[half][2] += shown.b, ++count[half];
        }
      }
      if (!blank || !video) continue;
      const auto avg = [&](int h) {
        return Rgb{static_cast<std::uint8_t>(sum[h][0] / count[h]),
                   static_cast<std::uint8_t>(sum[h][1] / count[h]),
                   static_cast<std::uint8_t>(sum[h][2] / count[h])};
      };
      cells[static_cast<std::size_t>(row * m.cols + col)] = {true, avg(0), avg(1)};
    }
  }
  return cells;
}

}  // namespace korax::host
