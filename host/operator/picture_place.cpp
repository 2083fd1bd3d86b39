#include "host/operator/picture_place.h"

#include <fftw3.h>

#include <algorithm>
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

// The coarse grid's cells, in dots of the screen.
constexpr int kCell = 4;
// A placement is weighed only where it covers at least this share of the area compared: a
// picture that shows on less of it is not the full-screen picture the questions ask about.
constexpr double kLeastOverlap = 0.75;
// Coarse places weighed dot by dot: the best few, each the best within kApart cells, and of
// those no more than kPeaks nearly as good as the best.
constexpr double kNearlyAsGood = 0.15;
constexpr int kApart = 3;
constexpr std::size_t kPeaks = 4;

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

// The screen's area on the coarse grid: each cell's mean luminance (every other dot); cells in
// skipped blocks take the mean of the rest, so that they add nothing to a correlation.
Plane screen_plane(const machine::RgbImage& m, int x0, int y0, int w, int h, const std::vector<bool>* skip) {
  Plane p;
  p.w = w / kCell, p.h = h / kCell;
  p.v.assign(static_cast<std::size_t>(p.w * p.h), 0.0f);
  std::vector<bool> out(p.v.size(), false);
  const int across = w / kMatchBlock;
  double total = 0;
  int kept = 0;
  for (int v = 0; v < p.h; ++v)
    for (int u = 0; u < p.w; ++u) {
      const std::size_t i = static_cast<std::size_t>(v * p.w + u);
      const int block = (v * kCell / kMatchBlock) * across + u * kCell / kMatchBlock;
      if (skip != nullptr && static_cast<std::size_t>(block) < skip->size() && (*skip)[static_cast<std::size_t>(block)]) {
        out[i] = true;
        continue;
      }
      int s = 0;
      for (int dy = 0; dy < kCell; dy += 2)
        for (int dx = 0; dx < kCell; dx += 2)
          s += luma(&m.rgb[(static_cast<std::size_t>(y0 + v * kCell + dy) * static_cast<std::size_t>(m.width) +
                            static_cast<std::size_t>(x0 + u * kCell + dx)) * 3]);
      p.v[i] = static_cast<float>(s) / 4.0f;
      total += p.v[i], ++kept;
    }
  const float mean = kept == 0 ? 0.0f : static_cast<float>(total / kept);
  for (std::size_t i = 0; i < p.v.size(); ++i)
    if (out[i]) p.v[i] = mean;
  p.sums();
  p.keep_detail(kDetailCells);
  return p;
}

// The source on the coarse grid at a scale: each cell the mean of the pels its dots show.
Plane source_plane(SourceLines& source, const DisplayScale& s) {
  // The source's own summed-area table, (720 + 1) × (lines + 1).
  const std::vector<double>& full = source.luma_sums();
  const int fw = machine::SourceFrame::kWidth, fh = source.frame().lines();
  const auto at = [&](int x, int y) { return full[static_cast<std::size_t>(y * (fw + 1) + x)]; };
  Plane p;
  const double cw = kCell * s.across, ch = kCell * s.down;
  p.w = static_cast<int>(machine::SourceFrame::kWidth / cw);
  p.h = static_cast<int>(source.frame().lines() / ch);
  p.v.resize(static_cast<std::size_t>(std::max(0, p.w * p.h)));
  for (int v = 0; v < p.h; ++v) {
    const int y0 = static_cast<int>(std::lround(v * ch)), y1 = std::max(y0 + 1, static_cast<int>(std::lround((v + 1) * ch)));
    for (int u = 0; u < p.w; ++u) {
      const int x0 = static_cast<int>(std::lround(u * cw)), x1 = std::max(x0 + 1, static_cast<int>(std::lround((u + 1) * cw)));
      p.v[static_cast<std::size_t>(v * p.w + u)] =
          static_cast<float>((at(std::min(x1, fw), std::min(y1, fh)) - at(x0, std::min(y1, fh)) -
                              at(std::min(x1, fw), y0) + at(x0, y0)) /
                             ((std::min(x1, fw) - x0) * (std::min(y1, fh) - y0)));
    }
  }
  p.sums();
  p.keep_detail(kDetailCells);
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
  explicit RealArray(std::size_t n) : p(fftw_alloc_real(n)) { std::fill(p, p + n, 0.0); }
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
  RealArray in(static_cast<std::size_t>(t.nx * t.ny));
  for (int y = 0; y < p.h; ++y)
    std::copy_n(&p.v[static_cast<std::size_t>(y * p.w)], p.w, in.p + static_cast<std::size_t>(y * t.nx));
  fftw_execute_dft_r2c(t.forward, in.p, out);
}

