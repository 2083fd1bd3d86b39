// Momentary loudness for the page's operator, as libebur128 computes it: each channel through the
// K-weighting filter (the high shelf and the high-pass of ITU-R BS.1770, designed for the rate,
// in one fourth-order section), the filtered samples kept for the last 400 ms (four blocks of
// 100 ms, starting as silence), and the loudness -0.691 + 10 log10 of the channels' summed mean
// square over that window.

#include <cfloat>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "host/web/include/ebur128.h"

struct ebur128_state {
  unsigned channels = 0;
  double b[5]{}, a[5]{};
  std::vector<double> v;     // each channel's filter state, 5 values
  std::vector<double> data;  // the window, frames × channels, a ring
  std::size_t frames = 0, at = 0;
};

extern "C" {

ebur128_state* ebur128_init(unsigned int channels, unsigned long samplerate, int mode) {
  if (mode != EBUR128_MODE_M || channels == 0 || samplerate == 0) return nullptr;
  auto* st = new (std::nothrow) ebur128_state;
  if (st == nullptr) return nullptr;
  const double rate = static_cast<double>(samplerate);
  double f0 = 1681.974450955533, G = 3.999843853973347, Q = 0.7071752369554196;
  double K = std::tan(std::numbers::pi * f0 / rate);
  const double Vh = std::pow(10.0, G / 20.0), Vb = std::pow(Vh, 0.4996667741545416);
  double pb[3], pa[3] = {1.0, 0.0, 0.0};
  const double rb[3] = {1.0, -2.0, 1.0};
  double ra[3] = {1.0, 0.0, 0.0};
  const double a0 = 1.0 + K / Q + K * K;
  pb[0] = (Vh + Vb * K / Q + K * K) / a0;
  pb[1] = 2.0 * (K * K - Vh) / a0;
  pb[2] = (Vh - Vb * K / Q + K * K) / a0;
  pa[1] = 2.0 * (K * K - 1.0) / a0;
  pa[2] = (1.0 - K / Q + K * K) / a0;
  f0 = 38.13547087602444;
  Q = 0.5003270373238773;
  K = std::tan(std::numbers::pi * f0 / rate);
  ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
  ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);
  st->b[0] = pb[0] * rb[0];
  st->b[1] = pb[0] * rb[1] + pb[1] * rb[0];
  st->b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
  st->b[3] = pb[1] * rb[2] + pb[2] * rb[1];
  st->b[4] = pb[2] * rb[2];
  st->a[0] = pa[0] * ra[0];
  st->a[1] = pa[0] * ra[1] + pa[1] * ra[0];
  st->a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
  st->a[3] = pa[1] * ra[2] + pa[2] * ra[1];
  st->a[4] = pa[2] * ra[2];
  st->channels = channels;
  st->v.assign(static_cast<std::size_t>(channels) * 5, 0.0);
  const std::size_t block = (samplerate + 5) / 10;  // 100 ms
  st->frames = block * 4;
  st->data.assign(st->frames * channels, 0.0);
  return st;
}

void ebur128_destroy(ebur128_state** st) {
  delete *st;
  *st = nullptr;
}

int ebur128_add_frames_float(ebur128_state* st, const float* src, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < st->channels; ++c) {
      double* v = &st->v[static_cast<std::size_t>(c) * 5];
      v[0] = static_cast<double>(src[i * st->channels + c]) - st->a[1] * v[1] - st->a[2] * v[2] -
             st->a[3] * v[3] - st->a[4] * v[4];
      const double out = st->b[0] * v[0] + st->b[1] * v[1] + st->b[2] * v[2] + st->b[3] * v[3] +
                         st->b[4] * v[4];
      st->data[st->at * st->channels + c] = out;
      v[4] = std::fabs(v[3]) < DBL_MIN ? 0.0 : v[3];
      v[3] = std::fabs(v[2]) < DBL_MIN ? 0.0 : v[2];
      v[2] = std::fabs(v[1]) < DBL_MIN ? 0.0 : v[1];
      v[1] = std::fabs(v[0]) < DBL_MIN ? 0.0 : v[0];
    }
    st->at = (st->at + 1) % st->frames;
  }
  return EBUR128_SUCCESS;
}

int ebur128_loudness_momentary(ebur128_state* st, double* out) {
  double energy = 0;
  for (unsigned c = 0; c < st->channels; ++c) {
    double sum = 0;
    for (std::size_t i = 0; i < st->frames; ++i) {
      const double s = st->data[i * st->channels + c];
      sum += s * s;
    }
    energy += sum;
  }
  energy /= static_cast<double>(st->frames);
  *out = energy <= 0.0 ? -HUGE_VAL : 10 * std::log10(energy) - 0.691;
  return EBUR128_SUCCESS;
}
}
