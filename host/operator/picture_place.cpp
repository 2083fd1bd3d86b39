#include "host/operator/picture_place.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "host/operator/picture.h"
#include "host/operator/source_match.h"

namespace korax::op {

namespace {

// The grids' cells, in dots of the screen: every scale is weighed on the coarse one, the best few
// places again on the fine one.
constexpr int kCoarseCell = 8, kFineCell = 4;
// A placement is weighed only where it covers at least this share of the area compared: a
// picture that shows on less of it is not the full-screen picture the questions ask about.
constexpr double kLeastOverlap = 0.75;
// Coarse places weighed dot by dot: the best few, each the best within kApart cells, and of
// those no more than kPeaks nearly as good as the best.
constexpr double kNearlyAsGood = 0.25;
constexpr int kApart = 3;
constexpr std::size_t kPeaks = 4;
// Of all the scales' best places, at most this many are weighed further (a picture the same down
// its columns lines up exactly as well at either heightening: such a place is weighed once).
constexpr std::size_t kPicked = 4;
// A best correlation of the detail below this: the picture is smooth.
constexpr double kLittleDetail = 0.5;

int luma(const std::uint8_t* p) { return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8; }

// A luminance picture and its summed-area tables (of values and of squares), for the sums over
// the part two pictures overlap at each placement.
struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;
  std::vector<double> s1, s2;
  void sums() {
    s1.assign(static_cast<std::size_t>((w + 1) * (h + 1)), 0.0);
    s2 = s1;
    for (int y = 0; y < h; ++y) {
      double r1 = 0, r2 = 0;
      for (int x = 0; x < w; ++x) {
        const double a = v[static_cast<std::size_t>(y * w + x)];
        r1 += a, r2 += a * a;
        const std::size_t i = static_cast<std::size_t>((y + 1) * (w + 1) + x + 1);
        s1[i] = s1[i - static_cast<std::size_t>(w + 1)] + r1;
        s2[i] = s2[i - static_cast<std::size_t>(w + 1)] + r2;
      }
    }
  }
  double sum(const std::vector<double>& s, int x0, int x1, int y0, int y1) const {
    const auto at = [&](int x, int y) { return s[static_cast<std::size_t>(y * (w + 1) + x)]; };
    return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
  }
  // The plane's detail: each cell less the mean of the cells within `r` of it. Light and shade
  // that changes slowly (a gradient, a staircase of bars) lines up nearly as well a little off
  // its place as on it; its edges and shapes line up only on it.
  void keep_detail(int r) {
    std::vector<float> d(v.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1), y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
        const double mean = sum(s1, x0, x1, y0, y1) / ((x1 - x0) * (y1 - y0));
        d[static_cast<std::size_t>(y * w + x)] = static_cast<float>(v[static_cast<std::size_t>(y * w + x)] - mean);
      }
    v = std::move(d);
    sums();
  }
};
// Cells around a cell whose mean is taken from it for its detail.
constexpr int kDetailCells = 1;

// The screen's area on a grid of `cell` × `cell` dots: each cell's mean luminance (every other
// dot); cells in skipped blocks take the mean of the rest, so that they add nothing to a
// correlation.
Plane screen_plane(const machine::RgbImage& m, int x0, int y0, int w, int h, const std::vector<bool>* skip,
                   int cell, bool detail) {
  Plane p;
  p.w = w / cell, p.h = h / cell;
  p.v.assign(static_cast<std::size_t>(p.w * p.h), 0.0f);
  std::vector<bool> out(p.v.size(), false);
  const int across = w / kMatchBlock;
  double total = 0;
  int kept = 0;
  const float dots = static_cast<float>((cell / 2) * (cell / 2));
  for (int v = 0; v < p.h; ++v)
    for (int u = 0; u < p.w; ++u) {
      const std::size_t i = static_cast<std::size_t>(v * p.w + u);
      const int block = (v * cell / kMatchBlock) * across + u * cell / kMatchBlock;
      if (skip != nullptr && static_cast<std::size_t>(block) < skip->size() && (*skip)[static_cast<std::size_t>(block)]) {
        out[i] = true;
        continue;
      }
      int s = 0;
      for (int dy = 0; dy < cell; dy += 2)
        for (int dx = 0; dx < cell; dx += 2)
          s += luma(&m.rgb[(static_cast<std::size_t>(y0 + v * cell + dy) * static_cast<std::size_t>(m.width) +
                            static_cast<std::size_t>(x0 + u * cell + dx)) * 3]);
      p.v[i] = static_cast<float>(s) / dots;
      total += p.v[i], ++kept;
    }
  const float mean = kept == 0 ? 0.0f : static_cast<float>(total / kept);
  for (std::size_t i = 0; i < p.v.size(); ++i)
    if (out[i]) p.v[i] = mean;
  p.sums();
  if (detail) p.keep_detail(kDetailCells);
  return p;
}

