#include "host/operator/source_match.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/operator/picture.h"

namespace korax::op {

namespace {

// How far a block's colour may lie from the fit's and still be the source's picture (summed over
// red, green and blue): the card's colour groups and a moving picture's step between the frame
// sampled and the frame compared blur edges by about this much; another picture lies further.
constexpr double kNear = 54;
// How far (in lines) a graphics mode's picture is looked for above or below its place.
constexpr int kMostDown = 32;
// A block has colour where its colour differences reach this far from grey (a dark picture's
// colours are faint in numbers, yet plain on the screen).
constexpr double kColoured = 4;

struct Block {
  double y = 0, a = 0, b = 0;  // the source's, averaged
  double r = 0, g = 0, bl = 0; // the screen's
};

// Solves the 4 × 4 system m·x = v (m symmetric, a little ridge added against a flat source).
std::array<double, 4> solve(std::array<std::array<double, 4>, 4> m, std::array<double, 4> v) {
  double trace = 0;
  for (int i = 0; i < 4; ++i) trace += m[i][i];
  for (int i = 0; i < 4; ++i) m[i][i] += 1e-6 * trace + 1e-9;
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::abs(m[r][c]) > std::abs(m[p][c])) p = r;
    std::swap(m[c], m[p]);
    std::swap(v[c], v[p]);
    if (std::abs(m[c][c]) < 1e-12) continue;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
      v[r] -= f * v[c];
    }
  }
  std::array<double, 4> x{};
  for (int i = 0; i < 4; ++i) x[i] = std::abs(m[i][i]) < 1e-12 ? 0.0 : v[i] / m[i][i];
  return x;
}

// The fit of each channel to (Y, a, b, 1) over the blocks `use` picks.
struct Fit {
  std::array<std::array<double, 4>, 3> w{};
  std::array<double, 3> predict(const Block& b) const {
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) out[c] = w[c][0] * b.y + w[c][1] * b.a + w[c][2] * b.b + w[c][3];
    return out;
  }
};

template <class Use>
Fit fit(const std::vector<Block>& blocks, Use use) {
  std::array<std::array<double, 4>, 4> m{};
  std::array<std::array<double, 4>, 3> v{};
  for (const Block& b : blocks) {
    if (!use(b)) continue;
    const double f[4] = {b.y, b.a, b.b, 1.0}, t[3] = {b.r, b.g, b.bl};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) m[i][j] += f[i] * f[j];
      for (int c = 0; c < 3; ++c) v[c][i] += f[i] * t[c];
    }
  }
  Fit out;
  for (int c = 0; c < 3; ++c) out.w[c] = solve(m, v[c]);
  return out;
}

SourceMatch match_at(const machine::RgbImage& screen, const std::vector<std::vector<machine::Ycc>>& lines,
                     double k, int x0, int x1, int y0, int y1, const std::vector<bool>* skip,
                     const Placement& at) {
  SourceMatch out;
  out.across = (x1 - x0) / kMatchBlock;
  const int down = (y1 - y0) / kMatchBlock;
  std::vector<Block> blocks;
  std::vector<int> where;  // each block's index in the grid
  for (int by = 0; by < down; ++by)
    for (int bx = 0; bx < out.across; ++bx) {
      const int index = by * out.across + bx;
      if (skip != nullptr && static_cast<std::size_t>(index) < skip->size() && (*skip)[static_cast<std::size_t>(index)])
        continue;
      Block b;
      int n = 0, dots = 0;
      // Every other dot of every other row: a block's colour as well, in a quarter of the time.
      for (int y = y0 + by * kMatchBlock; y < y0 + (by + 1) * kMatchBlock; y += 2)
        for (int x = x0 + bx * kMatchBlock; x < x0 + (bx + 1) * kMatchBlock; x += 2) {
          ++dots;
          const int sy = static_cast<int>(std::floor(at.line + at.step * y / at.zoom));
          const int sx = static_cast<int>(std::floor(at.column + at.step * x * k / at.zoom));
          if (sy < 0 || sx < 0 || sy >= static_cast<int>(lines.size()) ||
              sx >= machine::SourceFrame::kWidth || lines[static_cast<std::size_t>(sy)].empty())
            continue;
          const machine::Ycc s = lines[static_cast<std::size_t>(sy)][static_cast<std::size_t>(sx)];
          const machine::Rgb c = screen.at(x, y);
          b.y += s.y, b.a += s.a, b.b += s.b, b.r += c.r, b.g += c.g, b.bl += c.b;
          ++n;
        }
      if (n * 2 < dots || n == 0) continue;  // the source has little of its picture here
      b.y /= n, b.a /= n, b.b /= n, b.r /= n, b.g /= n, b.bl /= n;
      blocks.push_back(b);
      where.push_back(index);
    }
  out.match.assign(static_cast<std::size_t>(out.across * down), false);
  out.compared.assign(out.match.size(), false);
  for (const int i : where) out.compared[static_cast<std::size_t>(i)] = true;
  out.blocks = static_cast<int>(blocks.size());
  if (blocks.empty()) return out;

  double sum = 0, sum2 = 0;
  for (const Block& b : blocks) sum += b.y, sum2 += b.y * b.y;
  const double mean = sum / blocks.size();
  out.structured = std::sqrt(std::max(0.0, sum2 / blocks.size() - mean * mean)) >= 2.0;

  // Fit, then fit again without the blocks the card clips (its brightest and darkest), and then
  // twice more on the blocks the fit explains best (a patch of something else, a still image or
  // the parrot, is left out of the card's colour: least trimmed squares).
  Fit f = fit(blocks, [](const Block&) { return true; });
  const auto unclipped = [&f](const Block& b) {
    for (const double v : f.predict(b))
      if (v < 6 || v > 249) return false;
    return true;
  };
  const auto off_fit = [&f](const Block& b) {
    const auto p = f.predict(b);
    return std::abs(std::clamp(p[0], 0.0, 255.0) - b.r) + std::abs(std::clamp(p[1], 0.0, 255.0) - b.g) +
           std::abs(std::clamp(p[2], 0.0, 255.0) - b.bl);
  };

  const auto refit = [&](auto use) {
    if (std::count_if(blocks.begin(), blocks.end(), use) >= 16) f = fit(blocks, use);
  };
  refit(unclipped);
  std::vector<double> offs;
  for (const Block& b : blocks) offs.push_back(off_fit(b));
  std::nth_element(offs.begin(), offs.begin() + static_cast<std::ptrdiff_t>(offs.size() / 2), offs.end());
  const double median = std::max(offs[offs.size() / 2], kNear);
  // (Each fit picks its blocks by the fit before it: the new one is assigned once it is made.)
  refit([&](const Block& b) { return unclipped(b) && off_fit(b) <= median; });
  refit([&](const Block& b) { return unclipped(b) && off_fit(b) <= 2 * kNear; });
  out.luma_gain = (f.w[0][0] + f.w[1][0] + f.w[2][0]) / 3;

  int shown = 0, coloured = 0, kept_colour = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const double off = off_fit(b);
    out.off += off / static_cast<double>(blocks.size());
    const double hi = std::max({b.r, b.g, b.bl}), lo = std::min({b.r, b.g, b.bl});
    out.unclipped += (lo < 250 && hi > 5 ? 1.0 : 0.0) / static_cast<double>(blocks.size());
    const bool near = off <= kNear;
    shown += near;
    out.match[static_cast<std::size_t>(where[i])] = near;
    if (std::hypot(b.a, b.b) >= kColoured) {
      ++coloured;
      const machine::Rgb c{static_cast<std::uint8_t>(b.r), static_cast<std::uint8_t>(b.g),
                           static_cast<std::uint8_t>(b.bl)};
      kept_colour += saturation(c) >= 0.2;
    }
  }
  out.shown = static_cast<double>(shown) / static_cast<double>(blocks.size());
  out.source_coloured = static_cast<double>(coloured) / static_cast<double>(blocks.size());
  out.colour_kept = coloured == 0 ? 0.0 : static_cast<double>(kept_colour) / coloured;
  return out;
}

}  // namespace

