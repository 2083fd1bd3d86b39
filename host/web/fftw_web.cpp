// Real-input transforms for the page's operator, as FFTW computes them (unnormalised; the inverse
// gives n times the signal), in the plan's own precision (double for fftw_, float for fftwf_).
//
// A plan holds what its size needs, worked out once as FFTW's plans do: the size's factors
// (4 first, then 2, 3, 5 and any other prime) and each pass's turns. A transform is a Stockham
// pass for each factor, reading one buffer and writing the other, so that no reordering pass is
// needed; the passes' innermost loops run over neighbouring numbers. A real row of even size is
// transformed as a complex row of half the size, its two halves told apart afterwards; the
// columns of a two-dimensional transform all go through each pass together, as one transform of
// rows of numbers.

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "host/web/include/fftw3.h"

namespace {

// One pass: the factor p, and the turns w^(i t) (w = e^(sign 2πi / length)) for i below the
// pass's length / p and t from 1 to p - 1, as the pass reads them.
template <typename Real>
struct Pass {
  int p = 0;
  std::vector<std::complex<Real>> turn;
};

// A complex transform of one size and sign, applied to `batch` interleaved rows at once (the
// element k of row c at k * batch + c).
template <typename Real>
struct ComplexPlan {
  using C = std::complex<Real>;
  int n = 0, sign = -1;
  std::vector<Pass<Real>> passes;

  ComplexPlan() = default;
  ComplexPlan(int size, int s) : n(size), sign(s) {
    std::vector<int> factors;
    int rest = n;
    while (rest % 4 == 0) factors.push_back(4), rest /= 4;
    for (int f = 2; rest > 1; ++f)
      while (rest % f == 0) factors.push_back(f), rest /= f;
    int length = n;
    for (const int p : factors) {
      Pass<Real> pass;
      pass.p = p;
      const int m = length / p;
      pass.turn.resize(static_cast<std::size_t>(m) * static_cast<std::size_t>(p - 1));
      for (int i = 0; i < m; ++i)
        for (int t = 1; t < p; ++t)
          pass.turn[static_cast<std::size_t>(i) * static_cast<std::size_t>(p - 1) + static_cast<std::size_t>(t - 1)] =
              C(std::polar(1.0, sign * 2 * std::numbers::pi * static_cast<double>(static_cast<long long>(i) * t) / length));
      passes.push_back(std::move(pass));
      length = m;
    }
  }

  // Transforms x (n × batch numbers) in place, with y as much room again.
  void run(C* x, C* y, std::size_t batch) const {
    std::size_t s = batch;
    std::size_t length = static_cast<std::size_t>(n);
    C* from = x;
    C* to = y;
    for (const Pass<Real>& pass : passes) {
      const std::size_t p = static_cast<std::size_t>(pass.p), m = length / p;
      switch (pass.p) {
        case 4: pass4(pass, from, to, s, m); break;
        case 2: pass2(pass, from, to, s, m); break;
        case 3: pass3(pass, from, to, s, m); break;
        default: pass_prime(pass, from, to, s, m); break;
      }
      std::swap(from, to);
      length = m;
      s *= p;
    }
    if (from != x) std::copy(from, from + static_cast<std::size_t>(n) * batch, x);
  }

 private:
  // Each pass takes element i + r m (r below p) of every sequence of the length still to do,
  // transforms those p numbers, turns output t by w^(i t) and writes it where the sequence of
  // element t of the next pass keeps its element i: the result comes out in order.
  static void pass2(const Pass<Real>& pass, const C* x, C* y, std::size_t s, std::size_t m) {
    for (std::size_t i = 0; i < m; ++i) {
      const C w = pass.turn[i];
      const C* a0 = x + s * i;
      const C* a1 = x + s * (i + m);
      C* b0 = y + s * (2 * i);
      C* b1 = b0 + s;
      for (std::size_t q = 0; q < s; ++q) {
        const C a = a0[q], b = a1[q];
        b0[q] = a + b;
        b1[q] = (a - b) * w;
      }
    }
  }

