#include "host/launcher/loopback_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korax::host {

namespace {

constexpr int kValues = 1050;
constexpr int kSlots = 2 * kValues;

// The step whose sine went in: silence, the low-level 1 kHz, or the full-level sine whose
// number of whole cycles in the window is nearest the count of rising crossings of mid-scale.
int step_of(const std::vector<std::int16_t>& input, int delta) {
  if (delta < 2) return 4;
  if (delta < 4 * diag::kLoopAmplitude[3] + 60) return 3;
  int crossings = 0;
  for (std::size_t i = 1; i < input.size(); ++i) crossings += input[i - 1] < 2048 && input[i] >= 2048;
  int best = 0;
  for (int s = 0; s < 3; ++s)
    if (std::abs(crossings - diag::kLoopCycles[s]) < std::abs(crossings - diag::kLoopCycles[best]))
      best = s;
  return best;
}

}  // namespace

LoopFigures loop_figures(const std::vector<std::uint16_t>& slots, std::optional<int> base_delta) {
  LoopFigures f;
  if (slots.size() != static_cast<std::size_t>(kSlots)) return f;
  // The words in the order the program reads them: 2,074 slots, then row 502's 26 again.
  const auto word = [&](int j) {
    return static_cast<std::int16_t>(slots[static_cast<std::size_t>(j < 2074 ? j : j - 1050)] & 0x0FFF);
  };
  // The extremes start where the diagnostics start them (0 and 0x808).
  int lpmx = 0, inmx = 0, lpmn = 0x808, inmn = 0x808;
  for (int i = 0; i < kValues; ++i) {
    f.looped.push_back(word(2 * i));
    f.input.push_back(word(2 * i + 1));
    if (i >= 525 && i <= 550) continue;
    lpmx = std::max<int>(lpmx, f.looped.back());
    lpmn = std::min<int>(lpmn, f.looped.back());
    inmx = std::max<int>(inmx, f.input.back());
    inmn = std::min<int>(inmn, f.input.back());
  }
  f.loop_max = lpmx, f.loop_min = lpmn, f.loop_delta = lpmx - lpmn;
  f.input_max = inmx, f.input_min = inmn, f.input_delta = inmx - inmn == 0 ? 1 : inmx - inmn;
  f.step = step_of(f.input, inmx - inmn);
  // In single precision, as the diagnostics divide.
  if (f.step == 0)
    f.gain = static_cast<float>(f.loop_delta) / static_cast<float>(f.input_delta);
  else if (base_delta && *base_delta != 0)
    f.gain = static_cast<float>(f.loop_delta) / static_cast<float>(*base_delta);
  return f;
}

double limited_figure(const LoopFigures& f, diag::LoopFigure which) {
  switch (which) {
    case diag::LoopFigure::LoopDelta: return f.loop_delta;
    case diag::LoopFigure::LoopMax: return f.loop_max;
    case diag::LoopFigure::Gain: return f.gain.value_or(0.0);
  }
  return 0;
}

bool within_limit(const LoopFigures& f, bool factory) {
  const diag::LoopLimit& limit = diag::kLoopLimits[factory ? 1 : 0][f.step];
  const double v = limited_figure(f, limit.figure);
  return v >= limit.low && v <= limit.high;
}

}  // namespace korax::host