// A place on the coarse grid: the source's cell (du, dv) under the screen's cell (0, 0).
struct Coarse {
  double du = 0, dv = 0, score = -1;
  DisplayScale scale;
};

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

// The best coarse places of the source at one scale, at every placement at once.
std::vector<Coarse> best_coarse(const Transforms& t, const Plane& a, const fftw_complex* fa, const Plane& b,
                   const DisplayScale& scale) {
  const std::size_t half = static_cast<std::size_t>(t.ny * (t.nx / 2 + 1));
  ComplexArray fb(half);
  transform(t, b, fb.p);
  for (std::size_t i = 0; i < half; ++i) {
    const std::complex<double> x(fa[i][0], -fa[i][1]), y(fb.p[i][0], fb.p[i][1]);
    const std::complex<double> z = x * y;
    fb.p[i][0] = z.real(), fb.p[i][1] = z.imag();
  }
  RealArray c(static_cast<std::size_t>(t.nx * t.ny));
  fftw_execute_dft_c2r(t.inverse, fb.p, c.p);
  const double norm = 1.0 / (static_cast<double>(t.nx) * t.ny);
  const auto score = [&](int du, int dv) {
    const int ix = (du % t.nx + t.nx) % t.nx, iy = (dv % t.ny + t.ny) % t.ny;
    return placed_score(a, b, du, dv, c.p[static_cast<std::size_t>(iy * t.nx + ix)] * norm);
  };
  // The best placements: each the best within kApart cells of it, the top between cells (a
  // parabola through it and its neighbours).
  std::vector<Coarse> peaks;
  const int w = a.w + b.w - 1;
  std::vector<float> map(static_cast<std::size_t>(w * (a.h + b.h - 1)));
  for (int dv = -(a.h - 1); dv < b.h; ++dv)
    for (int du = -(a.w - 1); du < b.w; ++du)
      map[static_cast<std::size_t>((dv + a.h - 1) * w + du + a.w - 1)] = static_cast<float>(score(du, dv));
  const auto at = [&](int du, int dv) {
    const int i = du + a.w - 1, j = dv + a.h - 1;
    return i < 0 || j < 0 || i >= w || j >= a.h + b.h - 1 ? -1.0f : map[static_cast<std::size_t>(j * w + i)];
  };
  const auto vertex = [](double l, double m, double r) {
    const double d = l - 2 * m + r;
    return l < 0 || r < 0 || d >= 0 ? 0.0 : std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
  };
  for (int dv = -(a.h - 1); dv < b.h; ++dv)
    for (int du = -(a.w - 1); du < b.w; ++du) {
      const float m = at(du, dv);
      if (m <= 0) continue;
      bool top = true;
      for (int j = -kApart; j <= kApart && top; ++j)
        for (int i = -kApart; i <= kApart && top; ++i)
          top = (i == 0 && j == 0) || at(du + i, dv + j) < m || (at(du + i, dv + j) == m && (j > 0 || (j == 0 && i > 0)));
      if (!top) continue;
      peaks.push_back({du + vertex(at(du - 1, dv), m, at(du + 1, dv)), dv + vertex(at(du, dv - 1), m, at(du, dv + 1)), m, scale});
    }
  std::sort(peaks.begin(), peaks.end(), [](const Coarse& l, const Coarse& r) { return l.score > r.score; });
  if (peaks.size() > kPeaks) peaks.resize(kPeaks);
  return peaks;
}

// The screen's luminance at every other dot of every `rows`-th row of the area (but skipped
// blocks), to compare with the source dot by dot.
struct Samples {
  std::vector<int> x, y;
  std::vector<float> l;
};
Samples samples_of(const machine::RgbImage& m, int x0, int x1, int y0, int y1, const std::vector<bool>* skip,
                   int rows) {
  Samples s;
  const int across = (x1 - x0) / kMatchBlock;
  for (int y = y0; y < y1; y += rows)
    for (int x = x0; x < x1; x += 2) {
      const int block = (y - y0) / kMatchBlock * across + (x - x0) / kMatchBlock;
      if (skip != nullptr && static_cast<std::size_t>(block) < skip->size() && (*skip)[static_cast<std::size_t>(block)])
        continue;
      s.x.push_back(x), s.y.push_back(y);
      s.l.push_back(static_cast<float>(luma(&m.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) +
                                                     static_cast<std::size_t>(x)) * 3])));
    }
  return s;
}