// The source on a grid of `cell` × `cell` dots at a scale: each cell the mean of the pels its
// dots show.
Plane source_plane(SourceLines& source, const DisplayScale& s, int cell, bool detail) {
  // The source's own summed-area table, (720 + 1) × (lines + 1).
  const std::vector<double>& full = source.luma_sums();
  const int fw = machine::SourceFrame::kWidth, fh = source.frame().lines();
  const auto at = [&](int x, int y) { return full[static_cast<std::size_t>(y * (fw + 1) + x)]; };
  Plane p;
  const double cw = cell * s.across, ch = cell * s.down;
  p.w = static_cast<int>(machine::SourceFrame::kWidth / cw);
  p.h = static_cast<int>(source.frame().lines() / ch);
  p.v.resize(static_cast<std::size_t>(std::max(0, p.w * p.h)));
  // Each cell's first and last column and line, [x0, x1) and [y0, y1), once.
  std::vector<int> xs(static_cast<std::size_t>(p.w + 1)), ys(static_cast<std::size_t>(p.h + 1));
  for (int u = 0; u <= p.w; ++u) xs[static_cast<std::size_t>(u)] = std::min(fw, static_cast<int>(std::lround(u * cw)));
  for (int v = 0; v <= p.h; ++v) ys[static_cast<std::size_t>(v)] = std::min(fh, static_cast<int>(std::lround(v * ch)));
  for (int v = 0; v < p.h; ++v) {
    const int y0 = std::min(fh - 1, ys[static_cast<std::size_t>(v)]), y1 = std::max(y0 + 1, ys[static_cast<std::size_t>(v + 1)]);
    for (int u = 0; u < p.w; ++u) {
      const int x0 = std::min(fw - 1, xs[static_cast<std::size_t>(u)]), x1 = std::max(x0 + 1, xs[static_cast<std::size_t>(u + 1)]);
      p.v[static_cast<std::size_t>(v * p.w + u)] =
          static_cast<float>((at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0)) / ((x1 - x0) * (y1 - y0)));
    }
  }
  p.sums();
  if (detail) p.keep_detail(kDetailCells);
  return p;
}

// A size with small prime factors only, at least n: FFTW's quickest.
int good_size(int n) {
  for (int m = std::max(n, 1);; ++m) {
    int k = m;
    for (const int f : {2, 3, 5}) while (k % f == 0) k /= f;
    if (k == 1) return m;
  }
}

// Forward and inverse real transforms of one size, planned once (planning is not thread-safe:
// one lock for all of it) and run on arrays of that size.
struct Transforms {
  int nx = 0, ny = 0;
  fftw_plan forward = nullptr, inverse = nullptr;
  Transforms() = default;
  Transforms(const Transforms&) = delete;
  Transforms& operator=(const Transforms&) = delete;
  ~Transforms() {
    if (forward != nullptr) fftw_destroy_plan(forward);
    if (inverse != nullptr) fftw_destroy_plan(inverse);
  }
};
const Transforms& transforms(int nx, int ny) {
  static std::mutex lock;
  static std::map<std::pair<int, int>, std::unique_ptr<Transforms>> made;
  const std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<Transforms>& t = made[{nx, ny}];
  if (!t) {
    t = std::make_unique<Transforms>();
    t->nx = nx, t->ny = ny;
    double* r = fftw_alloc_real(static_cast<std::size_t>(nx * ny));
    fftw_complex* c = fftw_alloc_complex(static_cast<std::size_t>(ny * (nx / 2 + 1)));
    t->forward = fftw_plan_dft_r2c_2d(ny, nx, r, c, FFTW_ESTIMATE);
    t->inverse = fftw_plan_dft_c2r_2d(ny, nx, c, r, FFTW_ESTIMATE);
    fftw_free(r);
    fftw_free(c);
  }
  return *t;
}

