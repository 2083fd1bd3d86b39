#include "host/operator/hearing.h"

#include <algorithm>
#include <cmath>

#include "host/disk/tune.h"

namespace korax::op {

void Ears::hear(const machine::SpeakerBlock& block) {
  for (std::size_t i = 0; i < block.count; ++i) {
    const std::int64_t index = block.time_of(i) / kFrame;
    if (frames_.empty() || frames_.back().index != index) frames_.push_back({index, {0, 0}, 0});
    Frame& f = frames_.back();
    f.sum[0] += static_cast<double>(block.left[i]) * block.left[i];
    f.sum[1] += static_cast<double>(block.right[i]) * block.right[i];
    ++f.count;
  }
  const std::int64_t oldest = frames_.empty() ? 0 : frames_.back().index - kMemory / kFrame;
  while (!frames_.empty() && frames_.front().index < oldest) frames_.pop_front();
}

std::vector<double> Ears::envelope(int channel, Nanos from, Nanos to) const {
  const std::int64_t first = (from + kFrame - 1) / kFrame, end = (to + kFrame - 1) / kFrame;
  std::vector<double> out(static_cast<std::size_t>(std::max<std::int64_t>(0, end - first)), 0.0);
  const auto start = std::lower_bound(frames_.begin(), frames_.end(), first,
                                      [](const Frame& f, std::int64_t i) { return f.index < i; });
  for (auto f = start; f != frames_.end() && f->index < end; ++f)
    if (f->count > 0)
      out[static_cast<std::size_t>(f->index - first)] =
          std::sqrt(f->sum[channel] / static_cast<double>(f->count));
  return out;
}

double level_db(const std::vector<double>& envelope) {
  double power = 0;
  for (const double e : envelope) power += e * e;
  if (envelope.empty() || power <= 0) return -120.0;
  return std::max(-120.0, 10 * std::log10(power / static_cast<double>(envelope.size())));
}

double best_correlation(const std::vector<double>& heard, const std::vector<double>& piece,
                        std::size_t* at) {
  const std::size_t n = piece.size();
  if (n < 10 || heard.size() < n) return -1;
  double mp = 0;
  for (const double p : piece) mp += p;
  mp /= static_cast<double>(n);
  double spp = 0;
  for (const double p : piece) spp += (p - mp) * (p - mp);
  if (spp <= 0) return -1;
  double best = -1;
  for (std::size_t lag = 0; lag + n <= heard.size(); ++lag) {
    double mh = 0;
    for (std::size_t i = 0; i < n; ++i) mh += heard[lag + i];
    mh /= static_cast<double>(n);
    double shp = 0, shh = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double h = heard[lag + i] - mh;
      shp += h * (piece[i] - mp);
      shh += h * h;
    }
    if (shh <= 0) continue;
    const double r = shp / std::sqrt(shh * spp);
    if (r > best) {
      best = r;
      if (at != nullptr) *at = lag;
    }
  }
  return best;
}

const std::vector<std::vector<double>>& tune_envelopes() {
  static const std::vector<std::vector<double>> envelopes = [] {
    const std::vector<std::uint8_t> tune = host::korax_tune();
    // Frames of 20 ms at the tune's rate; the samples are unsigned around 128, full scale 128.
    const double per_frame = host::kTuneRate * 0.020;
    std::vector<std::vector<double>> out;
    for (int phase = 0; phase < kTunePhases; ++phase) {
      std::vector<double> e;
      const double start = per_frame * phase / kTunePhases;
      for (std::size_t k = 0;; ++k) {
        const auto a = static_cast<std::size_t>(start + static_cast<double>(k) * per_frame);
        const auto b = static_cast<std::size_t>(start + static_cast<double>(k + 1) * per_frame);
        if (b > tune.size()) break;
        double sum = 0;
        for (std::size_t i = a; i < b; ++i) {
          const double v = (static_cast<int>(tune[i]) - 128) / 128.0;
          sum += v * v;
        }
        e.push_back(std::sqrt(sum / static_cast<double>(b - a)));
      }
      out.push_back(std::move(e));
    }
    return out;
  }();
  return envelopes;
}

}  // namespace korax::op