// The correlation of the samples [from, to) with the source at `p` (-1 where the source covers
// under half of them).
double correlation(const Samples& s, std::size_t from, std::size_t to, SourceLines& source, const PicturePlace& p) {
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = from; i < to; ++i) {
    const int sx = static_cast<int>(std::floor(p.column + p.across * s.x[i]));
    const int sy = static_cast<int>(std::floor(p.line + p.down * s.y[i]));
    if (sx < 0 || sx >= machine::SourceFrame::kWidth) continue;
    const machine::Ycc* line = source.line(sy);
    if (line == nullptr) continue;
    const double a = s.l[i], b = line[sx].y;
    n += 1, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
  }
  if (n * 2 < static_cast<double>(to - from) || n < 16) return -1;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va <= 1e-6 * n || vb <= 1e-6 * n) return -1;
  return (sab - sa * sb / n) / std::sqrt(va * vb) * std::min(1.0, n / (static_cast<double>(to - from) * 0.9));
}

// The best place dot by dot within two dots of `p` (whole dots across and whole lines down).
PicturePlace refine(const Samples& s, SourceLines& source, PicturePlace p) {
  const PicturePlace around = p;
  p.likeness = correlation(s, 0, s.l.size(), source, p);
  for (int j = -2; j <= 2; ++j)
    for (int i = -2; i <= 2; ++i) {
      if (i == 0 && j == 0) continue;
      PicturePlace q = around;
      q.column += i * around.across;
      q.line = std::round(around.line + j * around.down);
      q.likeness = correlation(s, 0, s.l.size(), source, q);
      if (q.likeness > p.likeness) p = q;
    }
  return p;
}

}  // namespace

std::vector<PicturePlace> find_places(const machine::RgbImage& screen, SourceLines& source, int x0, int x1,
                                      int y0, int y1, const std::vector<bool>* skip,
                                      const std::vector<DisplayScale>& scales) {
  clip(screen.width, screen.height, x0, x1, y0, y1);
  const Plane a = screen_plane(screen, x0, y0, x1 - x0, y1 - y0, skip);
  if (a.w < 4 || a.h < 4 || scales.empty()) return {};
  std::vector<Plane> planes;
  int most_w = 0, most_h = 0;
  for (const DisplayScale& s : scales) {
    planes.push_back(source_plane(source, s));
    most_w = std::max(most_w, planes.back().w), most_h = std::max(most_h, planes.back().h);
  }
  const Transforms& t = transforms(good_size(a.w + most_w), good_size(a.h + most_h));
  ComplexArray fa(static_cast<std::size_t>(t.ny * (t.nx / 2 + 1)));
  transform(t, a, fa.p);
  std::vector<Coarse> found;
  for (std::size_t i = 0; i < scales.size(); ++i)
    for (const Coarse& c : best_coarse(t, a, fa.p, planes[i], scales[i])) found.push_back(c);
  std::sort(found.begin(), found.end(), [](const Coarse& l, const Coarse& r) { return l.score > r.score; });
  if (found.empty() || found.front().score <= 0) return {};
  std::vector<PicturePlace> out;
  // Every other dot of every eighth row is enough to tell a place a dot off.
  const Samples s = samples_of(screen, x0, x1, y0, y1, skip, 8);
  std::vector<const Coarse*> taken;
  for (const Coarse& c : found) {
    if (c.score < found.front().score - kNearlyAsGood || out.size() >= kPeaks) break;
    // A picture the same along its lines (bars) or down its columns has a ridge of equal
    // placements: one of them stands for all.
    const auto on_ridge = [&](const Coarse* t) {
      return t->scale.across == c.scale.across && t->scale.down == c.scale.down && t->score - c.score < 0.01 &&
             (std::abs(t->du - c.du) <= kApart || std::abs(t->dv - c.dv) <= kApart);
    };
    if (std::any_of(taken.begin(), taken.end(), on_ridge)) continue;
    taken.push_back(&c);
    PicturePlace p;
    p.across = c.scale.across, p.down = c.scale.down;
    // Dot (x0 + kCell·u) shows the source's cell u + du, whose first pel is kCell·(u + du)·across.
    p.column = kCell * c.du * p.across - p.across * x0;
    p.line = std::round(kCell * c.dv * p.down - p.down * y0);
    out.push_back(refine(s, source, p));
  }
  return out;
}

}  // namespace korax::op
