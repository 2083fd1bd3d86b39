#include "host/operator/source_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "host/operator/picture.h"

namespace korax::op {

namespace {

// How far a block's colour may lie from the fit's and still be the source's picture (summed over
// red, green and blue): the card's colour groups and a moving picture's step between the frame
// sampled and the frame compared blur edges by about this much; another picture lies further.
constexpr double kNear = 54;
// How far (in lines) a graphics mode's picture is looked for above or below its place.
constexpr int kMostDown = 32;
// A block of the source has colour where its own colour, as a reference monitor shows the
// luminance and colour differences (red = Y + a, blue = Y + b, green from the luminance), has the
// saturation that counts as colour on the screen: a colour a person sees in the picture they
// plugged in, faint colour differences on a dark picture included, but not the tint of a
// near-grey.
constexpr double kColoured = 0.2;

bool has_colour(double y, double a, double b) {
  const double r = std::clamp(y + a, 0.0, 255.0), bl = std::clamp(y + b, 0.0, 255.0);
  const double g = std::clamp((y - 0.299 * r - 0.114 * bl) / 0.587, 0.0, 255.0);
  const double hi = std::max({r, g, bl}), lo = std::min({r, g, bl});
  return hi > 0 && (hi - lo) / hi >= kColoured;
}

// Every other dot of every other row gives a block's colour as well, in a quarter of the time.
constexpr int kSampleStep = 2;
constexpr int kSamplesAcross = kMatchBlock / kSampleStep;
// While the place is looked for, the blocks of one row in kSearchStride are compared (every
// column, so that no edge across the picture is missed); the place found is then compared block
// by block.
constexpr int kSearchStride = 3;

struct Block {
  double y = 0, a = 0, b = 0;     // the source's, averaged
  double r = 0, g = 0, bl = 0;    // the screen's
  double dy = 0, da = 0, db = 0;  // how far the source's dots there reach from its average
  std::size_t first = 0;          // its dots' source colours in the samples
  int n = 0;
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
  std::array<double, 3> predict(double y, double a, double b) const {
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) out[c] = w[c][0] * y + w[c][1] * a + w[c][2] * b + w[c][3];
    return out;
  }
  std::array<double, 3> predict(const Block& b) const { return predict(b.y, b.a, b.b); }
  // How far the prediction can move within a block: from its average to its furthest dot.
  double reach(const Block& b, int c) const {
    return std::abs(w[c][0]) * b.dy + std::abs(w[c][1]) * b.da + std::abs(w[c][2]) * b.db;
  }
};

// The fit over the blocks `use(i)` picks, in order.
template <class Use>
Fit fit(const std::vector<Block>& blocks, Use use) {
  std::array<std::array<double, 4>, 4> m{};
  std::array<std::array<double, 4>, 3> v{};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!use(i)) continue;
    const Block& b = blocks[i];
    const double f[4] = {b.y, b.a, b.b, 1.0}, t[3] = {b.r, b.g, b.bl};
    for (int i = 0; i < 4; ++i) {
      for (int j = i; j < 4; ++j) m[i][j] += f[i] * f[j];
      for (int c = 0; c < 3; ++c) v[c][i] += f[i] * t[c];
    }
  }
  // The lower half as the upper (each product is the same either way round).
  for (int i = 1; i < 4; ++i)
    for (int j = 0; j < i; ++j) m[i][j] = m[j][i];
  Fit out;
  for (int c = 0; c < 3; ++c) out.w[c] = solve(m, v[c]);
  return out;
}

// Where each sampled dot of the compared area finds its source pixel: the source's column of
// each sampled column (-1: none), the source's line of each sampled row (null: none).
struct Grid {
  std::vector<int> column;
  std::vector<const machine::Ycc*> row;
};

void grid_of(Grid& g, SourceLines& source, const Placement& at, double k, int x0, int x1, int y0, int y1) {
  g.column.clear();
  g.row.clear();
  for (int x = x0; x < x1; x += kSampleStep) {
    const int sx = static_cast<int>(std::floor(at.column + at.step * x * k / at.zoom));
    g.column.push_back(sx >= 0 && sx < machine::SourceFrame::kWidth ? sx : -1);
  }
  for (int y = y0; y < y1; y += kSampleStep) {
    const int sy = static_cast<int>(std::floor(at.line + at.step * y / (at.zoom * at.tall)));
    g.row.push_back(source.line(sy));
  }
}

