/*
 * Sorts speaker samples into 10 ms buckets that hold each channel's largest absolute value, and
 * turns the buckets of the last 100 ms into a text meter. Samples must arrive in time order,
 * because hear() compares a sample with the newest bucket only and trims from the front.
 */
#include "host/launcher/level_meter.h"

#include <algorithm>
#include <cmath>

namespace korax::host {

namespace {

constexpr float kSilent = 1.0f / 256;  // below −48 dB: nothing to show
constexpr double kFloorDb = -48.0;

}  // namespace

void LevelMeter::hear(const machine::SpeakerBlock& block) {
  for (std::size_t i = 0; i < block.count; ++i) {
    const std::int64_t index = block.time_of(i) / kBucket;
    if (buckets_.empty() || buckets_.back().index != index) buckets_.push_back({index, {0, 0}});
    std::array<float, 2>& peak = buckets_.back().peak;
    peak[0] = std::max(peak[0], std::fabs(block.left[i]));
    peak[1] = std::max(peak[1], std::fabs(block.right[i]));
  }
  // Only the window's worth is kept.
  const std::int64_t oldest = buckets_.empty() ? 0 : buckets_.back().index - kWindow / kBucket;
  while (!buckets_.empty() && buckets_.front().index < oldest) buckets_.pop_front();
}

std::array<float, 2> LevelMeter::peaks(machine::Nanos now) const {
  std::array<float, 2> out{0, 0};
  const std::int64_t last = now / kBucket, first = (now - kWindow) / kBucket;
  for (const Bucket& b : buckets_) {
    // The window is ten whole buckets: at 250 ms, first is 15 and last is 25, so buckets 16 to 25
    // count.
    if (b.index <= first || b.index > last) continue;
    out[0] = std::max(out[0], b.peak[0]);
    out[1] = std::max(out[1], b.peak[1]);
  }
  return out;
}

std::string LevelMeter::line(machine::Nanos now) const {
  const std::array<float, 2> p = peaks(now);
  if (p[0] < kSilent && p[1] < kSilent) return std::string(kWidth, ' ');
  std::string out;
  for (int ch = 0; ch < 2; ++ch) {
    out += ch == 0 ? "L " : " R ";
    const double db = p[ch] > 0 ? 20 * std::log10(std::min(1.0f, p[ch])) : kFloorDb;
    // A peak of 0.5 is about −6 dB, so 42 / 48 × 8 lights 7 bars. A channel below the floor gives
    // a count of zero or less and lights none.
    const int lit = static_cast<int>(std::lround((db - kFloorDb) / -kFloorDb * kBars));
    for (int i = 0; i < kBars; ++i) out += i < lit ? "\u25AE" : "\u00B7";
  }
  return out;
}

}  // namespace korax::host