struct RealArray {
  double* p;
  // Zeroed unless the transform writes every element (`whole`).
  explicit RealArray(std::size_t n, bool whole = false) : p(fftw_alloc_real(n)) {
    if (!whole) std::fill(p, p + n, 0.0);
  }
  ~RealArray() { fftw_free(p); }
  RealArray(const RealArray&) = delete;
  RealArray& operator=(const RealArray&) = delete;
};
struct ComplexArray {
  fftw_complex* p;
  explicit ComplexArray(std::size_t n) : p(fftw_alloc_complex(n)) {}
  ~ComplexArray() { fftw_free(p); }
  ComplexArray(const ComplexArray&) = delete;
  ComplexArray& operator=(const ComplexArray&) = delete;
};

// The plane's transform at the transforms' size (the plane in its corner, zeros around).
void transform(const Transforms& t, const Plane& p, fftw_complex* out) {
  RealArray in(static_cast<std::size_t>(t.nx * t.ny), true);
  for (int y = 0; y < t.ny; ++y) {
    double* row = in.p + static_cast<std::size_t>(y) * static_cast<std::size_t>(t.nx);
    const int w = y < p.h ? p.w : 0;
    if (w > 0) std::copy_n(&p.v[static_cast<std::size_t>(y * p.w)], w, row);
    std::fill(row + w, row + t.nx, 0.0);
  }
  fftw_execute_dft_r2c(t.forward, in.p, out);
}

// A place on a grid: the source's cell (du, dv) under the screen's cell (0, 0).
struct Coarse {
  double du = 0, dv = 0, score = -1;
  DisplayScale scale;
};

// The placements weighed: the source's cell du (dv) under the screen's first, from u0 to u1 (v0
// to v1), every one at which the two overlap on at least kLeastOverlap of the screen's width
// (height); only those need the transforms to be free of wrapping.
struct Range {
  int u0 = 0, u1 = 0, v0 = 0, v1 = 0;
};
Range range_of(const Plane& a, const Plane& b) {
  Range r;
  r.u0 = -static_cast<int>(std::floor((1 - kLeastOverlap) * a.w)), r.u1 = b.w - static_cast<int>(std::ceil(kLeastOverlap * a.w));
  r.v0 = -static_cast<int>(std::floor((1 - kLeastOverlap) * a.h)), r.v1 = b.h - static_cast<int>(std::ceil(kLeastOverlap * a.h));
  return r;
}

// The normalised correlation of the screen's plane `a` with the source's `b` placed at (du, dv),
// from the sum of products `ab` there, weighed by the share of the screen it covers.
double placed_score(const Plane& a, const Plane& b, int du, int dv, double ab) {
  const int u0 = std::max(0, -du), u1 = std::min(a.w, b.w - du);
  const int v0 = std::max(0, -dv), v1 = std::min(a.h, b.h - dv);
  if (u1 <= u0 || v1 <= v0) return -1;
  const double n = static_cast<double>(u1 - u0) * (v1 - v0), cover = n / (static_cast<double>(a.w) * a.h);
  if (cover < kLeastOverlap) return -1;
  const double sa = a.sum(a.s1, u0, u1, v0, v1), sb = b.sum(b.s1, u0 + du, u1 + du, v0 + dv, v1 + dv);
  const double va = a.sum(a.s2, u0, u1, v0, v1) - sa * sa / n;
  const double vb = b.sum(b.s2, u0 + du, u1 + du, v0 + dv, v1 + dv) - sb * sb / n;
  if (va <= 1e-6 * n || vb <= 1e-6 * n) return -1;
  return (ab - sa * sb / n) / std::sqrt(va * vb) * cover;
}

