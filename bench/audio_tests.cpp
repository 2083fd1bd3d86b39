// Tests 21 to 23 headless on the healthy card, timed as a whole process: the built korax runs a
// key script that goes to the audio menu in advanced mode, runs "20 - Run tests 21 through 23"
// (two playbacks of KORAX.DAT, a recording and its playback, the five loop-back steps, each
// followed by its pause) and returns to DOS. The wall time of the process, start-up, bring-up and
// all, against the goal of half a second; the virtual time it covered is printed beside it.

#include <benchmark/benchmark.h>

#include "bench/korax_process.h"

namespace {

constexpr const char* kKeys =
    "^A Enter\n"
    "Down Down Down Down Down Down Down Down Down Down Down Enter  # 11 - AUDIO TEST MENU\n"
    "Enter     # 20 - Run tests 21 through 23\n"
    "Up Enter  # 26 - RETURN TO DOS\n";

void BM_AudioTests21To23AsAProcess(benchmark::State& state) {
  const korax::bench::KeyFile keys("audio", kKeys);
  // Once beforehand, for the virtual time and to see that the run ends as it should.
  const auto final = korax::bench::final_state(keys.path());
  if (!final.is_object()) {
    state.SkipWithError("korax did not end with status 0");
    return;
  }
  state.counters["virtual_s"] = final.value("virtual_seconds", -1.0);
  if (final.dump().find("SUCCESSFULLY COMPLETED") == std::string::npos)
    state.SkipWithError("the run did not end as a success");

  for (auto _ : state) {
    if (korax::bench::run_korax(keys.path()) != 0) state.SkipWithError("korax failed");
  }
}
BENCHMARK(BM_AudioTests21To23AsAProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
