// The rules of test 9: the black area carrying the message in live video, on the grid's lines.

#include "host/operator/rules.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/operator/measures.h"
#include "host/operator/screen_map.h"

namespace korax::op {
namespace {

using machine::Rgb;
using machine::RgbImage;
namespace live = screen::live;

// ---- Test 9 ----------------------------------------------------------------------------------

// How far the black area's edges may lie from the grid's lines and still be on them. Decided from
// the healthy card: the larger area's edges lie up to 3 dots inside its lines (video shows in
// those dots), a display that ignores the expansion puts them tens of dots off.
constexpr int kEdgeDots = 6;
// The share of the area inside the lines, less the edges' own allowance, that must be black or
// the message's letters. Healthy: 1.000 (the edges' video slivers left to the edge rule); a
// patch of video there of 1 % of the area (some 30 × 30 dots) is plain to see.
constexpr double kInsideBlack = 0.99;

using Lines = std::vector<std::pair<int, int>>;

// The black area below the title row: the box around its dots. The area is wider than a dot: a
// dot counts where it and the two right of it are black (a card's black dot beside a line of the
// grid is not the area).
Box black_area(Seen& s) {
  const RgbImage& m = s.first;
  const auto black_dot = [&](int x, int y) { return x < m.width && m.at(x, y) == Rgb{0, 0, 0}; };
  const auto dark = [&](int x, int y) {
    return black_dot(x, y) && black_dot(x + 1, y) && black_dot(x + 2, y);
  };
  Box area = box_where(m, 0, m.width, live::kTop, live::kBottom, dark);
  if (!area.empty()) area.right = std::min(area.right + 2, m.width - 1);
  if (!area.empty()) s.regions.push_back(region(area, "the black area"));
  return area;
}

// Knowing the source: the live video left and right of the grid (`left`, `right`) is its
// picture where it should be (moving or still, bright or dark); a still source's picture counts
// as live (`moving`). The card's colour is learnt from the whole picture around the black area,
// then the blocks left and right of the grid are counted. Nothing changes where no source with a
// picture is known.
void source_beside_grid(Seen& s, const Lines& v, const Lines& h, double& left, double& right,
                        double& moving) {
  const RgbImage& m = s.first;
  const int bw = m.width / kMatchBlock, bh = (live::kSidesBottom - live::kTop) / kMatchBlock;
  std::vector<bool> skip(static_cast<std::size_t>(bw * bh), false);
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const int x = bx * kMatchBlock, y = live::kTop + by * kMatchBlock;
      skip[static_cast<std::size_t>(by * bw + bx)] = x + kMatchBlock > v[0].first &&
                                                      x <= v[1].second && y + kMatchBlock > h[0].first &&
                                                      y <= h[1].second;
    }
  // The second area's screen shows the display enlarged by 17/16 about its corner.
  Placement at;
  if (has(s.text, "located in a larger black")) at.zoom = 17.0 / 16.0;
  const auto seen = source_seen(s, 0, bw * kMatchBlock, live::kTop, live::kSidesBottom, &skip, at);
  if (!seen || !seen->match.structured) return;
  const SourceMatch& k = seen->match;
  const auto part = [&](int from, int to) {
    int n = 0, yes = 0;
    for (std::size_t i = 0; i < k.match.size(); ++i) {
      const int x = static_cast<int>(i) % k.across * kMatchBlock;
      if (!k.compared[i] || x < from || x + kMatchBlock > to) continue;
      ++n, yes += k.match[i];
    }
    return n == 0 ? 0.0 : static_cast<double>(yes) / n;
  };
  left = part(0, v[0].first), right = part(v[1].second + 1, m.width);
  if (!seen->moving) moving = 1.0;  // a still source's picture is live, and still
  s.note += format("; V%d's picture left %.2f right %.2f of the blocks", seen->input + 1, left,
                   right);
}

// The black area carrying the message in live video, its edges on the grid's lines.
bool black_rectangle_fits_grid(Seen& s) {
  const RgbImage& m = s.first;
  const auto v = grid_lines(m, true, live::kGridBottom);
  const auto h = grid_lines(m, false, live::kGridBottom);
  if (v.size() != 2 || h.size() != 2) {
    s.note = format("%zu vertical and %zu horizontal grid lines", v.size(), h.size());
    return false;
  }
  const Box area = black_area(s);
  const int x0 = v[0].second + 1, x1 = v[1].first, y0 = h[0].second + 1, y1 = h[1].first;
  // Inside, nothing of the video: black, and the message's letters in the VGA's own colours
  // (each channel one of its four levels, whatever colours the VGA shows). The dots within the
  // edges' allowance of a line are the edge rule's to judge.
  const double inside =
      share(m, x0 + kEdgeDots, x1 - kEdgeDots, y0 + kEdgeDots, y1 - kEdgeDots, vga_colour);
  const int edge = std::max({std::abs(area.left - x0), std::abs(area.right - (x1 - 1)),
                             std::abs(area.top - y0), std::abs(area.bottom - (y1 - 1))});
  double left = share(m, 0, v[0].first, live::kTop, live::kSidesBottom, video);
  double right = share(m, v[1].second + 1, m.width, live::kTop, live::kSidesBottom, video);
  double moving = changed(s.first, s.later, 0, v[0].first, live::kTop, live::kSidesBottom);
  const std::string where =
      area.empty() ? std::string("no black area")
                   : format("black area %d..%d x %d..%d, edges within %d dots of the grid",
                            area.left, area.right, area.top, area.bottom, edge);
  s.note = where + format("; inside black %.3f; video left %.2f right %.2f, changed %.2f", inside,
                          left, right, moving);
  source_beside_grid(s, v, h, left, right, moving);
  return !area.empty() && inside >= kInsideBlack && edge <= kEdgeDots && left >= 0.8 &&
         right >= 0.8 && moving >= 0.3;
}
}  // namespace

// The measures are the README's table too.
std::span<const Rule> rules_test_9() {
  static const Rule rules[] = {
    {{90, "Does the screen match the description in the above message? (Y/N)",
      "located in a black",
      "the grid's two vertical and two horizontal lines; between them (but for 6 dots beside each) "
      "at least 99 % black or "
      "the message's letters (colours of the VGA's four levels a channel); the black area's "
      "edges within 6 dots of the lines; video over at least 80 % left and right of them, at "
      "least 30 % of it changed after 0.5 s (a source known: its picture on at least 80 % of "
      "the blocks left and right, 91's enlarged by 17/16, changed only if the source moves)"},
     black_rectangle_fits_grid},
    {{91, "Does the screen match the description in the above message? (Y/N)",
      "located in a larger black", "as for 90, with the larger area's grid"},
     black_rectangle_fits_grid},
  };
  return rules;
}

}  // namespace korax::op
