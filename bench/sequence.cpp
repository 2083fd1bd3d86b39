// The headless standard sequence as a whole process: the built korax on the healthy card with
// the key script keys/standard-sequence.keys (tests 1 to 9, every question answered Y after a
// look at the picture, then tests 21 to 23 and the end-of-run screen), beside a run of the bring-up
// alone (keys/bring-up.keys: up to the prerequisites screen). Each iteration starts the program
// and waits for it; the wall time is what is measured. At the end the medians are printed with
// the virtual time each run covers; the goal is under 1 s for the standard sequence.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/korax_process.h"
#include "bench/ratio_reporter.h"

namespace {

using korax::bench::run_korax;

const std::string kSequence = std::string(KORAX_KEYS_DIR) + "/standard-sequence.keys";
const std::string kBringUp = std::string(KORAX_KEYS_DIR) + "/bring-up.keys";

void whole_run(benchmark::State& state, const std::string& keys) {
  for (auto _ : state) {
    if (run_korax(keys) != 0) {
      state.SkipWithError("korax did not end with status 0");
      return;
    }
  }
}

void BM_StandardSequenceTests1To9(benchmark::State& state) { whole_run(state, kSequence); }
BENCHMARK(BM_StandardSequenceTests1To9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BringUpOnly(benchmark::State& state) { whole_run(state, kBringUp); }
BENCHMARK(BM_BringUpOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The virtual time a run covers, from its final state.
double virtual_seconds(const std::string& keys) {
  const auto state = korax::bench::final_state(keys);
  return state.is_object() ? state.value("virtual_seconds", -1.0) : -1.0;
}

// After the runs: each side's wall time (the median of the repetitions) and the virtual time.
class SequenceReporter : public korax::bench::MedianReporter {
 public:
  SequenceReporter() : MedianReporter(true) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto seq = ns_per_iteration_.find("BM_StandardSequenceTests1To9");
    const auto up = ns_per_iteration_.find("BM_BringUpOnly");
    if (seq == ns_per_iteration_.end() || up == ns_per_iteration_.end()) return;
    std::printf(
        "\nstandard sequence (tests 24, 1 to 9, 21 to 23): %.3f s of wall time for %.1f s of virtual time "
        "(goal: under 1 s); bring-up only: %.3f s for %.1f s\n",
        seq->second / 1e9, virtual_seconds(kSequence), up->second / 1e9, virtual_seconds(kBringUp));
  }
};

}  // namespace

int main(int argc, char** argv) {
  SequenceReporter reporter;
  return korax::bench::run_benchmarks(argc, argv, reporter);
}
