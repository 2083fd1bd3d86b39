#pragma once
// Test 23's steps and their limits, as one table: the sine each step sends through the loop-back
// (whole cycles in the 1,050-value window and the amplitude) and the window each step's figure
// must fall in, in normal and advanced mode and in factory mode. chk_signal judges by it; the run
// report draws the same limits beside the figures it measures from the loop-back's rows.

#include <cstdint>

namespace korax::diag {

inline constexpr int kLoopSteps = 5;  // 1 kHz, 52 Hz, 3 kHz, 1 kHz at a very low level, silence

// The sines of steps 0 to 3 (step 4 sends mid-scale, 0x800, throughout).
inline constexpr std::uint16_t kLoopCycles[4] = {134, 7, 390, 134};
inline constexpr double kLoopAmplitude[4] = {1638, 1638, 1638, 7};

// What a step's limit is set on: the looped signal's peak-to-peak (loop delta), its maximum
// (loop max), or its peak-to-peak over the 1 kHz step's (gain; step 0's own: over the input's).
enum class LoopFigure : std::uint8_t { LoopDelta, LoopMax, Gain };

// The step passes when low <= figure <= high.
struct LoopLimit {
  LoopFigure figure;
  double low, high;
};

// [0]: normal and advanced mode; [1]: factory mode.
inline constexpr LoopLimit kLoopLimits[2][kLoopSteps] = {
    {{LoopFigure::LoopDelta, 2686, 3866},
     {LoopFigure::Gain, 0.55, 1.0},
     {LoopFigure::Gain, 0.75, 0.84},
     {LoopFigure::LoopDelta, 0, 45},
     {LoopFigure::LoopDelta, 0, 20}},
    {{LoopFigure::LoopMax, 2785, 3768},  // the maximum, not the peak-to-peak level
     {LoopFigure::Gain, 0.65, 0.97},
     {LoopFigure::Gain, 0.75, 0.83},
     {LoopFigure::LoopDelta, 0, 20},
     {LoopFigure::LoopDelta, 0, 10}},
};

}  // namespace korax::diag