// The correlation of the screen's plane with the source's at every placement of the range, at
// once: the map of scores over the range, row by row.
struct ScoreMap {
  Range r;
  std::vector<float> v;
  float at(int du, int dv) const {
    if (du < r.u0 || du > r.u1 || dv < r.v0 || dv > r.v1) return -1.0f;
    return v[static_cast<std::size_t>((dv - r.v0) * (r.u1 - r.u0 + 1) + du - r.u0)];
  }
};
ScoreMap score_map(const Plane& a, const fftw_complex* fa, const Plane& b, const Transforms& t, const Range& r) {
  const std::size_t half = static_cast<std::size_t>(t.ny * (t.nx / 2 + 1));
  ComplexArray fb(half);
  transform(t, b, fb.p);
  for (std::size_t i = 0; i < half; ++i) {
    const std::complex<double> x(fa[i][0], -fa[i][1]), y(fb.p[i][0], fb.p[i][1]);
    const std::complex<double> z = x * y;
    fb.p[i][0] = z.real(), fb.p[i][1] = z.imag();
  }
  RealArray c(static_cast<std::size_t>(t.nx * t.ny), true);
  fftw_execute_dft_c2r(t.inverse, fb.p, c.p);
  const double norm = 1.0 / (static_cast<double>(t.nx) * t.ny);
  ScoreMap m;
  m.r = r;
  if (r.u1 < r.u0 || r.v1 < r.v0) return m;
  m.v.resize(static_cast<std::size_t>((r.u1 - r.u0 + 1) * (r.v1 - r.v0 + 1)));
  std::size_t k = 0;
  for (int dv = r.v0; dv <= r.v1; ++dv)
    for (int du = r.u0; du <= r.u1; ++du) {
      const int ix = (du % t.nx + t.nx) % t.nx, iy = (dv % t.ny + t.ny) % t.ny;
      m.v[k++] = static_cast<float>(placed_score(a, b, du, dv, c.p[static_cast<std::size_t>(iy * t.nx + ix)] * norm));
    }
  return m;
}

// The top between cells: a parabola through a peak and its neighbours.
double vertex(double l, double m, double r) {
  const double d = l - 2 * m + r;
  return l < 0 || r < 0 || d >= 0 ? 0.0 : std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
}

// The best placements of a map: each the best within kApart cells of it.
std::vector<Coarse> peaks_of(const ScoreMap& map, const DisplayScale& scale) {
  std::vector<Coarse> peaks;
  const Range& r = map.r;
  for (int dv = r.v0; dv <= r.v1; ++dv)
    for (int du = r.u0; du <= r.u1; ++du) {
      const float m = map.at(du, dv);
      if (m <= 0) continue;
      bool top = true;
      for (int j = -kApart; j <= kApart && top; ++j)
        for (int i = -kApart; i <= kApart && top; ++i)
          top = (i == 0 && j == 0) || map.at(du + i, dv + j) < m ||
                (map.at(du + i, dv + j) == m && (j > 0 || (j == 0 && i > 0)));
      if (!top) continue;
      peaks.push_back({du + vertex(map.at(du - 1, dv), m, map.at(du + 1, dv)),
                       dv + vertex(map.at(du, dv - 1), m, map.at(du, dv + 1)), m, scale});
    }
  std::sort(peaks.begin(), peaks.end(), [](const Coarse& l, const Coarse& r) { return l.score > r.score; });
  if (peaks.size() > kPeaks) peaks.resize(kPeaks);
  return peaks;
}

// The transforms' size for the screen's plane and the source's planes: free of wrapping over
// every plane's range.
const Transforms& transforms_for(const Plane& a, const std::vector<Plane>& planes) {
  int nx = 1, ny = 1;
  for (const Plane& b : planes) {
    const Range r = range_of(a, b);
    nx = std::max({nx, b.w - r.u0 + 1, r.u1 + a.w + 1});
    ny = std::max({ny, b.h - r.v0 + 1, r.v1 + a.h + 1});
  }
  return transforms(good_size(nx), good_size(ny));
}

