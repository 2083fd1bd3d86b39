#pragma once
// Test 23's figures measured from the loop-back's rows as the machine's probe recorded them at
// the end of each pass, the way the diagnostics measure them: the rows read as the program reads
// them (row 500, row 502, row 501, then row 502 again), the even words the looped signal and the
// odd words the input, the maximum, minimum and peak-to-peak of each over the 1,050 values (the
// copied values 525 to 550 left out), and the gain: the looped peak-to-peak over the input's at
// the 1 kHz step, over the 1 kHz step's looped peak-to-peak at the others. Each pass is named by
// the step whose sine it sent (diag/audio/loopback_limits.h), and judged by that step's limit.

#include <cstdint>
#include <optional>
#include <vector>

#include "diag/audio/loopback_limits.h"

namespace korax::host {

struct LoopFigures {
  int step = 0;                       // 0 … 4 (diag::kLoopSteps)
  int input_max = 0, input_min = 0, input_delta = 0;
  int loop_max = 0, loop_min = 0, loop_delta = 0;
  std::optional<double> gain;         // none at a later step with no 1 kHz level before it
  std::vector<std::int16_t> input, looped;  // the 1,050 values as the program reads them
};

// The figures of one pass: its 2,100 slots, and the 1 kHz step's loop delta in the same run of
// the test (none before it).
LoopFigures loop_figures(const std::vector<std::uint16_t>& slots, std::optional<int> base_delta);

// The figure a step's limit is set on.
double limited_figure(const LoopFigures& f, diag::LoopFigure which);
// Whether the pass is within its step's limit for the mode (factory or not).
bool within_limit(const LoopFigures& f, bool factory);

}  // namespace korax::host