  void pass4(const Pass<Real>& pass, const C* x, C* y, std::size_t s, std::size_t m) const {
    const Real sg = static_cast<Real>(sign);
    for (std::size_t i = 0; i < m; ++i) {
      const C w1 = pass.turn[3 * i], w2 = pass.turn[3 * i + 1], w3 = pass.turn[3 * i + 2];
      const C* a0 = x + s * i;
      const C* a1 = x + s * (i + m);
      const C* a2 = x + s * (i + 2 * m);
      const C* a3 = x + s * (i + 3 * m);
      C* b0 = y + s * (4 * i);
      C* b1 = b0 + s;
      C* b2 = b1 + s;
      C* b3 = b2 + s;
      for (std::size_t q = 0; q < s; ++q) {
        const C t0 = a0[q] + a2[q], t1 = a0[q] - a2[q], t2 = a1[q] + a3[q], d = a1[q] - a3[q];
        const C t3(-sg * d.imag(), sg * d.real());  // (a1 - a3) times e^(sign πi / 2)
        b0[q] = t0 + t2;
        b1[q] = (t1 + t3) * w1;
        b2[q] = (t0 - t2) * w2;
        b3[q] = (t1 - t3) * w3;
      }
    }
  }

  void pass3(const Pass<Real>& pass, const C* x, C* y, std::size_t s, std::size_t m) const {
    const Real half_root3 = static_cast<Real>(sign * std::numbers::sqrt3 / 2);
    for (std::size_t i = 0; i < m; ++i) {
      const C w1 = pass.turn[2 * i], w2 = pass.turn[2 * i + 1];
      const C* a0 = x + s * i;
      const C* a1 = x + s * (i + m);
      const C* a2 = x + s * (i + 2 * m);
      C* b0 = y + s * (3 * i);
      C* b1 = b0 + s;
      C* b2 = b1 + s;
      for (std::size_t q = 0; q < s; ++q) {
        const C sum = a1[q] + a2[q], d = a1[q] - a2[q];
        const C mid = a0[q] - sum * static_cast<Real>(0.5);
        const C turned(-half_root3 * d.imag(), half_root3 * d.real());
        b0[q] = a0[q] + sum;
        b1[q] = (mid + turned) * w1;
        b2[q] = (mid - turned) * w2;
      }
    }
  }

  // 5 and any larger prime: the p-point transform written out.
  void pass_prime(const Pass<Real>& pass, const C* x, C* y, std::size_t s, std::size_t m) const {
    const std::size_t p = static_cast<std::size_t>(pass.p);
    std::vector<C> root(p);
    for (std::size_t j = 0; j < p; ++j)
      root[j] = C(std::polar(1.0, sign * 2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(p)));
    std::vector<C> a(p);
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t q = 0; q < s; ++q) {
        for (std::size_t r = 0; r < p; ++r) a[r] = x[q + s * (i + r * m)];
        for (std::size_t t = 0; t < p; ++t) {
          C sum = a[0];
          for (std::size_t r = 1, rt = t; r < p; ++r, rt = (rt + t) % p) sum += a[r] * root[rt];
          y[q + s * (p * i + t)] = t == 0 ? sum : sum * pass.turn[i * (p - 1) + t - 1];
        }
      }
    }
  }
};

// Work space of one precision, kept from one transform to the next (grown as needed).
template <typename Real>
std::vector<std::complex<Real>>& scratch(int which, std::size_t n) {
  thread_local std::vector<std::complex<Real>> space[3];
  std::vector<std::complex<Real>>& v = space[which];
  if (v.size() < n) v.resize(n);
  return v;
}

// The real rows of a size: even sizes through a complex transform of half the size.
template <typename Real>
struct RealRows {
  using C = std::complex<Real>;
  int n = 0;
  ComplexPlan<Real> half_forward, half_inverse;  // even n: n / 2
  ComplexPlan<Real> whole_forward, whole_inverse;  // odd n: n
  std::vector<C> turn;  // even n: e^(-2πi k / n), k up to n / 2

