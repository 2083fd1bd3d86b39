// The port bus against plain memory: word writes to the card's registers through Pc::outpw
// (dispatch to the owning device and the virtual clock's accounting included), and the same
// number of stores to a uint16_t array through a volatile pointer, one store per access. Both
// run in the same process; at the end the ratio of their CPU times per access is printed (the
// medians when the run has repetitions).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "machine/machine.h"

namespace {

using korax::machine::Machine;
using korax::machine::Scenario;

constexpr std::uint16_t kIoBase = 0x0300;  // the healthy card: option byte 0
constexpr int kRegisters = 29;             // word registers at the base + 0x00 … + 0x38

void BM_CardRegisterWrites(benchmark::State& state) {
  Machine machine(Scenario{}, std::filesystem::temp_directory_path());
  auto& pc = machine.pc();
  std::uint16_t value = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRegisters; ++r)
      pc.outpw(static_cast<std::uint16_t>(kIoBase + 2 * r), value);
    ++value;
  }
  // The writes must have reached the card, or the figure measures nothing.
  const auto writes = machine.card_port_writes();
  const auto last = writes.find(static_cast<std::uint16_t>(kIoBase + 2 * (kRegisters - 1)));
  if (state.iterations() > 0 &&
      (last == writes.end() || last->second != static_cast<std::uint16_t>(value - 1)))
    state.SkipWithError("the card did not record the writes");
  benchmark::DoNotOptimize(pc.now());
  state.SetItemsProcessed(state.iterations() * kRegisters);
}
BENCHMARK(BM_CardRegisterWrites);

void BM_VolatileStores(benchmark::State& state) {
  std::array<std::uint16_t, kRegisters> words{};
  volatile std::uint16_t* const p = words.data();
  std::uint16_t value = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRegisters; ++r) p[r] = value;
    ++value;
  }
  benchmark::DoNotOptimize(words);
  state.SetItemsProcessed(state.iterations() * kRegisters);
}
BENCHMARK(BM_VolatileStores);

// Keeps each benchmark's time per access and, once all ran, prints their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A single run, or the median of repetitions when there are some.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.run_type != Run::RT_Iteration && !median) continue;
      if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
      ns_per_access_[run.run_name.function_name] =
          run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit) /
          kRegisters;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto port = ns_per_access_.find("BM_CardRegisterWrites");
    const auto store = ns_per_access_.find("BM_VolatileStores");
    if (port == ns_per_access_.end() || store == ns_per_access_.end()) return;
    std::printf(
        "\nport write %.3f ns, volatile store %.3f ns per access: ratio %.2f (goal: at most 5)\n",
                port->second, store->second, port->second / store->second);
  }

 private:
  std::map<std::string, double> ns_per_access_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
