#include "host/operator/source_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "host/operator/picture.h"
#include "host/operator/picture_place.h"

namespace korax::op {

namespace {

// How far a block's colour may lie from the fit's and still be the source's picture (summed over
// red, green and blue): the card's colour groups and a moving picture's step between the frame
// sampled and the frame compared blur edges by about this much; another picture lies further.
constexpr double kNear = 54;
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
// How far (in lines) a graphics mode's picture is looked for above or below its place.
constexpr int kMostDown = 32;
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

// What one comparison works with, kept from one to the next (a look compares several times).
struct Scratch {
  Grid grid;
  std::vector<Block> blocks;
  std::vector<machine::Ycc> samples;
  std::vector<float> seen;  // the screen's luminance at each sample
  std::vector<int> where;  // each block's index in the area's blocks
  std::vector<double> off;
  std::vector<std::uint8_t> clear;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// The area compared: its corner and its blocks across and down; and which of them: the blocks of
// one row in `stride`, of the columns from `from_block` to before `to_block`, one in
// `column_stride` (a search for a graphics screen's place compares a part, then all).
struct Area {
  int x0 = 0, y0 = 0, across = 0, down = 0;
  int stride = 1, from_block = 0, to_block = 1 << 20, column_stride = 1;
};

// Block (bx, by): the source's and the screen's colours averaged over its sampled dots, the
// source's kept in the samples. False where the source has little of its picture there.
bool gather_block(const machine::RgbImage& screen, const Grid& grid, const Area& area, int bx, int by,
                  Block& b, std::vector<machine::Ycc>& samples, std::vector<float>& seen) {
  b.first = samples.size();
  // Sums of a few whole numbers: exact in integers, and the same in doubles after.
  int sy = 0, sa = 0, sb = 0, sr = 0, sg = 0, sbl = 0;
  for (int j = 0; j < kSamplesAcross; ++j) {
    const machine::Ycc* line = grid.row[static_cast<std::size_t>(by * kSamplesAcross + j)];
    if (line == nullptr) continue;
    const std::uint8_t* dot =
        &screen.rgb[(static_cast<std::size_t>(area.y0 + by * kMatchBlock + j * kSampleStep) *
                         static_cast<std::size_t>(screen.width) +
                     static_cast<std::size_t>(area.x0 + bx * kMatchBlock)) * 3];
    for (int i = 0; i < kSamplesAcross; ++i, dot += 3 * kSampleStep) {
      const int sx = grid.column[static_cast<std::size_t>(bx * kSamplesAcross + i)];
      if (sx < 0) continue;
      const machine::Ycc s = line[sx];
      samples.push_back(s);
      seen.push_back(static_cast<float>(0.299 * dot[0] + 0.587 * dot[1] + 0.114 * dot[2]));
      sy += s.y, sa += s.a, sb += s.b, sr += dot[0], sg += dot[1], sbl += dot[2];
      ++b.n;
    }
  }
  if (b.n * 2 < kSamplesAcross * kSamplesAcross || b.n == 0) {
    samples.resize(b.first);
    seen.resize(b.first);
    return false;
  }
  b.y = sy, b.a = sa, b.b = sb, b.r = sr, b.g = sg, b.bl = sbl;
  b.y /= b.n, b.a /= b.n, b.b /= b.n, b.r /= b.n, b.g /= b.n, b.bl /= b.n;
  for (std::size_t i = b.first; i < samples.size(); ++i) {
    b.dy = std::max(b.dy, std::abs(samples[i].y - b.y));
    b.da = std::max(b.da, std::abs(samples[i].a - b.a));
    b.db = std::max(b.db, std::abs(samples[i].b - b.b));
  }
  return true;
}

// Every block of the area but those skipped, gathered into the scratch space; `out` gets the
// area's shape and which blocks were compared.
void gather(const machine::RgbImage& screen, const Grid& grid, const Area& area, const std::vector<bool>* skip,
            Scratch& space, SourceMatch& out) {
  space.blocks.clear(), space.samples.clear(), space.seen.clear(), space.where.clear();
  for (int by = 0; by < area.down; by += area.stride)
    for (int bx = std::max(0, area.from_block); bx < std::min(area.across, area.to_block); bx += area.column_stride) {
      const int index = by * area.across + bx;
      if (skip != nullptr && static_cast<std::size_t>(index) < skip->size() && (*skip)[static_cast<std::size_t>(index)])
        continue;
      Block b;
      if (!gather_block(screen, grid, area, bx, by, b, space.samples, space.seen)) continue;
      space.blocks.push_back(b);
      space.where.push_back(index);
    }
  out.across = area.across;
  out.match.assign(static_cast<std::size_t>(area.across * area.down), false);
  out.compared.assign(out.match.size(), false);
  for (const int i : space.where) out.compared[static_cast<std::size_t>(i)] = true;
  out.blocks = static_cast<int>(space.blocks.size());
}

// The block's colour as the fit shows it: where it clips none of the block's dots, the
// prediction of its average; else each dot's prediction, clipped, averaged.
std::array<double, 3> shown_as(const Fit& f, const Block& b, const std::vector<machine::Ycc>& samples) {
  auto p = f.predict(b);
  bool clips = false;
  for (std::size_t c = 0; c < 3; ++c) {
    const double reach = f.reach(b, static_cast<int>(c));
    clips = clips || p[c] - reach < 0 || p[c] + reach > 255;
  }
  if (!clips) return p;
  p = {0, 0, 0};
  for (std::size_t i = b.first; i < b.first + static_cast<std::size_t>(b.n); ++i) {
    const auto q = f.predict(samples[i].y, samples[i].a, samples[i].b);
    for (std::size_t c = 0; c < 3; ++c) p[c] += std::clamp(q[c], 0.0, 255.0);
  }
  for (double& v : p) v /= b.n;
  return p;
}

// Each block under the fit: how far it lies from it, and whether the fit leaves it unclipped.
void judge(const Fit& f, Scratch& space) {
  space.off.assign(space.blocks.size(), 0.0);
  space.clear.assign(space.blocks.size(), 0);
  for (std::size_t i = 0; i < space.blocks.size(); ++i) {
    const Block& b = space.blocks[i];
    const auto p = f.predict(b), q = shown_as(f, b, space.samples);
    space.off[i] = std::abs(q[0] - b.r) + std::abs(q[1] - b.g) + std::abs(q[2] - b.bl);
    space.clear[i] = 1;
    for (std::size_t c = 0; c < 3; ++c)
      if (q[c] < 6 || q[c] > 249 || std::abs(q[c] - p[c]) > 3) space.clear[i] = 0;
  }
}

// The card's colour: a fit, then again without the blocks the card clips (shown at its brightest
// or darkest, or their average changed by the clipping of some of their dots), and then twice
// more on the blocks the fit explains best (a patch of something else, a still image or the
// parrot, is left out of the card's colour: least trimmed squares). Each refit wants 16 blocks.
Fit card_colour(Scratch& space) {
  Fit f = fit(space.blocks, [](std::size_t) { return true; });
  judge(f, space);
  const auto refit = [&](auto use) {
    std::size_t picked = 0;
    for (std::size_t i = 0; i < space.blocks.size(); ++i) picked += use(i) ? 1 : 0;
    if (picked < 16) return;
    f = fit(space.blocks, use);
    judge(f, space);
  };
  const std::vector<double>& off = space.off;
  const std::vector<std::uint8_t>& clear = space.clear;
  refit([&](std::size_t i) { return clear[i] != 0; });
  std::vector<double> offs = off;
  std::nth_element(offs.begin(), offs.begin() + static_cast<std::ptrdiff_t>(offs.size() / 2), offs.end());
  const double median = std::max(offs[offs.size() / 2], kNear);
  refit([&](std::size_t i) { return clear[i] != 0 && off[i] <= median; });
  refit([&](std::size_t i) { return clear[i] != 0 && off[i] <= 2 * kNear; });
  return f;
}

// The blocks shown (within kNear of the fit), how near on average, how many neither white nor
// black whole, and the saturation the source and the screen have.
void tally(const Scratch& space, SourceMatch& out) {
  const double n = static_cast<double>(space.blocks.size());
  int shown = 0, coloured = 0, kept_colour = 0;
  for (std::size_t i = 0; i < space.blocks.size(); ++i) {
    const Block& b = space.blocks[i];
    out.off += space.off[i] / n;
    const double hi = std::max({b.r, b.g, b.bl}), lo = std::min({b.r, b.g, b.bl});
    out.unclipped += (lo < 250 && hi > 5 ? 1.0 : 0.0) / n;
    const bool near = space.off[i] <= kNear;
    shown += near;
    out.match[static_cast<std::size_t>(space.where[i])] = near;
    if (has_colour(b.y, b.a, b.b)) {
      ++coloured;
      const machine::Rgb c{static_cast<std::uint8_t>(b.r), static_cast<std::uint8_t>(b.g),
                           static_cast<std::uint8_t>(b.bl)};
      kept_colour += saturation(c) >= 0.2;
    }
  }
  out.shown = shown / n;
  out.source_coloured = coloured / n;
  out.colour_kept = coloured == 0 ? 0.0 : static_cast<double>(kept_colour) / coloured;
}

// The source's colour as a reference monitor shows its luminance and colour differences.
Lab source_lab(double y, double a, double b) {
  const double r = std::clamp(y + a, 0.0, 255.0), bl = std::clamp(y + b, 0.0, 255.0);
  const double g = std::clamp((y - 0.299 * r - 0.114 * bl) / 0.587, 0.0, 255.0);
  return lab_of(r, g, bl);
}

// Colour as a person sees it: on the blocks where the source has visible colour, its chroma
// and the screen's.
void tally_chroma(const Scratch& space, SourceMatch& out) {
  double source = 0, screen = 0;
  for (const Block& b : space.blocks) {
    const double c = source_lab(b.y, b.a, b.b).chroma();
    if (c < kVisibleChroma) continue;
    ++out.coloured_blocks;
    source += c;
    screen += lab_of(b.r, b.g, b.bl).chroma();
  }
  out.source_chroma = out.coloured_blocks == 0 ? 0.0 : source / out.coloured_blocks;
  out.chroma_kept = source == 0 ? 0.0 : screen / source;
}

// How alike the screen's light and shade is to the source's as the card shows it, dot by dot:
// the correlation of the screen's luminance with the fit's (each dot's colour predicted from the
// source's, clipped as the card clips) over the samples, 0 where either is flat. A picture shown
// whole correlates near 1, dark or bright, at any gain and in the card's own colour; one cut into
// strips and shifted, or a fill, does not.
double likeness(const Scratch& space, const Fit& f) {
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = 0; i < space.samples.size(); ++i) {
    const machine::Ycc& c = space.samples[i];
    const auto p = f.predict(c.y, c.a, c.b);
    const double a = space.seen[i];
    const double b = 0.299 * std::clamp(p[0], 0.0, 255.0) + 0.587 * std::clamp(p[1], 0.0, 255.0) +
                     0.114 * std::clamp(p[2], 0.0, 255.0);
    n += 1, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
  }
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (n < 16 || va <= 1e-6 * n || vb <= 1e-6 * n) return 0;
  return std::max(0.0, (sab - sa * sb / n) / std::sqrt(va * vb));
}

// The largest 4-connected patch of blocks compared and not shown, as a share of those compared.
double largest_miss(const SourceMatch& m) {
  const int across = std::max(1, m.across);
  std::vector<std::uint8_t> seen(m.match.size(), 0);
  std::vector<std::size_t> todo;
  std::size_t most = 0;
  const auto missed = [&](std::size_t i) { return m.compared[i] && !m.match[i] && !seen[i]; };
  for (std::size_t start = 0; start < m.match.size(); ++start) {
    if (!missed(start)) continue;
    std::size_t size = 0;
    seen[start] = 1, todo.push_back(start);
    while (!todo.empty()) {
      const std::size_t i = todo.back();
      todo.pop_back(), ++size;
      const int x = static_cast<int>(i) % across;
      const std::size_t step = static_cast<std::size_t>(across);
      for (const std::size_t j : {x > 0 ? i - 1 : i, x + 1 < across ? i + 1 : i, i >= step ? i - step : i, i + step})
        if (j != i && j < m.match.size() && missed(j)) seen[j] = 1, todo.push_back(j);
    }
    most = std::max(most, size);
  }
  return m.blocks == 0 ? 0.0 : static_cast<double>(most) / m.blocks;
}

// Compares the area's blocks with the source's pixels the grid gives them.
SourceMatch match_at(const machine::RgbImage& screen, const Grid& grid, const Area& area,
                     const std::vector<bool>* skip) {
  SourceMatch out;
  Scratch& space = scratch();
  gather(screen, grid, area, skip, space, out);
  if (space.blocks.empty()) return out;
  double sum = 0, sum2 = 0;
  for (const Block& b : space.blocks) sum += b.y, sum2 += b.y * b.y;
  const double mean = sum / space.blocks.size();
  out.structured = std::sqrt(std::max(0.0, sum2 / space.blocks.size() - mean * mean)) >= 2.0;
  const Fit f = card_colour(space);
  out.luma_gain = (f.w[0][0] + f.w[1][0] + f.w[2][0]) / 3;
  tally(space, out);
  // What a person sees of the picture's colour and light and shade, for the area compared whole
  // (a search's partial comparisons only weigh places).
  if (area.stride == 1 && area.column_stride == 1 && area.from_block == 0 && area.to_block >= area.across) {
    tally_chroma(space, out);
    out.likeness = likeness(space, f);
    out.largest_miss = largest_miss(out);
  }
  return out;
}

// Where a graphics mode's picture may lie, relative to the placement given.
struct Where {
  double shift = 0;  // columns
  double scale = 1;  // pels a dot
  int down = 0;      // lines
  double tall = 1;   // the lines' heightening
};

// One comparison of an area of the screen with a source, at the places a search tries.
struct Search {
  const machine::RgbImage& screen;
  SourceLines& source;
  Area area;
  int x1 = 0, y1 = 0;
  const std::vector<bool>* skip = nullptr;
  Placement at;