// What one comparison works with, kept from one to the next: a search for a graphics screen's
// place compares hundreds of times a look.
struct Scratch {
  Grid grid;
  std::vector<Block> blocks;
  std::vector<machine::Ycc> samples;
  std::vector<int> where;  // each block's index in the grid
  std::vector<double> off;
  std::vector<std::uint8_t> clear;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Compares the blocks of [x0, x1) × [y0, y1) (of one row in `stride`, the columns of blocks from
// `from_block` to before `to_block`, one in `column_stride`) with the source's pixels the grid
// gives them.
SourceMatch match_at(const machine::RgbImage& screen, const Grid& grid, int x0, int x1, int y0, int y1,
                     const std::vector<bool>* skip, int stride, int from_block = 0, int to_block = 1 << 20,
                     int column_stride = 1) {
  SourceMatch out;
  out.across = (x1 - x0) / kMatchBlock;
  const int down = (y1 - y0) / kMatchBlock;
  Scratch& scratch_space = scratch();
  std::vector<Block>& blocks = scratch_space.blocks;
  std::vector<machine::Ycc>& samples = scratch_space.samples;
  std::vector<int>& where = scratch_space.where;
  blocks.clear(), samples.clear(), where.clear();
  for (int by = 0; by < down; by += stride)
    for (int bx = std::max(0, from_block); bx < std::min(out.across, to_block); bx += column_stride) {
      const int index = by * out.across + bx;
      if (skip != nullptr && static_cast<std::size_t>(index) < skip->size() && (*skip)[static_cast<std::size_t>(index)])
        continue;
      Block b;
      b.first = samples.size();
      // Sums of a few whole numbers: exact in integers, and the same in doubles after.
      int sy = 0, sa = 0, sb = 0, sr = 0, sg = 0, sbl = 0;
      for (int j = 0; j < kSamplesAcross; ++j) {
        const machine::Ycc* line = grid.row[static_cast<std::size_t>(by * kSamplesAcross + j)];
        if (line == nullptr) continue;
        const std::uint8_t* dot = &screen.rgb[(static_cast<std::size_t>(y0 + by * kMatchBlock + j * kSampleStep) *
                                                   static_cast<std::size_t>(screen.width) +
                                               static_cast<std::size_t>(x0 + bx * kMatchBlock)) *
                                              3];
        for (int i = 0; i < kSamplesAcross; ++i, dot += 3 * kSampleStep) {
          const int sx = grid.column[static_cast<std::size_t>(bx * kSamplesAcross + i)];
          if (sx < 0) continue;
          const machine::Ycc s = line[sx];
          samples.push_back(s);
          sy += s.y, sa += s.a, sb += s.b, sr += dot[0], sg += dot[1], sbl += dot[2];
          ++b.n;
        }
      }
      b.y = sy, b.a = sa, b.b = sb, b.r = sr, b.g = sg, b.bl = sbl;
      // The source has little of its picture here.
      if (b.n * 2 < kSamplesAcross * kSamplesAcross || b.n == 0) {
        samples.resize(b.first);
        continue;
      }
      b.y /= b.n, b.a /= b.n, b.b /= b.n, b.r /= b.n, b.g /= b.n, b.bl /= b.n;
      for (std::size_t i = b.first; i < samples.size(); ++i) {
        b.dy = std::max(b.dy, std::abs(samples[i].y - b.y));
        b.da = std::max(b.da, std::abs(samples[i].a - b.a));
        b.db = std::max(b.db, std::abs(samples[i].b - b.b));
      }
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

  // The block's colour as the fit shows it: where it clips none of the block's dots, the
  // prediction of its average; else each dot's prediction, clipped, averaged.
  Fit f = fit(blocks, [](std::size_t) { return true; });
  const auto shown_as = [&f, &samples](const Block& b) {
    auto p = f.predict(b);
    bool clips = false;
    for (int c = 0; c < 3; ++c) {
      const double reach = f.reach(b, c);
      clips = clips || p[static_cast<std::size_t>(c)] - reach < 0 || p[static_cast<std::size_t>(c)] + reach > 255;
    }
    if (!clips) return p;
    p = {0, 0, 0};
    for (std::size_t i = b.first; i < b.first + static_cast<std::size_t>(b.n); ++i) {
      const auto q = f.predict(samples[i].y, samples[i].a, samples[i].b);
      for (std::size_t c = 0; c < 3; ++c) p[c] += std::clamp(q[c], 0.0, 255.0);
    }
    for (double& v : p) v /= b.n;
    return p;
  };
  // Each block under the fit in force: how far it lies from it, and whether the fit clips it.
  std::vector<double>& off = scratch_space.off;
  std::vector<std::uint8_t>& clear = scratch_space.clear;
  off.assign(blocks.size(), 0.0);
  clear.assign(blocks.size(), 0);
  const auto judge = [&] {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const Block& b = blocks[i];
      const auto p = f.predict(b), q = shown_as(b);
      off[i] = std::abs(q[0] - b.r) + std::abs(q[1] - b.g) + std::abs(q[2] - b.bl);
      clear[i] = 1;
      for (std::size_t c = 0; c < 3; ++c)
        if (q[c] < 6 || q[c] > 249 || std::abs(q[c] - p[c]) > 3) clear[i] = 0;
    }
  };
  // Refits on the blocks `use(i)` picks, if there are enough of them, and judges the blocks again.
  const auto refit = [&](auto use) {
    std::size_t picked = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) picked += use(i) ? 1 : 0;
    if (picked >= 16) {
      f = fit(blocks, use);
      judge();
    }
  };
  // Fit, then fit again without the blocks the card clips (shown at its brightest or darkest, or
  // their average changed by the clipping of some of their dots), and then twice more on the
  // blocks the fit explains best (a patch of something else, a still image or the parrot, is left
  // out of the card's colour: least trimmed squares).
  judge();
  refit([&](std::size_t i) { return clear[i] != 0; });
  std::vector<double> offs = off;
  std::nth_element(offs.begin(), offs.begin() + static_cast<std::ptrdiff_t>(offs.size() / 2), offs.end());
  const double median = std::max(offs[offs.size() / 2], kNear);
  refit([&](std::size_t i) { return clear[i] != 0 && off[i] <= median; });
  refit([&](std::size_t i) { return clear[i] != 0 && off[i] <= 2 * kNear; });
  out.luma_gain = (f.w[0][0] + f.w[1][0] + f.w[2][0]) / 3;

  int shown = 0, coloured = 0, kept_colour = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    out.off += off[i] / static_cast<double>(blocks.size());
    const double hi = std::max({b.r, b.g, b.bl}), lo = std::min({b.r, b.g, b.bl});
    out.unclipped += (lo < 250 && hi > 5 ? 1.0 : 0.0) / static_cast<double>(blocks.size());
    const bool near = off[i] <= kNear;
    shown += near;
    out.match[static_cast<std::size_t>(where[i])] = near;
    if (has_colour(b.y, b.a, b.b)) {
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

// Where a graphics mode's picture may lie, relative to the placement given.
struct Where {
  double shift = 0;  // columns
  double scale = 1;  // pels a dot
  int down = 0;      // lines
  double tall = 1;   // the lines' heightening
};

}  // namespace

const machine::Ycc* SourceLines::line(int y) {
  if (y < 0 || y >= frame_.lines()) return nullptr;
  if (lines_.empty()) lines_.resize(static_cast<std::size_t>(frame_.lines()));
  std::vector<machine::Ycc>& l = lines_[static_cast<std::size_t>(y)];
  if (l.empty()) {
    l.resize(machine::SourceFrame::kWidth);
    frame_.line(y, l.data());
  }
  return l.data();
}

SourceMatch compare_with_source(const machine::RgbImage& screen, const machine::SourceFrame& frame,
                                int x0, int x1, int y0, int y1, const std::vector<bool>* skip,
                                Placement at) {
  SourceLines source(frame);
  return compare_with_source(screen, source, x0, x1, y0, y1, skip, at);
}

SourceMatch compare_with_source(const machine::RgbImage& screen, SourceLines& source, int x0, int x1,
                                int y0, int y1, const std::vector<bool>* skip, Placement at) {
  clip(screen.width, screen.height, x0, x1, y0, y1);
  const int across = (x1 - x0) / kMatchBlock;
  // `half`: the left half's blocks (0), the right half's (1), or all (-1).
  const auto match = [&](const Where& w, int stride, int half = -1, int column_stride = 1) {
    Placement p = at;
    p.column += w.shift;
    p.line += w.down;
    p.tall *= w.tall;
    Grid& grid = scratch().grid;
    grid_of(grid, source, p, w.scale, x0, x1, y0, y1);
    SourceMatch m = match_at(screen, grid, x0, x1, y0, y1, skip, stride,
                             half == 1 ? across / 2 : 0, half == 0 ? across / 2 : across, column_stride);
    m.shift = w.shift, m.scale = w.scale, m.down = w.down, m.tall = w.tall;
    return m;
  };
  if (at.scale > 0) return match({0, at.scale}, 1);
  // A screen of the full width shows the picture one pel a dot where it should be.
  if (screen.width >= 720) return match({}, 1);

  // The graphics modes place the picture as they set the card: the columns' shift and scale
  // first, then the lines' shift and heightening at those; each step keeps the best so far.
  Where best_at;
  SourceMatch best;
  // The rows compared (one in `rows`) and the columns (one in `columns`) at each step: the best
  // so far is compared again as the next step does.
  int rows = 1, columns = 1;
  const auto compare_by = [&](int r, int c) {
    rows = r, columns = c;
    best = match(best_at, rows, -1, columns);
  };
  const auto consider = [&](const Where& w) {
    SourceMatch m = match(w, rows, -1, columns);
    if (m.better_than(best)) best = std::move(m), best_at = w;
  };
  // One pel a dot, the 320-dot modes' 1.05, or 720 pels over 640 dots, every 8 columns (a place
  // this far off shows on few rows).
  compare_by(2 * kSearchStride, 1);
  for (const double k : {1.0, 672.0 / 640.0, 720.0 / 640.0})
    for (int shift = -32; shift <= 32; shift += 8)
      if (k != 1.0 || shift != 0) consider({static_cast<double>(shift), k});
  // The shift halved step by step; then the scale, and the shift again.
  const auto refine_shift = [&](std::initializer_list<double> steps) {
    for (const double d : steps) {
      const Where around = best_at;
      for (const double sign : {-1.0, 1.0}) consider({around.shift + sign * d, around.scale});
    }
  };
  compare_by(kSearchStride, 1);
  refine_shift({4, 2, 1});
  // The scale from the two halves: each half's own best shift (a half drifts little at a scale a
  // little off) places the picture at the middle of each; the line through the two places gives
  // the scale and the shift.
  const Where coarse = best_at;
  std::array<double, 2> moved{};
  for (const int half : {0, 1}) {
    double& d = moved[static_cast<std::size_t>(half)];
    SourceMatch here = match(coarse, kSearchStride, half);
    for (const double step : {2.0, 1.0, 0.5, 0.25}) {
      const double around = d;
      for (const double sign : {-1.0, 1.0}) {
        SourceMatch m = match({coarse.shift + around + sign * step, coarse.scale}, kSearchStride, half);
        if (m.better_than(here)) here = std::move(m), d = around + sign * step;
      }
    }
  }
  const double left = at.step * (x0 + across / 2 * kMatchBlock / 2.0) / at.zoom;
  const double right = at.step * (x0 + (across / 2 + across) * kMatchBlock / 2.0) / at.zoom;
  const double k = coarse.scale + (moved[1] - moved[0]) / (right - left);
  consider({coarse.shift + moved[0] - left * (k - coarse.scale), k});
  refine_shift({0.5, 0.25});
  // The lines' shift and heightening at the columns found (every other column of blocks is
  // enough for the lines).
  compare_by(kSearchStride, 2);
  const Where placed = best_at;
  for (const double tall : {1.0, 17.0 / 16.0})
    for (int down = -kMostDown; down <= kMostDown; down += 8)
      if (tall != 1.0 || down != 0) consider({placed.shift, placed.scale, down, tall});
  for (const int d : {4, 2, 1}) {
    const Where around = best_at;
    for (const int sign : {-1, 1}) consider({around.shift, around.scale, around.down + sign * d, around.tall});
  }
  return match(best_at, 1);
}

}  // namespace korax::op