// The screen's luminance at every `dots`-th dot of every `rows`-th row of [x0, x1) × [y0, y1) (but
// the skipped blocks of the area from area_x0 to area_x1), to compare with the source dot by dot;
// row by row.
struct Samples {
  struct Row {
    int y = 0;
    std::size_t first = 0, end = 0;
  };
  std::vector<Row> rows;
  std::vector<int> x;
  std::vector<float> l;
};
Samples samples_of(const machine::RgbImage& m, int x0, int x1, int y0, int y1, const std::vector<bool>* skip,
                   int rows, int area_x0, int area_x1, int dots = 2) {
  Samples s;
  const int across = (area_x1 - area_x0) / kMatchBlock;
  for (int y = y0; y < y1; y += rows) {
    Samples::Row row{y, s.x.size(), 0};
    for (int x = x0; x < x1; x += dots) {
      const int block = (y - y0) / kMatchBlock * across + (x - area_x0) / kMatchBlock;
      if (skip != nullptr && static_cast<std::size_t>(block) < skip->size() && (*skip)[static_cast<std::size_t>(block)])
        continue;
      s.x.push_back(x);
      s.l.push_back(static_cast<float>(luma(&m.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) +
                                                     static_cast<std::size_t>(x)) * 3])));
    }
    row.end = s.x.size();
    if (row.end > row.first) s.rows.push_back(row);
  }
  return s;
}

// The whole number at or below v.
inline int floor_of(double v) {
  const int i = static_cast<int>(v);
  return i - (v < i);
}

// The correlation of the samples with the source at `p` (-1 where the source covers under half
// of them).
double correlation(const Samples& s, SourceLines& source, const PicturePlace& p) {
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (const Samples::Row& row : s.rows) {
    const machine::Ycc* line = source.line(floor_of(p.line + p.down * row.y));
    if (line == nullptr) continue;
    for (std::size_t i = row.first; i < row.end; ++i) {
      const int sx = floor_of(p.column + p.across * s.x[i]);
      if (sx < 0 || sx >= machine::SourceFrame::kWidth) continue;
      const double a = s.l[i], b = line[sx].y;
      n += 1, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
    }
  }
  const double all = static_cast<double>(s.x.size());
  if (n * 2 < all || n < 16) return -1;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va <= 1e-6 * n || vb <= 1e-6 * n) return -1;
  return (sab - sa * sb / n) / std::sqrt(va * vb) * (n / all);
}

// The best place dot by dot within four dots of `p` (whole dots across and whole lines down):
// every other dot and line (on a sparser set of samples), then each dot around the best (lines at a slant, or a grid of them,
// line up along a ridge that a search one way at a time would not follow).
PicturePlace refine(const Samples& sparse, const Samples& s, SourceLines& source, PicturePlace p) {
  const auto step = [&](const Samples& with, int range, int by) {
    p.likeness = correlation(with, source, p);
    const PicturePlace around = p;
    for (int j = -range; j <= range; j += by)
      for (int i = -range; i <= range; i += by) {
        if (i == 0 && j == 0) continue;
        PicturePlace q = around;
        q.column += i * around.across;
        q.line = std::round(around.line + j * around.down);
        q.likeness = correlation(with, source, q);
        if (q.likeness > p.likeness) p = q;
      }
  };
  step(sparse, 4, 2);
  step(s, 1, 1);
  return p;
}

// The scale from the screen's two halves: each half's own best column at the scale given (a half
// drifts little at a scale a little off), to a quarter of a pel; the line through the two
// places gives the scale and the column, where the whole lines up better so.
PicturePlace rescaled(const Samples& all, const std::array<Samples, 2>& halves, const std::array<double, 2>& middles,
                      SourceLines& source, const PicturePlace& p) {
  std::array<double, 2> moved{};
  for (std::size_t h = 0; h < 2; ++h) {
    const Samples& s = halves[h];
    double best = correlation(s, source, p);
    for (const double step : {4.0, 2.0, 1.0, 0.5, 0.25}) {
      const double around = moved[h];
      for (const double sign : {-1.0, 1.0}) {
        PicturePlace q = p;
        q.column += around + sign * step;
        if (const double v = correlation(s, source, q); v > best) best = v, moved[h] = around + sign * step;
      }
    }
  }
  PicturePlace q = p;
  q.across = p.across + (moved[1] - moved[0]) / (middles[1] - middles[0]);
  q.column = p.column + moved[0] - middles[0] * (q.across - p.across);
  q.likeness = correlation(all, source, q);
  return q.likeness > p.likeness ? q : p;
}

}  // namespace