  explicit RealRows(int size) : n(size) {
    if (n % 2 == 0) {
      half_forward = ComplexPlan<Real>(n / 2, -1);
      half_inverse = ComplexPlan<Real>(n / 2, +1);
      for (int k = 0; k <= n / 2; ++k) turn.push_back(C(std::polar(1.0, -2 * std::numbers::pi * k / n)));
    } else {
      whole_forward = ComplexPlan<Real>(n, -1);
      whole_inverse = ComplexPlan<Real>(n, +1);
    }
  }

  // One row: n reals into n / 2 + 1 numbers.
  void forward(const Real* in, C* out) const {
    if (n % 2 != 0) {
      std::vector<C>& z = scratch<Real>(0, static_cast<std::size_t>(n));
      std::vector<C>& y = scratch<Real>(1, static_cast<std::size_t>(n));
      for (int j = 0; j < n; ++j) z[static_cast<std::size_t>(j)] = C(in[j], 0);
      whole_forward.run(z.data(), y.data(), 1);
      std::copy(z.begin(), z.begin() + n / 2 + 1, out);
      return;
    }
    const int h = n / 2;
    std::vector<C>& z = scratch<Real>(0, static_cast<std::size_t>(h));
    std::vector<C>& y = scratch<Real>(1, static_cast<std::size_t>(h));
    for (int j = 0; j < h; ++j) z[static_cast<std::size_t>(j)] = C(in[2 * j], in[2 * j + 1]);
    half_forward.run(z.data(), y.data(), 1);
    // z holds the even samples' transform plus i times the odd ones': E + w^k O for each k.
    for (int k = 0; k <= h; ++k) {
      const C a = z[static_cast<std::size_t>(k % h)], b = std::conj(z[static_cast<std::size_t>((h - k) % h)]);
      const C even = (a + b) * static_cast<Real>(0.5);
      const C odd = (a - b) * C(0, static_cast<Real>(-0.5));
      out[k] = even + turn[static_cast<std::size_t>(k)] * odd;
    }
  }

  // One row back: n / 2 + 1 numbers into n reals (n times the row), the first and, for even n,
  // the last taken as real as FFTW takes them.
  void inverse(const C* in, Real* out) const {
    if (n % 2 != 0) {
      std::vector<C>& z = scratch<Real>(0, static_cast<std::size_t>(n));
      std::vector<C>& y = scratch<Real>(1, static_cast<std::size_t>(n));
      z[0] = C(in[0].real(), 0);
      for (int k = 1; k <= n / 2; ++k) z[static_cast<std::size_t>(k)] = in[k], z[static_cast<std::size_t>(n - k)] = std::conj(in[k]);
      whole_inverse.run(z.data(), y.data(), 1);
      for (int j = 0; j < n; ++j) out[j] = z[static_cast<std::size_t>(j)].real();
      return;
    }
    const int h = n / 2;
    std::vector<C>& z = scratch<Real>(0, static_cast<std::size_t>(h));
    std::vector<C>& y = scratch<Real>(1, static_cast<std::size_t>(h));
    const auto at = [&](int k) { return k == 0 || k == h ? C(in[k].real(), 0) : in[k]; };
    for (int k = 0; k < h; ++k) {
      const C a = at(k), b = std::conj(at(h - k));
      // Twice the even samples' transform, plus i times twice the odd ones'.
      z[static_cast<std::size_t>(k)] = (a + b) + C(0, 1) * ((a - b) * std::conj(turn[static_cast<std::size_t>(k)]));
    }
    half_inverse.run(z.data(), y.data(), 1);
    for (int j = 0; j < h; ++j) out[2 * j] = z[static_cast<std::size_t>(j)].real(), out[2 * j + 1] = z[static_cast<std::size_t>(j)].imag();
  }
};

// A real transform of rows × cols (rows 1 for one dimension), forward and back.
template <typename Real>
struct Plan {
  using C = std::complex<Real>;
  int rows, cols;
  RealRows<Real> row;
  ComplexPlan<Real> column_forward, column_inverse;

  Plan(int n0, int n1) : rows(n0), cols(n1), row(n1) {
    if (rows > 1) column_forward = ComplexPlan<Real>(rows, -1), column_inverse = ComplexPlan<Real>(rows, +1);
  }

