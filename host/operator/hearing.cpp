#include "host/operator/hearing.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "host/disk/tune.h"

namespace korax::op {

void Ears::hear(const machine::SpeakerBlock& block) {
  if (block.count == 0 || block.rate <= 0) return;
  blocks_.push_back({block.start, block.rate, std::vector<float>(block.left, block.left + block.count),
                     std::vector<float>(block.right, block.right + block.count),
                     {block.later.begin(), block.later.end()}});
  const Nanos oldest = blocks_.back().end() - kMemory;
  while (!blocks_.empty() && blocks_.front().end() < oldest) blocks_.pop_front();
}

void Ears::work_out(Block& b, std::size_t from, std::size_t to) {
  if (b.later.empty() || from >= to) return;
  std::vector<machine::SpeakerBlock::Later> left_over;
  for (machine::SpeakerBlock::Later& l : b.later) {
    const std::size_t a = std::max(from, l.from), z = std::min(to, l.to);
    if (a >= z) {
      left_over.push_back(std::move(l));
      continue;
    }
    l.samples->render(l.first + (a - l.from), z - a, &b.left[a], &b.right[a]);
    if (l.from < a) left_over.push_back({l.from, a, l.samples, l.first});
    if (z < l.to) left_over.push_back({z, l.to, l.samples, l.first + (z - l.from)});
  }
  b.later = std::move(left_over);
}

std::vector<float> Ears::samples(int channel, Nanos from, Nanos to) const {
  std::vector<float> out;
  for (Block& b : blocks_) {
    if (b.end() <= from || b.start >= to) continue;
    const double per = 1e9 / b.rate;
    const auto first = static_cast<std::size_t>(
        std::max(0.0, std::ceil(static_cast<double>(from - b.start) / per - 1e-9)));
    const auto end = static_cast<std::size_t>(std::clamp(
        std::ceil(static_cast<double>(to - b.start) / per - 1e-9), 0.0, static_cast<double>(b.left.size())));
    work_out(b, first, end);
    for (std::size_t i = first; i < end; ++i)
      out.push_back(channel == 0   ? b.left[i]
                    : channel == 1 ? b.right[i]
                                   : (b.left[i] + b.right[i]) / 2);
  }
  return out;
}

double level_db(const std::vector<float>& signal) {
  double power = 0;
  for (const float v : signal) power += static_cast<double>(v) * v;
  if (signal.empty() || power <= 0) return -120.0;
  return std::max(-120.0, 10 * std::log10(power / static_cast<double>(signal.size())));
}

namespace {

using Complex = std::complex<double>;

// The discrete Fourier transform in place (size a power of two); `inverse` without the 1/n.
void fft(std::vector<Complex>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each stage's twiddle factors, by the same rotation step after step, once for all its groups.
  thread_local std::vector<double> wr, wi;
  wr.resize(n / 2), wi.resize(n / 2);
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2 * M_PI / static_cast<double>(len) * (inverse ? 1 : -1);
    const Complex step(std::cos(angle), std::sin(angle));
    const std::size_t half = len / 2;
    Complex w(1);
    for (std::size_t k = 0; k < half; ++k) {
      wr[k] = w.real(), wi[k] = w.imag();
      w *= step;
    }
    double* const data = reinterpret_cast<double*>(a.data());  // re, im, re, im, ...
    for (std::size_t i = 0; i < n; i += len) {
      double* const lo = data + 2 * i;
      double* const hi = data + 2 * (i + half);
      for (std::size_t k = 0; k < half; ++k) {
        const double ur = lo[2 * k], ui = lo[2 * k + 1], xr = hi[2 * k], xi = hi[2 * k + 1];
        const double vr = xr * wr[k] - xi * wi[k], vi = xr * wi[k] + xi * wr[k];
        lo[2 * k] = ur + vr, lo[2 * k + 1] = ui + vi;
        hi[2 * k] = ur - vr, hi[2 * k + 1] = ui - vi;
      }
    }
  }
}

}  // namespace

Found find_signal(const std::vector<float>& heard, const std::vector<float>& known,
                  std::size_t last_start) {
  Found found;
  const std::size_t h = heard.size(), k = known.size();
  if (h == 0 || k < 64) return found;
  last_start = std::min(last_start, h - 1);
  // Every placement's sum of products at once: the correlation of the two through the transform
  // (both together as the real and imaginary parts of one).
  std::size_t n = 1;
  while (n < h + k) n <<= 1;
  // A few megabytes a question: kept from one to the next rather than mapped afresh each time.
  thread_local std::vector<Complex> a;
  a.assign(n, Complex(0));
  for (std::size_t i = 0; i < h; ++i) a[i].real(heard[i]);
  for (std::size_t i = 0; i < k; ++i) a[i].imag(known[i]);
  fft(a, false);
  // The cross spectrum, in place: bins i and n - i are worked out together from the two.
  const auto cross = [n](std::size_t i) {
    const Complex x = a[i], y = std::conj(a[(n - i) % n]);
    const Complex hf = (x + y) / 2.0, kf = (x - y) / Complex(0, 2);  // the two transforms apart
    return hf * std::conj(kf);
  };
  for (std::size_t i = 0; i <= n / 2; ++i) {
    const std::size_t j = (n - i) % n;
    const Complex ci = cross(i), cj = cross(j);
    a[i] = ci;
    a[j] = cj;
  }
  std::vector<Complex>& c = a;
  fft(c, true);
  // The energies over each placement's overlap, from running sums.
  std::vector<double> hs(h + 1, 0), ks(k + 1, 0);
  for (std::size_t i = 0; i < h; ++i) hs[i + 1] = hs[i] + static_cast<double>(heard[i]) * heard[i];
  for (std::size_t i = 0; i < k; ++i) ks[i + 1] = ks[i] + static_cast<double>(known[i]) * known[i];
  const std::size_t least = std::min(k, (k + 1) / 2);
  for (std::size_t at = 0; at <= last_start; ++at) {
    const std::size_t overlap = std::min(k, h - at);
    if (overlap < least) break;
    const double eh = hs[at + overlap] - hs[at], ek = ks[overlap];
    if (eh <= 0 || ek <= 0) continue;
    const double sum = c[at].real() / static_cast<double>(n);
    const double r = sum / std::sqrt(eh * ek);
    if (r > found.correlation) {
      found.correlation = r;
      found.at = at;
      // The known signal's part: its waveform scaled by sum / ek, over the overlap.
      const double power = sum > 0 ? sum * sum / ek / static_cast<double>(overlap) : 0;
      found.level_db = power > 0 ? std::max(-120.0, 10 * std::log10(power)) : -120.0;
    }
  }
  return found;
}

const std::vector<float>& tune_waveform() {
  static const std::vector<float> wave = [] {
    const std::vector<std::uint8_t> tune = host::korax_tune();
    std::vector<float> out(tune.size());
    for (std::size_t i = 0; i < tune.size(); ++i) out[i] = (static_cast<float>(tune[i]) - 128) / 128;
    return out;
  }();
  return wave;
}

}  // namespace korax::op