namespace {

// The likeliest places (their grid places refined on the fine grid, best first) by the
// correlation of the luminances' detail or, with `detail` false, of the luminances themselves;
// the best score among them.
std::vector<PicturePlace> gridded_places(const machine::RgbImage& screen, SourceLines& source, int x0, int x1,
                                         int y0, int y1, const std::vector<bool>* skip,
                                         const std::vector<DisplayScale>& scales, bool detail, double& best_score) {
  // Coarse: every scale, on cells of kCoarseCell dots.
  const Plane a = screen_plane(screen, x0, y0, x1 - x0, y1 - y0, skip, kCoarseCell, detail);
  if (a.w < 4 || a.h < 4 || scales.empty()) return {};
  std::vector<Plane> planes;
  for (const DisplayScale& s : scales) planes.push_back(source_plane(source, s, kCoarseCell, detail));
  const Transforms& t = transforms_for(a, planes);
  ComplexArray fa(static_cast<std::size_t>(t.ny * (t.nx / 2 + 1)));
  transform(t, a, fa.p);
  std::vector<Coarse> found;
  for (std::size_t i = 0; i < scales.size(); ++i)
    for (const Coarse& c : peaks_of(score_map(a, fa.p, planes[i], t, range_of(a, planes[i])), scales[i]))
      found.push_back(c);
  std::sort(found.begin(), found.end(), [](const Coarse& l, const Coarse& r) { return l.score > r.score; });
  if (found.empty() || found.front().score <= 0) return {};
  best_score = found.front().score;
  static const bool debug = std::getenv("KORAX_PLACE_DEBUG") != nullptr;
  if (debug)
    for (std::size_t i = 0; i < found.size() && i < 14; ++i)
      std::fprintf(stderr, "found %.2f %.2f %.4f %.4f score %.3f\n", found[i].du, found[i].dv, found[i].scale.across, found[i].scale.down, found[i].score);
  std::vector<Coarse> picked;
  for (const Coarse& c : found) {
    if (c.score < found.front().score - kNearlyAsGood || picked.size() >= kPicked) break;
    // A picture the same along its lines (bars) or down its columns has a ridge of equal
    // placements: one of them stands for all.
    const auto on_ridge = [&](const Coarse& t) {
      return t.scale.across == c.scale.across && t.scale.down == c.scale.down && t.score - c.score < 0.01 &&
             (std::abs(t.du - c.du) < 1 || std::abs(t.dv - c.dv) < 1);
    };
    // Neighbouring scales line the picture up at nearly the same place: the place, the source's
    // pel under the middle of the screen, is weighed once, at its best scale.
    // So do both heightenings of a picture the same down its columns (bars): exactly as well.
    const auto same_place = [&](const Coarse& t) {
      return (t.scale.down == c.scale.down || t.score - c.score < 1e-3) &&
             std::abs((t.du + a.w / 2.0) * t.scale.across - (c.du + a.w / 2.0) * c.scale.across) <= kApart &&
             std::abs(t.dv - c.dv) <= kApart;
    };
    if (std::none_of(picked.begin(), picked.end(), on_ridge) && std::none_of(picked.begin(), picked.end(), same_place))
      picked.push_back(c);
  }
  // Fine: each place picked at its scale on cells of kFineCell dots, the best within a coarse
  // cell of it.
  const Plane af = screen_plane(screen, x0, y0, x1 - x0, y1 - y0, skip, kFineCell, detail);
  std::vector<DisplayScale> fine_scales;
  std::vector<Plane> fine_planes;
  const auto index_of = [&](const DisplayScale& s) {
    for (std::size_t i = 0; i < fine_scales.size(); ++i)
      if (fine_scales[i].across == s.across && fine_scales[i].down == s.down) return i;
    fine_scales.push_back(s);
    fine_planes.push_back(source_plane(source, s, kFineCell, detail));
    return fine_scales.size() - 1;
  };
  std::vector<std::size_t> which;
  for (const Coarse& c : picked) which.push_back(index_of(c.scale));
  const Transforms& tf = transforms_for(af, fine_planes);
  ComplexArray ffa(static_cast<std::size_t>(tf.ny * (tf.nx / 2 + 1)));
  transform(tf, af, ffa.p);
  std::vector<ScoreMap> maps;
  for (const Plane& b : fine_planes) maps.push_back(score_map(af, ffa.p, b, tf, range_of(af, b)));
  constexpr int kRatio = kCoarseCell / kFineCell;
  std::vector<PicturePlace> out;
  for (std::size_t k = 0; k < picked.size(); ++k) {
    const Coarse& c = picked[k];
    const ScoreMap& m = maps[which[k]];
    const int cu = static_cast<int>(std::lround(c.du * kRatio)), cv = static_cast<int>(std::lround(c.dv * kRatio));
    double fu = c.du * kRatio, fv = c.dv * kRatio;
    float best = -1.0f;
    for (int dv = cv - kRatio; dv <= cv + kRatio; ++dv)
      for (int du = cu - kRatio; du <= cu + kRatio; ++du)
        if (const float v = m.at(du, dv); v > best) {
          best = v;
          fu = du + vertex(m.at(du - 1, dv), v, m.at(du + 1, dv));
          fv = dv + vertex(m.at(du, dv - 1), v, m.at(du, dv + 1));
        }
    PicturePlace p;
    p.across = c.scale.across, p.down = c.scale.down;
    // Dot (x0 + cell·u) shows the source's cell u + du, whose first pel is cell·(u + du)·across.
    p.column = kFineCell * fu * p.across - p.across * x0;
    p.line = std::round(kFineCell * fv * p.down - p.down * y0);
    out.push_back(p);
  }
  return out;
}

}  // namespace

