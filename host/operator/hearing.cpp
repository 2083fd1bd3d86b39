#include "host/operator/hearing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include <ebur128.h>
#include <fftw3.h>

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

double Ears::rate(Nanos to) const {
  for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b)
    if (b->start < to) return b->rate;
  return 0;
}

double level_db(const std::vector<float>& signal) {
  double power = 0;
  for (const float v : signal) power += static_cast<double>(v) * v;
  if (signal.empty() || power <= 0) return -120.0;
  return std::max(-120.0, 10 * std::log10(power / static_cast<double>(signal.size())));
}

namespace {

// One second-order section of a high-pass filter (transposed direct form II, in doubles).
struct Section {
  double b0, b1, b2, a1, a2;
  double z1 = 0, z2 = 0;
  double step(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// The high-pass's two sections at a rate: Butterworth of the fourth order at 20 Hz (the bottom
// of hearing), by the bilinear transform with the corner pre-warped. A 50 Hz hum keeps all but
// 0.003 dB of its level, a 1 Hz drift loses 104 dB and more.
constexpr double kAudibleHz = 20.0;
std::array<Section, 2> high_pass(double rate) {
  const double k = std::tan(M_PI * kAudibleHz / rate);
  std::array<Section, 2> out{};
  const double q[2] = {0.54119610014619701, 1.3065629648763766};  // 1 / (2 cos(π/8)), 1 / (2 cos(3π/8))
  for (int i = 0; i < 2; ++i) {
    const double norm = 1 / (1 + k / q[i] + k * k);
    out[static_cast<std::size_t>(i)] = {norm, -2 * norm, norm, 2 * (k * k - 1) * norm,
                                        (1 - k / q[i] + k * k) * norm};
  }
  return out;
}

constexpr double kSilentLufs = -120.0;

double lufs(double value) {
  return std::isfinite(value) ? std::max(kSilentLufs, value) : kSilentLufs;
}

}  // namespace

std::vector<float> audible(const std::vector<float>& signal, double rate, std::size_t settle) {
  if (signal.empty() || rate <= 0) return {};
  std::array<Section, 2> filter = high_pass(rate);
  // At rest on the first sample: a signal that always stood there passes nothing.
  const double rest = signal.front();
  std::vector<float> out;
  out.reserve(signal.size() - std::min(settle, signal.size()));
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double y = filter[1].step(filter[0].step(signal[i] - rest));
    if (i >= settle) out.push_back(static_cast<float>(y));
  }
  return out;
}

Loudness loudness(const std::vector<float>& left, const std::vector<float>& right, double rate,
                  std::size_t settle) {
  Loudness out;
  const std::size_t n = std::min(left.size(), right.size());
  settle = std::min(settle, n);
  if (n == settle || rate < 16) return out;
  // What is audible of each channel, side by side as the meter takes them.
  const std::vector<float> l = audible(left, rate), r = audible(right, rate);
  std::vector<float> frames(2 * n);
  for (std::size_t i = 0; i < n; ++i) frames[2 * i] = l[i], frames[2 * i + 1] = r[i];
  const auto per_second = static_cast<unsigned long>(std::lround(rate));
  const std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(
      ebur128_init(2, per_second, EBUR128_MODE_M), [](ebur128_state* st) { ebur128_destroy(&st); });
  if (!meter) throw std::bad_alloc();
  if (settle > 0) ebur128_add_frames_float(meter.get(), frames.data(), settle);
  // The momentary loudness every 100 ms once 400 ms of the stretch have sounded (once at its
  // end, over the settling sound too, if it is shorter than that).
  const std::size_t measured = n - settle;
  const auto hop = static_cast<std::size_t>(std::max(1.0, rate / 10));
  const auto window = static_cast<std::size_t>(std::ceil(rate * 0.4));
  for (std::size_t done = 0; done < measured;) {
    const std::size_t add = std::min(hop, measured - done);
    ebur128_add_frames_float(meter.get(), frames.data() + 2 * (settle + done), add);
    done += add;
    double value = 0;
    if ((done >= window || done == measured) &&
        ebur128_loudness_momentary(meter.get(), &value) == EBUR128_SUCCESS)
      out.loudest = std::max(out.loudest, lufs(value));
  }
  return out;
}

Loudness loudness(const Ears& ears, Nanos from, Nanos to, Nanos settle) {
  const double rate = ears.rate(to);
  const std::size_t before = ears.samples(0, from - settle, from).size();
  return loudness(ears.samples(0, from - settle, to), ears.samples(1, from - settle, to), rate, before);
}

namespace {

// The real-input transforms of one size, planned once for the whole process and kept: planning
// is the one step of FFTW that is not safe from several threads at once, and it happens here
// alone, under a lock. Sizes are powers of two, so a run needs only a few plans.
struct Transforms {
  fftw_plan forward = nullptr;  // n reals to n / 2 + 1 complex bins
  fftw_plan inverse = nullptr;  // n / 2 + 1 bins back to n reals (without the 1/n)
};

// Each thread's work space, grown to the largest size asked for and kept from one question to
// the next (a few megabytes) rather than mapped afresh each time. FFTW's own allocation gives
// every buffer the alignment the plans were made for.
struct Workspace {
  std::size_t n = 0;
  double* real = nullptr;
  fftw_complex* heard = nullptr;
  fftw_complex* known = nullptr;
  Workspace() = default;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace() { release(); }
  void release() {
    fftw_free(real), fftw_free(heard), fftw_free(known);
    real = nullptr, heard = known = nullptr, n = 0;
  }
  void reserve(std::size_t size) {
    if (size <= n) return;
    release();
    real = fftw_alloc_real(size);
    heard = fftw_alloc_complex(size / 2 + 1);
    known = fftw_alloc_complex(size / 2 + 1);
    if (!real || !heard || !known) throw std::bad_alloc();
    n = size;
  }
};

// Every size's transforms, given back with FFTW's own memory when the process ends.
struct Planned {
  std::mutex lock;
  std::map<std::size_t, Transforms> by_size;
  ~Planned() {
    for (auto& [n, t] : by_size) {
      if (t.forward) fftw_destroy_plan(t.forward);
      if (t.inverse) fftw_destroy_plan(t.inverse);
    }
    fftw_cleanup();
  }
};

const Transforms& transforms(std::size_t n, Workspace& w) {
  static Planned planned;
  const std::lock_guard<std::mutex> hold(planned.lock);
  Transforms& t = planned.by_size[n];
  if (!t.forward) {
    // FFTW_ESTIMATE plans without trying the transform out: quick, the same plan every run, and
    // the buffers it is shown are left as they are.
    const int size = static_cast<int>(n);
    t.forward = fftw_plan_dft_r2c_1d(size, w.real, w.heard, FFTW_ESTIMATE);
    t.inverse = fftw_plan_dft_c2r_1d(size, w.heard, w.real, FFTW_ESTIMATE);
    if (!t.forward || !t.inverse) throw std::runtime_error("no Fourier transform of that size");
  }
  return t;
}

}  // namespace

Found find_signal(const std::vector<float>& heard, const std::vector<float>& known,
                  std::size_t last_start) {
  Found found;
  const std::size_t h = heard.size(), k = known.size();
  if (h == 0 || k < 64) return found;
  last_start = std::min(last_start, h - 1);
  // Every placement's sum of products at once: the correlation of the two through the transform.
  // The sums at placements 0 … last_start do not wrap round once the size holds both the heard
  // signal and the known one at the last placement.
  std::size_t n = 64;
  while (n < std::max(h, last_start + k)) n <<= 1;
  thread_local Workspace w;
  w.reserve(n);
  const Transforms& t = transforms(n, w);
  std::fill(std::copy(heard.begin(), heard.end(), w.real), w.real + n, 0.0);
  fftw_execute_dft_r2c(t.forward, w.real, w.heard);
  std::fill(std::copy(known.begin(), known.end(), w.real), w.real + n, 0.0);
  fftw_execute_dft_r2c(t.forward, w.real, w.known);
  // The cross spectrum, heard × conj(known), and back: sums of products by placement.
  for (std::size_t i = 0; i <= n / 2; ++i) {
    const double hr = w.heard[i][0], hi = w.heard[i][1], kr = w.known[i][0], ki = w.known[i][1];
    w.heard[i][0] = hr * kr + hi * ki;
    w.heard[i][1] = hi * kr - hr * ki;
  }
  fftw_execute_dft_c2r(t.inverse, w.heard, w.real);
  const double* const c = w.real;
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
    const double sum = c[at] / static_cast<double>(n);
    const double r = sum / std::sqrt(eh * ek);
    if (r > found.correlation) {
      found.correlation = r;
      found.at = at;
      // The known signal's part: its waveform scaled by sum / ek, over the overlap.
      const double power = sum > 0 ? sum * sum / ek / static_cast<double>(overlap) : 0;
      found.level_db = power > 0 ? std::max(-120.0, 10 * std::log10(power)) : -120.0;
      found.gain = sum / ek;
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

double loudest_lufs(const Ears& ears, Nanos from, Nanos to) {
  return loudness(ears, from, to, kSettle).loudest;
}

namespace {

// The part of what was heard that follows the known waveform: its level against the known one,
// and its loudness from the known waveform's own (the part is the waveform scaled).
Recognised recognised(const Found& f, double known_lufs) {
  Recognised r;
  r.correlation = f.correlation;
  if (f.gain > 0) {
    r.gain_db = std::max(-120.0, 20 * std::log10(f.gain));
    r.lufs = std::max(-120.0, known_lufs + r.gain_db);
  }
  return r;
}

// What is audible of one channel (0, 1, or 2 mixed) in [from, to), settled on what came before.
std::vector<float> audible_part(const Ears& ears, int channel, Nanos from, Nanos to, double rate) {
  const std::size_t settle = ears.samples(channel, from - kSettle, from).size();
  return audible(ears.samples(channel, from - kSettle, to), rate, settle);
}

}  // namespace

Recognised tune_in_channel(const Ears& ears, int channel, Nanos from, Nanos to) {
  const std::vector<float> heard = ears.samples(channel, from, to);
  const Found f = find_signal(heard, tune_waveform(), heard.empty() ? 0 : heard.size() - 1);
  // The tune alone in one channel, at the rate the card plays it (one sample a line; its
  // loudness barely depends on which of the two line rates).
  static const double tune_lufs = [] {
    const std::vector<float>& tune = tune_waveform();
    return loudness(tune, std::vector<float>(tune.size(), 0.0f), 15734.27).loudest;
  }();
  return recognised(f, tune_lufs);
}

Recognised piece_in(const Ears& ears, Nanos piece_from, Nanos piece_to, Nanos from, Nanos to,
                    Nanos starts_by) {
  const double rate = ears.rate(piece_to);
  if (rate <= 0) return {};
  const std::vector<float> piece = audible_part(ears, 2, piece_from, piece_to, rate);
  const std::vector<float> heard = audible_part(ears, 2, from, to, rate);
  const std::size_t by = ears.samples(2, from, from + starts_by).size();
  // The piece as both speakers played it, mixed: as loud as the two channels' mix in each.
  const double piece_lufs = loudness(piece, piece, rate).loudest;
  return recognised(find_signal(heard, piece, by), piece_lufs);
}

}  // namespace korax::op
