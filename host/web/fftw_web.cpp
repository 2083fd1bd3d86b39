// Real-input transforms for the page's operator, as FFTW computes them (unnormalised; the inverse
// gives n times the signal): a recursive mixed-radix transform in double precision.

#include <cmath>
#include <complex>
#include <cstdlib>
#include <map>
#include <utility>
#include <numbers>
#include <vector>

#include "host/web/include/fftw3.h"

struct korax_fft_plan {
  int n0 = 0, n1 = 0;  // one-dimensional: n1 is the size and n0 is 1
};

namespace {

using Complex = std::complex<double>;

// The turns of a size, e^(sign 2πi t / n) for t below n: worked out once for each size.
const std::vector<Complex>& turns(int n, int sign) {
  thread_local std::map<std::pair<int, int>, std::vector<Complex>> made;
  std::vector<Complex>& turn = made[{n, sign}];
  if (turn.empty()) {
    turn.resize(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) turn[static_cast<std::size_t>(t)] = std::polar(1.0, sign * 2 * std::numbers::pi * t / n);
  }
  return turn;
}

// The transform of a[0], a[stride], … (n of them) into out[0 … n); sign -1 forward, +1 inverse.
void transform(const Complex* a, std::size_t stride, int n, int sign, Complex* out) {
  if (n == 1) {
    out[0] = a[0];
    return;
  }
  int p = 0;
  for (const int f : {2, 3, 5})
    if (n % f == 0) {
      p = f;
      break;
    }
  if (p == 0) {  // a factor the operator never asks for: directly
    for (int k = 0; k < n; ++k) {
      Complex s = 0;
      for (int j = 0; j < n; ++j)
        s += a[static_cast<std::size_t>(j) * stride] *
             std::polar(1.0, sign * 2 * std::numbers::pi * static_cast<double>(static_cast<long long>(j) * k % n) / n);
      out[k] = s;
    }
    return;
  }
  const int m = n / p;
  std::vector<Complex> parts(static_cast<std::size_t>(n));
  for (int r = 0; r < p; ++r) transform(a + static_cast<std::size_t>(r) * stride, stride * p, m, sign, &parts[static_cast<std::size_t>(r * m)]);
  const std::vector<Complex>& turn = turns(n, sign);
  for (int k = 0; k < n; ++k) {
    Complex s = parts[static_cast<std::size_t>(k % m)];
    for (int r = 1; r < p; ++r)
      s += parts[static_cast<std::size_t>(r * m + k % m)] * turn[static_cast<std::size_t>(static_cast<long long>(r) * k % n)];
    out[k] = s;
  }
}

void transform(std::vector<Complex>& v, int sign) {
  std::vector<Complex> out(v.size());
  transform(v.data(), 1, static_cast<int>(v.size()), sign, out.data());
  v.swap(out);
}

template <typename Real, typename Cell>
void r2c(const korax_fft_plan& p, const Real* in, Cell* out) {
  const int rows = p.n0, cols = p.n1, half = cols / 2 + 1;
  std::vector<std::vector<Complex>> spectrum(static_cast<std::size_t>(rows));
  for (int y = 0; y < rows; ++y) {
    std::vector<Complex> row(static_cast<std::size_t>(cols));
    for (int x = 0; x < cols; ++x) row[static_cast<std::size_t>(x)] = in[static_cast<std::size_t>(y) * cols + x];
    transform(row, -1);
    row.resize(static_cast<std::size_t>(half));
    spectrum[static_cast<std::size_t>(y)] = std::move(row);
  }
  std::vector<Complex> column(static_cast<std::size_t>(rows));
  for (int x = 0; x < half; ++x) {
    for (int y = 0; y < rows; ++y) column[static_cast<std::size_t>(y)] = spectrum[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    if (rows > 1) transform(column, -1);
    for (int y = 0; y < rows; ++y) {
      out[static_cast<std::size_t>(y) * half + x][0] = static_cast<Real>(column[static_cast<std::size_t>(y)].real());
      out[static_cast<std::size_t>(y) * half + x][1] = static_cast<Real>(column[static_cast<std::size_t>(y)].imag());
    }
  }
}

template <typename Real, typename Cell>
void c2r(const korax_fft_plan& p, const Cell* in, Real* out) {
  const int rows = p.n0, cols = p.n1, half = cols / 2 + 1;
  std::vector<std::vector<Complex>> spectrum(static_cast<std::size_t>(rows),
                                             std::vector<Complex>(static_cast<std::size_t>(half)));
  std::vector<Complex> column(static_cast<std::size_t>(rows));
  for (int x = 0; x < half; ++x) {
    for (int y = 0; y < rows; ++y)
      column[static_cast<std::size_t>(y)] = Complex(in[static_cast<std::size_t>(y) * half + x][0], in[static_cast<std::size_t>(y) * half + x][1]);
    if (rows > 1) transform(column, +1);
    for (int y = 0; y < rows; ++y) spectrum[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = column[static_cast<std::size_t>(y)];
  }
  std::vector<Complex> row(static_cast<std::size_t>(cols));
  for (int y = 0; y < rows; ++y) {
    // The row's whole spectrum from its half: the rest is the conjugate mirror.
    for (int k = 0; k < cols; ++k)
      row[static_cast<std::size_t>(k)] = k < half ? spectrum[static_cast<std::size_t>(y)][static_cast<std::size_t>(k)]
                                                  : std::conj(spectrum[static_cast<std::size_t>(y)][static_cast<std::size_t>(cols - k)]);
    transform(row, +1);
    for (int x = 0; x < cols; ++x) out[static_cast<std::size_t>(y) * cols + x] = static_cast<Real>(row[static_cast<std::size_t>(x)].real());
  }
}

korax_fft_plan* plan(int n0, int n1) { return new korax_fft_plan{n0, n1}; }

}  // namespace

extern "C" {

double* fftw_alloc_real(std::size_t n) { return static_cast<double*>(std::malloc(n * sizeof(double))); }
fftw_complex* fftw_alloc_complex(std::size_t n) { return static_cast<fftw_complex*>(std::malloc(n * sizeof(fftw_complex))); }
void fftw_free(void* p) { std::free(p); }
fftw_plan fftw_plan_dft_r2c_1d(int n, double*, fftw_complex*, unsigned) { return plan(1, n); }
fftw_plan fftw_plan_dft_c2r_1d(int n, fftw_complex*, double*, unsigned) { return plan(1, n); }
fftw_plan fftw_plan_dft_r2c_2d(int n0, int n1, double*, fftw_complex*, unsigned) { return plan(n0, n1); }
fftw_plan fftw_plan_dft_c2r_2d(int n0, int n1, fftw_complex*, double*, unsigned) { return plan(n0, n1); }
void fftw_execute_dft_r2c(fftw_plan p, double* in, fftw_complex* out) { r2c(*p, in, out); }
void fftw_execute_dft_c2r(fftw_plan p, fftw_complex* in, double* out) { c2r(*p, in, out); }
void fftw_destroy_plan(fftw_plan p) { delete p; }
void fftw_cleanup(void) {}

float* fftwf_alloc_real(std::size_t n) { return static_cast<float*>(std::malloc(n * sizeof(float))); }
fftwf_complex* fftwf_alloc_complex(std::size_t n) { return static_cast<fftwf_complex*>(std::malloc(n * sizeof(fftwf_complex))); }
void fftwf_free(void* p) { std::free(p); }
fftwf_plan fftwf_plan_dft_r2c_2d(int n0, int n1, float*, fftwf_complex*, unsigned) { return plan(n0, n1); }
fftwf_plan fftwf_plan_dft_c2r_2d(int n0, int n1, fftwf_complex*, float*, unsigned) { return plan(n0, n1); }
void fftwf_execute_dft_r2c(fftwf_plan p, float* in, fftwf_complex* out) { r2c(*p, in, out); }
void fftwf_execute_dft_c2r(fftwf_plan p, fftwf_complex* in, float* out) { c2r(*p, in, out); }
void fftwf_destroy_plan(fftwf_plan p) { delete p; }
}