  // The area's blocks (one row in `stride`, one column in `column_stride`; `half`: the left
  // half's blocks (0), the right half's (1), or all (-1)) compared at `w`.
  SourceMatch match(const Where& w, int stride = 1, int half = -1, int column_stride = 1) const {
    Placement p = at;
    p.column += w.shift;
    p.line += w.down;
    p.tall *= w.tall;
    Grid& grid = scratch().grid;
    grid_of(grid, source, p, w.scale, area.x0, x1, area.y0, y1);
    Area part = area;
    part.stride = stride, part.column_stride = column_stride;
    part.from_block = half == 1 ? area.across / 2 : 0;
    part.to_block = half == 0 ? area.across / 2 : area.across;
    SourceMatch m = match_at(screen, grid, part, skip);
    m.shift = w.shift, m.scale = w.scale, m.down = w.down, m.tall = w.tall;
    return m;
  }
};

// The best place so far and how it compares, at the rows and columns a step compares.
struct Best {
  const Search& search;
  Where at;
  SourceMatch match;
  int rows = 1, columns = 1;
  // Compares the best so far again as the next step does.
  void compare_by(int r, int c) {
    rows = r, columns = c;
    match = search.match(at, rows, -1, columns);
  }
  void consider(const Where& w) {
    SourceMatch m = search.match(w, rows, -1, columns);
    if (m.better_than(match)) match = std::move(m), at = w;
  }
  // The shift tried each step away either side of the best so far, at its scale, lines' shift
  // and heightening.
  void refine_shift(std::initializer_list<double> steps) {
    for (const double d : steps) {
      const Where around = at;
      for (const double sign : {-1.0, 1.0}) {
        Where w = around;
        w.shift += sign * d;
        consider(w);
      }
    }
  }
};

// The scale from the two halves: each half's own best shift (a half drifts little at a scale a
// little off) places the picture at the middle of each; the line through the two places gives
// the scale and the shift (the lines' shift and heightening kept).
Where from_halves(const Search& search, const Where& coarse) {
  std::array<double, 2> moved{};
  for (const int half : {0, 1}) {
    double& d = moved[static_cast<std::size_t>(half)];
    SourceMatch here = search.match(coarse, kSearchStride, half);
    for (const double step : {2.0, 1.0, 0.5, 0.25}) {
      const double around = d;
      for (const double sign : {-1.0, 1.0}) {
        Where w = coarse;
        w.shift += around + sign * step;
        SourceMatch m = search.match(w, kSearchStride, half);
        if (m.better_than(here)) here = std::move(m), d = around + sign * step;
      }
    }
  }
  const Placement& at = search.at;
  const int across = search.area.across, x0 = search.area.x0;
  const double left = at.step * (x0 + across / 2 * kMatchBlock / 2.0) / at.zoom;
  const double right = at.step * (x0 + (across / 2 + across) * kMatchBlock / 2.0) / at.zoom;
  const double k = coarse.scale + (moved[1] - moved[0]) / (right - left);
  return {coarse.shift + moved[0] - left * (k - coarse.scale), k, coarse.down, coarse.tall};
}

// The likeliest places by the luminances' correlation (picture_place.h), at the displays' scales
// (one pel a dot, 672 or 720 pels over 640 dots; lines one a scan line or heightened by 17/16),
// as shifts from the placement given.
std::vector<Where> correlated_places(const Search& search) {
  const Placement& at = search.at;
  std::vector<DisplayScale> scales;
  for (const double tall : {1.0, 17.0 / 16.0})
    for (const double k : {1.0, 672.0 / 640.0, 720.0 / 640.0})
      scales.push_back({at.step * k / at.zoom, at.step / (at.zoom * at.tall * tall)});
  std::vector<Where> out;
  const Area& a = search.area;
  for (const PicturePlace& p : find_places(search.screen, search.source, a.x0, search.x1, a.y0, search.y1,
                                           search.skip, scales)) {
    const double tall = std::round(16.0 * at.step / (p.down * at.zoom * at.tall)) / 16.0;
    out.push_back({p.column - at.column, p.across * at.zoom / at.step,
                   static_cast<int>(std::lround(p.line - at.line)), tall});
  }
  return out;
}

// From a coarse place, the place itself: the shift halved step by step, then the scale, and the
// shift again; the lines' shift and heightening at the columns found (every other column of
// blocks is enough for the lines); then the columns again at the lines found (found on lines a
// little off, a shift a dot or two off may have made up for them). Each step keeps the best so
// far.
Where settle(Best& best) {
  best.compare_by(kSearchStride, 1);
  best.refine_shift({4, 2, 1});
  best.consider(from_halves(best.search, best.at));
  best.refine_shift({0.5, 0.25});
  best.compare_by(kSearchStride, 2);
  const Where placed = best.at;
  for (const double tall : {1.0, 17.0 / 16.0})
    for (int down = -kMostDown; down <= kMostDown; down += 8)
      if (tall != placed.tall || down != placed.down) best.consider({placed.shift, placed.scale, placed.down + down, tall});
  for (const int d : {4, 2, 1}) {
    const Where around = best.at;
    for (const int sign : {-1, 1}) best.consider({around.shift, around.scale, around.down + sign * d, around.tall});
  }
  best.compare_by(kSearchStride, 1);
  best.refine_shift({2, 1, 0.5, 0.25});
  return best.at;
}

// A place this good is the picture's: what a search could still gain is a block here and there.
constexpr double kPlainlyPlaced = 0.97;

// The graphics modes place the picture as they set the card: first from a grid of places about
// the one given (one pel a dot, the 320-dot modes' 1.05, or 720 pels over 640 dots, every 8
// columns; a place this far off shows on few rows). Where that does not show the picture
// plainly, also from each of the places the luminances' correlation finds over the whole range
// (a grid of 8 columns misses a place 4 over; repeating shapes and diagonals line up at many);
// the one that shows it best.
Where graphics_place(const Search& search) {
  Best best{search, {}, {}};
  best.compare_by(2 * kSearchStride, 1);
  for (const double k : {1.0, 672.0 / 640.0, 720.0 / 640.0})
    for (int shift = -32; shift <= 32; shift += 8)
      if (k != 1.0 || shift != 0) best.consider({static_cast<double>(shift), k});
  Where at = settle(best);
  SourceMatch shown = search.match(at);
  if (shown.shown >= kPlainlyPlaced) return at;
  for (const Where& w : correlated_places(search)) {
    Best from{search, w, {}};
    const Where there = settle(from);
    SourceMatch m = search.match(there);
    if (m.better_than(shown)) shown = std::move(m), at = there;
  }
  return at;
}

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

const std::vector<double>& SourceLines::luma_sums() {
  if (!sums_.empty()) return sums_;
  constexpr int w = machine::SourceFrame::kWidth;
  const int h = frame_.lines();
  sums_.assign(static_cast<std::size_t>((w + 1) * (h + 1)), 0.0);
  for (int y = 0; y < h; ++y) {
    const machine::Ycc* l = line(y);
    double run = 0;
    for (int x = 0; x < w; ++x) {
      run += l[x].y;
      const std::size_t i = static_cast<std::size_t>((y + 1) * (w + 1) + x + 1);
      sums_[i] = sums_[i - (w + 1)] + run;
    }
  }
  return sums_;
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
  const Search search{screen, source, {x0, y0, (x1 - x0) / kMatchBlock, (y1 - y0) / kMatchBlock}, x1, y1, skip, at};
  if (at.scale > 0) return search.match({0, at.scale});
  // A screen of the full width shows the picture one pel a dot where it should be.
  if (screen.width >= 720) return search.match({});
  return search.match(graphics_place(search));
}

}  // namespace korax::op