std::vector<PicturePlace> find_places(const machine::RgbImage& screen, SourceLines& source, int x0, int x1,
                                      int y0, int y1, const std::vector<bool>* skip,
                                      const std::vector<DisplayScale>& scales) {
  clip(screen.width, screen.height, x0, x1, y0, y1);
  // The detail lines up sharp shapes exactly; a smooth picture (a gradient) has little, and is
  // placed by its light and shade itself as well.
  double best = -1;
  std::vector<PicturePlace> places = gridded_places(screen, source, x0, x1, y0, y1, skip, scales, true, best);
  if (best < kLittleDetail) {
    double plain = -1;
    for (const PicturePlace& p : gridded_places(screen, source, x0, x1, y0, y1, skip, scales, false, plain))
      places.push_back(p);
  }
  // Every other dot of every twelfth row is enough to tell a place a dot off; each half's for
  // the scale.
  const Samples s = samples_of(screen, x0, x1, y0, y1, skip, 13, x0, x1);
  const int xm = x0 + (x1 - x0) / kMatchBlock / 2 * kMatchBlock;
  const std::array<Samples, 2> halves{samples_of(screen, x0, xm, y0, y1, skip, 13, x0, x1),
                                      samples_of(screen, xm, x1, y0, y1, skip, 13, x0, x1)};
  // Each half's middle: where its samples lie on average (skipped blocks leave part of a half).
  std::array<double, 2> middles{(x0 + xm) / 2.0, (xm + x1) / 2.0};
  for (std::size_t h = 0; h < 2; ++h)
    if (!halves[h].x.empty()) {
      double sum = 0;
      for (const int x : halves[h].x) sum += x;
      middles[h] = sum / static_cast<double>(halves[h].x.size());
    }
  const Samples sparse = samples_of(screen, x0, x1, y0, y1, skip, 23, x0, x1, 4);
  for (PicturePlace& p : places) {
    p = rescaled(s, halves, middles, source, refine(sparse, s, source, p));
    p.rough = best < kLittleDetail;
  }
  return places;
}

}  // namespace korax::op
