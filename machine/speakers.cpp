#include "machine/speakers.h"

#include <algorithm>
#include <cmath>

namespace korax::machine {

void Speakers::listen(SpeakerListener* listener, Nanos now) {
  // What sounded before now is not this listener's to hear.
  catch_up(now);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void Speakers::stop_listening(SpeakerListener* listener) {
  std::erase(listeners_, listener);
}

void SpeakerTape::hear(const SpeakerBlock& block) {
  if (block.count == 0) return;
  // A block that goes on where the last one ended, at its rate, extends it.
  if (!stretches_.empty()) {
    Stretch& last = stretches_.back();
    const Nanos gap = block.start - last.end();
    if (last.rate == block.rate && gap >= -1 && gap <= 1) {
      last.left.insert(last.left.end(), block.left, block.left + block.count);
      last.right.insert(last.right.end(), block.right, block.right + block.count);
      return;
    }
  }
  stretches_.push_back({block.start, block.rate, std::vector<float>(block.left, block.left + block.count),
                        std::vector<float>(block.right, block.right + block.count)});
}

std::vector<SpeakerTape::Sample> SpeakerTape::samples(int channel, Nanos from, Nanos to) const {
  std::vector<Sample> out;
  for (const Stretch& s : stretches_) {
    if (s.end() <= from || s.start >= to) continue;
    const std::vector<float>& v = channel == 0 ? s.left : s.right;
    const double period = 1e9 / s.rate;
    // The first sample at or after `from`.
    std::size_t i = from > s.start ? static_cast<std::size_t>(
                                         std::ceil(static_cast<double>(from - s.start) / period))
                                   : 0;
    for (; i < v.size(); ++i) {
      const Nanos t = s.start + static_cast<Nanos>(static_cast<double>(i) * period + 0.5);
      if (t >= to) break;
      if (t >= from) out.push_back({t, v[i]});
    }
  }
  return out;
}

double SpeakerTape::rms(int channel, Nanos from, Nanos to) const {
  if (to <= from) return 0;
  double energy = 0;  // the sum of squares, each weighted by its sample's duration
  for (const Stretch& s : stretches_) {
    if (s.end() <= from || s.start >= to) continue;
    const double period = 1.0 / s.rate;  // seconds
    for (const Sample& x : samples(channel, std::max(from, s.start), std::min(to, s.end())))
      energy += static_cast<double>(x.value) * x.value * period;
  }
  return std::sqrt(energy / (static_cast<double>(to - from) * 1e-9));
}

}  // namespace korax::machine