SourceMatch compare_with_source(const machine::RgbImage& screen, const machine::SourceFrame& frame,
                                int x0, int x1, int y0, int y1, const std::vector<bool>* skip,
                                Placement at) {
  clip(screen.width, screen.height, x0, x1, y0, y1);
  // Only the lines some dot shows.
  std::vector<std::vector<machine::Ycc>> lines(static_cast<std::size_t>(frame.lines()));
  const int margin = screen.width < 720 && at.scale == 0 ? kMostDown + 3 : 0;  // the lines' shift looked for
  for (int y = y0; y < y1; ++y) {
    const int centre = static_cast<int>(std::floor(at.line + at.step * y / at.zoom));
    for (int sy = centre - margin; sy <= centre + margin; ++sy) {
      if (sy < 0 || sy >= frame.lines() || !lines[static_cast<std::size_t>(sy)].empty()) continue;
      lines[static_cast<std::size_t>(sy)].resize(machine::SourceFrame::kWidth);
      frame.line(sy, lines[static_cast<std::size_t>(sy)].data());
    }
  }
  // One pel a dot, the 320-dot modes' 1.05, or 720 pels over 640 dots: whichever fits better.
  if (at.scale > 0) {
    SourceMatch fixed = match_at(screen, lines, at.scale, x0, x1, y0, y1, skip, at);
    fixed.scale = at.scale;
    return fixed;
  }
  SourceMatch best = match_at(screen, lines, 1.0, x0, x1, y0, y1, skip, at);
  if (screen.width < 720) {
    // The graphics modes place the picture as they set the card: the columns' shift and scale
    // first, then the lines' shift at those.
    const auto try_shift = [&](double k, int shift) {
      Placement moved = at;
      moved.column += shift;
      SourceMatch wide = match_at(screen, lines, k, x0, x1, y0, y1, skip, moved);
      wide.shift = shift;
      wide.scale = k;
      if (wide.better_than(best)) best = std::move(wide);
    };
    for (const double k : {1.0, 672.0 / 640.0, 720.0 / 640.0})
      for (int shift = -32; shift <= 32; shift += 8)
        if (k != 1.0 || shift != 0) try_shift(k, shift);
    const int coarse_shift = best.shift;
    for (const int shift : {coarse_shift - 4, coarse_shift + 4}) try_shift(best.scale, shift);
    const auto try_down = [&](int down) {
      Placement moved = at;
      moved.column += best.shift;
      moved.line += down;
      SourceMatch m = match_at(screen, lines, best.scale, x0, x1, y0, y1, skip, moved);
      m.shift = best.shift, m.scale = best.scale, m.down = down;
      if (m.better_than(best)) best = std::move(m);
    };
    for (int down = -kMostDown; down <= kMostDown; down += 8)
      if (down != 0) try_down(down);
    const int coarse = best.down;
    for (const int down : {coarse - 4, coarse - 2, coarse + 2, coarse + 4}) try_down(down);
  }
  return best;
}

}  // namespace korax::op
