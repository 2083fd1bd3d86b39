#pragma once
// The whole-buffer memory test's access pattern on plain memory, the baseline of the frame-buffer
// benchmarks: five passes of 512 lines × 1024 12-bit words, each written and then read back through
// a volatile pointer (one store or load per access), the pattern inverted after each pass.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace korax::bench {

inline constexpr double kMemoryTestAccesses = 5.0 * 2 * 512 * 1024;

inline void BM_MemoryTestOnAVolatileArray(benchmark::State& state) {
  std::vector<std::uint16_t> memory(512 * 1024);
  volatile std::uint16_t* const p = memory.data();
  std::uint16_t pattern = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int pass = 0; pass < 5; ++pass) {
      for (int line = 0; line < 512; ++line) {
        volatile std::uint16_t* const row = p + line * 1024;
        for (std::uint16_t i = 0; i < 1024; ++i)
          row[i] = static_cast<std::uint16_t>((pattern ^ i) & 0xFFF);
      }
      for (int line = 0; line < 512; ++line) {
        volatile std::uint16_t* const row = p + line * 1024;
        for (std::uint16_t i = 0; i < 1024; ++i) failed |= ((row[i] ^ pattern) & 0xFFF) != i;
      }
      pattern ^= 0xFFFF;
    }
  }
  if (failed) state.SkipWithError("the array did not read back what was written");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMemoryTestAccesses));
}

}  // namespace korax::bench