  void forward(const Real* in, Real (*out)[2]) const {
    const std::size_t half = static_cast<std::size_t>(cols / 2 + 1);
    C* o = reinterpret_cast<C*>(out);
    for (int y = 0; y < rows; ++y) row.forward(in + static_cast<std::size_t>(y) * static_cast<std::size_t>(cols), o + static_cast<std::size_t>(y) * half);
    if (rows > 1) column_forward.run(o, scratch<Real>(2, static_cast<std::size_t>(rows) * half).data(), half);
  }

  void inverse(const Real (*in)[2], Real* out) const {
    const std::size_t half = static_cast<std::size_t>(cols / 2 + 1), all = static_cast<std::size_t>(rows) * half;
    const C* i = reinterpret_cast<const C*>(in);
    std::vector<C> columns(i, i + all);  // the input stays as it was
    if (rows > 1) column_inverse.run(columns.data(), scratch<Real>(2, all).data(), half);
    for (int y = 0; y < rows; ++y)
      row.inverse(columns.data() + static_cast<std::size_t>(y) * half, out + static_cast<std::size_t>(y) * static_cast<std::size_t>(cols));
  }
};

}  // namespace

struct korax_fft_plan : Plan<double> {
  using Plan<double>::Plan;
};
struct korax_fftf_plan : Plan<float> {
  using Plan<float>::Plan;
};

extern "C" {

double* fftw_alloc_real(std::size_t n) { return static_cast<double*>(std::malloc(n * sizeof(double))); }
fftw_complex* fftw_alloc_complex(std::size_t n) { return static_cast<fftw_complex*>(std::malloc(n * sizeof(fftw_complex))); }
void fftw_free(void* p) { std::free(p); }
fftw_plan fftw_plan_dft_r2c_1d(int n, double*, fftw_complex*, unsigned) { return n > 0 ? new korax_fft_plan(1, n) : nullptr; }
fftw_plan fftw_plan_dft_c2r_1d(int n, fftw_complex*, double*, unsigned) { return n > 0 ? new korax_fft_plan(1, n) : nullptr; }
fftw_plan fftw_plan_dft_r2c_2d(int n0, int n1, double*, fftw_complex*, unsigned) {
  return n0 > 0 && n1 > 0 ? new korax_fft_plan(n0, n1) : nullptr;
}
fftw_plan fftw_plan_dft_c2r_2d(int n0, int n1, fftw_complex*, double*, unsigned) {
  return n0 > 0 && n1 > 0 ? new korax_fft_plan(n0, n1) : nullptr;
}
void fftw_execute_dft_r2c(fftw_plan p, double* in, fftw_complex* out) { p->forward(in, out); }
void fftw_execute_dft_c2r(fftw_plan p, fftw_complex* in, double* out) { p->inverse(in, out); }
void fftw_destroy_plan(fftw_plan p) { delete p; }
void fftw_cleanup(void) {}

float* fftwf_alloc_real(std::size_t n) { return static_cast<float*>(std::malloc(n * sizeof(float))); }
fftwf_complex* fftwf_alloc_complex(std::size_t n) { return static_cast<fftwf_complex*>(std::malloc(n * sizeof(fftwf_complex))); }
void fftwf_free(void* p) { std::free(p); }
fftwf_plan fftwf_plan_dft_r2c_2d(int n0, int n1, float*, fftwf_complex*, unsigned) {
  return n0 > 0 && n1 > 0 ? new korax_fftf_plan(n0, n1) : nullptr;
}
fftwf_plan fftwf_plan_dft_c2r_2d(int n0, int n1, fftwf_complex*, float*, unsigned) {
  return n0 > 0 && n1 > 0 ? new korax_fftf_plan(n0, n1) : nullptr;
}
void fftwf_execute_dft_r2c(fftwf_plan p, float* in, fftwf_complex* out) { p->forward(in, out); }
void fftwf_execute_dft_c2r(fftwf_plan p, fftwf_complex* in, float* out) { p->inverse(in, out); }
void fftwf_destroy_plan(fftwf_plan p) { delete p; }
}
