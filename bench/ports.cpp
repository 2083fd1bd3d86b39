// The port bus against plain memory: word writes to the card's registers through Pc::outpw
// (dispatch and the virtual clock's accounting included), and the same number of stores to a
// uint16_t array through a volatile pointer, one store per access. Both run in the same process;
// at the end the ratio of their CPU times per access is printed (the medians when the run has
// repetitions). The card of the ratio has no logic loaded, so it records every word and loses it;
// beside it, for comparison, the latch-only registers of a card the program has brought up. Both
// take the card's plain port path; the registers that do something are the card's own work (the data
// port's cost is bench_vramtest's).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "bench/logic_disk.h"
#include "bench/ratio_reporter.h"
#include "diag/korax.h"
#include "machine/card/card.h"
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

void BM_RunningCardLatchWrites(benchmark::State& state) {
  std::vector<std::uint16_t> latches;
  for (std::uint16_t offset = 0; offset < korax::machine::Card::kRegisterSpan; offset += 2)
    if (korax::machine::Card::latch_only(offset)) latches.push_back(offset);
  const korax::bench::LogicDisk disk;
  Machine machine(Scenario{}, disk.path());
  korax::diag::Korax program(machine.pc());
  if (program.chk_mach() != 0 || program.XILINIT("korax.raw") != 0) {
    state.SkipWithError("the card did not come up");
    return;
  }
  program.outpw(program.reg_status, 0);  // no sampling: the card's own work stays out of it
  auto& pc = machine.pc();
  std::uint16_t value = 0;
  for (auto _ : state) {
    for (const std::uint16_t offset : latches)
      pc.outpw(static_cast<std::uint16_t>(kIoBase + offset), value);
    ++value;
  }
  if (state.iterations() > 0 &&
      machine.card()->reg(latches.back()) != static_cast<std::uint16_t>(value - 1))
    state.SkipWithError("the card's registers did not take the writes");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(latches.size()));
}
BENCHMARK(BM_RunningCardLatchWrites);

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

}  // namespace

int main(int argc, char** argv) {
  return korax::bench::run_with_ratio(argc, argv, {"BM_CardRegisterWrites", "port write", kRegisters},
                                      {"BM_VolatileStores", "volatile store", kRegisters}, 2);
}
