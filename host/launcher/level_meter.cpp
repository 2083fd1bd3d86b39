/*
 * Folds the speakers' samples into per-channel peaks and draws them as text. hear() fills a deque
 * of 10 ms buckets, the one state the other methods share; peaks() and history() read it back from
 * the newest end, and line() and strip() draw their results through scale(). The backward walks
 * stop at the first bucket that is too old, so blocks must arrive in time order.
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
    // Only the newest bucket is compared, and a gap in time adds no empty buckets, so readers must
    // go by index, not position.
    if (buckets_.empty() || buckets_.back().index != index) buckets_.push_back({index, {0, 0}});
    std::array<float, 2>& peak = buckets_.back().peak;
    peak[0] = std::max(peak[0], std::fabs(block.left[i]));
    peak[1] = std::max(peak[1], std::fabs(block.right[i]));
  }
  // Only the strip's worth is kept.
  const std::int64_t oldest =
      buckets_.empty() ? 0 : buckets_.back().index - std::max(kWindow, kHistory) / kBucket;
  while (!buckets_.empty() && buckets_.front().index < oldest) buckets_.pop_front();
}

std::array<float, 2> LevelMeter::peaks(machine::Nanos now) const {
  std::array<float, 2> out{0, 0};
  const std::int64_t last = now / kBucket, first = (now - kWindow) / kBucket;
  // Covers ten buckets, the one still filling included: at 1000 ms, indexes 91 to 100.
  for (auto b = buckets_.rbegin(); b != buckets_.rend() && b->index > first; ++b) {
    if (b->index > last) continue;
    out[0] = std::max(out[0], b->peak[0]);
    out[1] = std::max(out[1], b->peak[1]);
  }
  return out;
}

std::vector<std::array<float, 2>> LevelMeter::history(machine::Nanos now, int columns) const {
  std::vector<std::array<float, 2>> out(static_cast<std::size_t>(std::max(columns, 0)), {0, 0});
  if (columns <= 0) return out;
  // The buckets [first, last): the one `now` falls in is still filling.
  const std::int64_t span = kHistory / kBucket, last = now / kBucket, first = last - span;
  for (auto b = buckets_.rbegin(); b != buckets_.rend() && b->index >= first; ++b) {
    if (b->index >= last) continue;
    // The offset stays below span, which keeps column inside out: with 8 columns, offset 399 of
    // 400 gives 3192 / 400 = 7.
    const auto column = static_cast<std::size_t>((b->index - first) * columns / span);
    out[column][0] = std::max(out[column][0], b->peak[0]);
    out[column][1] = std::max(out[column][1], b->peak[1]);
  }
  return out;
}

double LevelMeter::scale(float peak) {
  if (peak < kSilent) return 0;
  // A peak of 0.5 is about −6 dB, giving 42 / 48, or 0.875. The test above keeps zero away from
  // log10.
  return std::clamp((20 * std::log10(std::min(1.0f, peak)) - kFloorDb) / -kFloorDb, 0.0, 1.0);
}

std::string LevelMeter::strip(machine::Nanos now) const {
  static constexpr const char* kEighths[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                             "\u2585", "\u2586", "\u2587", "\u2588"};
  const auto spans = history(now, kBars);
  std::string out;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    out += ch == 0 ? "L " : " R ";
    for (const auto& span : spans) {
      if (span[ch] < kSilent) {
        out += ' ';
        continue;
      }
      // Scaling by 7 keeps the index within the eight glyphs; 0.875 rounds to index 6.
      out += kEighths[std::lround(scale(span[ch]) * 7)];
    }
  }
  return out;
}

std::string LevelMeter::line(machine::Nanos now) const {
  const std::array<float, 2> p = peaks(now);
  // If just one channel sounds, both are drawn, the silent one as dots.
  if (p[0] < kSilent && p[1] < kSilent) return std::string(kWidth, ' ');
  std::string out;
  for (int ch = 0; ch < 2; ++ch) {
    out += ch == 0 ? "L " : " R ";
    const int lit = static_cast<int>(std::lround(scale(p[ch]) * kBars));
    for (int i = 0; i < kBars; ++i) out += i < lit ? "\u25AE" : "\u00B7";
  }
  return out;
}

}  // namespace korax::host
