// The card's frame-buffer data port, the machine's hot path: the whole-buffer memory test's
// access pattern (five passes of 512 lines × 1024 words written and read back through reg_fbdata
// with auto-increment, 5,242,880 port accesses) through Pc::outpw/inpw on a configured card,
// against the same pattern on a plain array of 12-bit words through a volatile pointer, one
// store or load per access. At the end the ratio of their times per access is printed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/card/bitstream.h"
#include "bench/memory_test_pattern.h"
#include "bench/ratio_reporter.h"
#include "machine/machine.h"

namespace {

using korax::machine::Machine;
using korax::machine::Pc;
using korax::machine::Scenario;

constexpr std::uint16_t kIoBase = 0x0300;  // the healthy card: option byte 0
constexpr std::uint16_t kPcyaddr = kIoBase + 0x18, kPcxaddr = kIoBase + 0x20,
                        kPcxainc = kIoBase + 0x22, kFbdata = kIoBase + 0x30,
                        kStatus = kIoBase + 0x02;
constexpr auto kAccessesPerRun = static_cast<std::int64_t>(korax::bench::kMemoryTestAccesses);

// Clocks the logic image in as the diagnostics do and enables the card.
void configure(Pc& pc) {
  pc.outp(0x96, 0x08);
  pc.outp(0x102, 0x00);
  for (const std::uint8_t v : {0x8A, 0x80, 0x8A, 0xCA}) pc.outp(0x103, v);
  std::uint8_t last = 0xCA;
  for (const std::uint8_t b : korax::machine::bitstream::make_image()) {
    pc.outp(0x103, static_cast<std::uint8_t>(b | 0x4A));
    last = static_cast<std::uint8_t>(pc.inp(0x103) | 0xCA);
    pc.outp(0x103, last);
  }
  for (int i = 0; i < 6; ++i) {
    pc.outp(0x103, static_cast<std::uint8_t>(last & 0x7F));
    pc.outp(0x103, last);
  }
  pc.outp(0x102, 0x01);
  pc.outp(0x96, 0x00);
}

void BM_MemoryTestThroughThePorts(benchmark::State& state) {
  Machine machine(Scenario{}, std::filesystem::temp_directory_path());
  Pc& pc = machine.pc();
  configure(pc);
  pc.outpw(kStatus, 0);
  pc.outpw(kPcxainc, 1);
  std::uint16_t pattern = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int pass = 0; pass < 5; ++pass) {
      for (std::uint16_t line = 0; line < 512; ++line) {
        pc.outpw(kPcyaddr, line);
        pc.outpw(kPcxaddr, 0);
        for (std::uint16_t i = 0; i < 1024; ++i) pc.outpw(kFbdata, pattern ^ i);
      }
      for (std::uint16_t line = 0; line < 512; ++line) {
        pc.outpw(kPcyaddr, line);
        pc.outpw(kPcxaddr, 0);
        for (std::uint16_t i = 0; i < 1024; ++i) {
          failed |= ((pc.inpw(kFbdata) ^ pattern) & 0xFFF) != i;
        }
      }
      pattern ^= 0xFFFF;
    }
  }
  // A card that did not keep the words measures nothing.
  if (failed) state.SkipWithError("the frame buffer did not read back what was written");
  state.SetItemsProcessed(state.iterations() * kAccessesPerRun);
}
BENCHMARK(BM_MemoryTestThroughThePorts)->Unit(benchmark::kMillisecond);

using korax::bench::BM_MemoryTestOnAVolatileArray;
BENCHMARK(BM_MemoryTestOnAVolatileArray)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return korax::bench::run_with_ratio(
      argc, argv, {"BM_MemoryTestThroughThePorts", "frame-buffer port", kAccessesPerRun},
      {"BM_MemoryTestOnAVolatileArray", "volatile array", kAccessesPerRun}, 2.5);
}
