// The diagnostics' whole-buffer memory test, VRAMTEST, as the program runs it: five passes of
// 512 lines × 1024 words written and read back through the card's data port (5,242,880 port
// accesses), on the simulated PC with the card's logic loaded by the program's own loader. Against
// it, the same access pattern on a plain array of 12-bit words, one volatile store or load per
// access. At the end the ratio of their times per access is printed (CPU time, medians when
// repetitions are asked for).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/logic_disk.h"
#include "bench/memory_test_pattern.h"
#include "bench/ratio_reporter.h"
#include "diag/korax.h"
#include "machine/machine.h"

namespace {

constexpr double kAccessesPerCall = korax::bench::kMemoryTestAccesses;

void BM_VramtestOnTheMachine(benchmark::State& state) {
  const korax::bench::LogicDisk disk;
  korax::machine::Machine machine(korax::machine::Scenario{}, disk.path());
  korax::diag::Korax program(machine.pc());
  if (program.chk_mach() != 0 || program.XILINIT("korax.raw") != 0) {
    state.SkipWithError("the card did not come up");
    return;
  }
  program.outpw(program.reg_status, 0);  // sampling off, as test 2 leaves it
  bool failed = false;
  for (auto _ : state) failed |= program.VRAMTEST() != 0;
  if (failed) state.SkipWithError("VRAMTEST failed on a good buffer");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kAccessesPerCall));
}
BENCHMARK(BM_VramtestOnTheMachine)->Unit(benchmark::kMillisecond);

using korax::bench::BM_MemoryTestOnAVolatileArray;
BENCHMARK(BM_MemoryTestOnAVolatileArray)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return korax::bench::run_with_ratio(
      argc, argv, {"BM_VramtestOnTheMachine", "VRAMTEST", kAccessesPerCall},
      {"BM_MemoryTestOnAVolatileArray", "volatile array", kAccessesPerCall}, 2.5);
}
