// The page's real-input transforms (host/web/fftw_web.cpp, FFTW's interface without FFTW) against
// the transform's definition, summed directly in long double: every size kind the operator asks
// for (powers of two, products of 2, 3 and 5, odd sizes) and larger primes, one and two
// dimensions, forward and back. Built natively: the page's operator runs the same code.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "host/web/include/fftw3.h"

namespace {

using Exact = std::complex<long double>;

// The unnormalised transform of rows × cols reals, the first cols / 2 + 1 columns.
std::vector<Exact> direct(const std::vector<double>& x, int rows, int cols) {
  std::vector<Exact> out;
  for (int v = 0; v < rows; ++v)
    for (int u = 0; u <= cols / 2; ++u) {
      Exact s = 0;
      for (int y = 0; y < rows; ++y)
        for (int c = 0; c < cols; ++c) {
          const long double turn = -2 * std::numbers::pi_v<long double> *
                                   (static_cast<long double>(u * c % cols) / cols + static_cast<long double>(v * y % rows) / rows);
          s += static_cast<long double>(x[static_cast<std::size_t>(y * cols + c)]) * Exact(std::cos(turn), std::sin(turn));
        }
      out.push_back(s);
    }
  return out;
}

std::vector<double> noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> x(n);
  for (double& v : x) v = d(random);
  return x;
}

TEST(PageTransforms, OneDimensionInDoubleMatchesTheDefinitionAndComesBack) {
  for (const int n : {1, 2, 3, 4, 5, 6, 8, 9, 12, 15, 16, 25, 30, 45, 64, 96, 100, 128, 7, 14, 77, 97, 1024}) {
    SCOPED_TRACE(n);
    const std::vector<double> x = noise(static_cast<std::size_t>(n), static_cast<unsigned>(n));
    std::vector<double> real(x);
    std::vector<fftw_complex> spectrum(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan forward = fftw_plan_dft_r2c_1d(n, real.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum.data(), real.data(), FFTW_ESTIMATE);
    fftw_execute_dft_r2c(forward, real.data(), spectrum.data());
    EXPECT_EQ(real, x);  // the input is left as it was
    const std::vector<Exact> want = direct(x, 1, n);
    for (int k = 0; k <= n / 2; ++k) {
      EXPECT_NEAR(spectrum[static_cast<std::size_t>(k)][0], static_cast<double>(want[static_cast<std::size_t>(k)].real()), 1e-11 * n) << k;
      EXPECT_NEAR(spectrum[static_cast<std::size_t>(k)][1], static_cast<double>(want[static_cast<std::size_t>(k)].imag()), 1e-11 * n) << k;
    }
    fftw_execute_dft_c2r(inverse, spectrum.data(), real.data());
    for (int j = 0; j < n; ++j) EXPECT_NEAR(real[static_cast<std::size_t>(j)], n * x[static_cast<std::size_t>(j)], 1e-11 * n) << j;
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
  }
}

TEST(PageTransforms, TwoDimensionsInFloatMatchTheDefinitionAndComeBack) {
  for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{1, 8}, {2, 2}, {3, 5}, {4, 6}, {12, 15}, {16, 9}, {9, 16}, {7, 11}, {25, 24}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    const std::vector<double> x = noise(static_cast<std::size_t>(rows * cols), static_cast<unsigned>(rows * 100 + cols));
    std::vector<float> real(x.begin(), x.end());
    const std::size_t half = static_cast<std::size_t>(rows * (cols / 2 + 1));
    std::vector<fftwf_complex> spectrum(half);
    fftwf_plan forward = fftwf_plan_dft_r2c_2d(rows, cols, real.data(), spectrum.data(), FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_2d(rows, cols, spectrum.data(), real.data(), FFTW_ESTIMATE);
    fftwf_execute_dft_r2c(forward, real.data(), spectrum.data());
    const std::vector<double> rounded(real.begin(), real.end());
    const std::vector<Exact> want = direct(rounded, rows, cols);
    const double tolerance = 1e-5 * rows * cols;
    for (std::size_t i = 0; i < half; ++i) {
      EXPECT_NEAR(spectrum[i][0], static_cast<double>(want[i].real()), tolerance) << i;
      EXPECT_NEAR(spectrum[i][1], static_cast<double>(want[i].imag()), tolerance) << i;
    }
    fftwf_execute_dft_c2r(inverse, spectrum.data(), real.data());
    for (std::size_t j = 0; j < real.size(); ++j) EXPECT_NEAR(real[j], rows * cols * rounded[j], tolerance) << j;
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
  }
}

// FFTW takes the first number of a row's half spectrum (and the last, for even sizes) as real:
// an imaginary part there, which a real row's spectrum never has, is left out of the inverse.
TEST(PageTransforms, TheInverseTakesTheEndsOfAHalfSpectrumAsReal) {
  for (const int n : {8, 9}) {
    std::vector<fftw_complex> spectrum(static_cast<std::size_t>(n / 2 + 1));
    for (fftw_complex& c : spectrum) c[0] = c[1] = 0;
    spectrum[0][0] = 1, spectrum[0][1] = 5;
    if (n % 2 == 0) spectrum[static_cast<std::size_t>(n / 2)][1] = 3;
    std::vector<double> real(static_cast<std::size_t>(n));
    fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum.data(), real.data(), FFTW_ESTIMATE);
    fftw_execute_dft_c2r(inverse, spectrum.data(), real.data());
    for (const double v : real) EXPECT_NEAR(v, 1.0, 1e-12) << n;
    fftw_destroy_plan(inverse);
  }
}

}  // namespace
