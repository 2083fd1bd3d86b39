// What live video costs while it stands on the screen: the built korax, headless on the healthy
// card, runs the standard sequence to test 6's first question (full-screen live video in black
// and white) and holds it there 600 virtual seconds before answering, beside the same run held 6
// seconds. Sampling is worked out only when someone looks, so ten minutes of live video must cost
// next to nothing: the goal is at most 1.5 times the wall time of the short hold.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/korax_process.h"
#include "bench/ratio_reporter.h"

namespace {

// The standard sequence's keys to test 6's question, which comes some 52 s after test 4's answer
// (test 5's probes), held `seconds` more; then the answer, and the script ends at the next
// question.
std::string held_keys(int seconds) {
  return "Enter Enter Enter @1s Y @1s Y @12s Y @1s Y @4s Esc @1s Y\n@" +
         std::to_string(52 + seconds) + "s Y\n";
}

void hold(benchmark::State& state, int seconds) {
  const korax::bench::KeyFile keys("live" + std::to_string(seconds), held_keys(seconds));
  const auto final = korax::bench::final_state(keys.path());
  if (!final.is_object() ||
      final.dump().find("Do you see full screen color video?") == std::string::npos) {
    state.SkipWithError("the run did not reach test 6's colour question");
    return;
  }
  state.counters["virtual_s"] = final.value("virtual_seconds", -1.0);
  for (auto _ : state) {
    if (korax::bench::run_korax(keys.path()) != 0) state.SkipWithError("korax failed");
  }
}

void BM_LiveVideoHeld600s(benchmark::State& state) { hold(state, 600); }
BENCHMARK(BM_LiveVideoHeld600s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveVideoHeld6s(benchmark::State& state) { hold(state, 6); }
BENCHMARK(BM_LiveVideoHeld6s)->Unit(benchmark::kMillisecond)->UseRealTime();

// After the runs: each hold's wall time (the median of the repetitions) and their ratio.
class HoldReporter : public korax::bench::MedianReporter {
 public:
  HoldReporter() : MedianReporter(true) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto long_hold = ns_per_iteration_.find("BM_LiveVideoHeld600s");
    const auto short_hold = ns_per_iteration_.find("BM_LiveVideoHeld6s");
    if (long_hold == ns_per_iteration_.end() || short_hold == ns_per_iteration_.end()) return;
    std::printf("\nlive video held 600 s: %.3f s of wall time, held 6 s: %.3f s: ratio %.2f "
                "(goal: at most 1.5)\n",
                long_hold->second / 1e9, short_hold->second / 1e9,
                long_hold->second / short_hold->second);
  }
};

}  // namespace

int main(int argc, char** argv) {
  HoldReporter reporter;
  return korax::bench::run_benchmarks(argc, argv, reporter);
}
