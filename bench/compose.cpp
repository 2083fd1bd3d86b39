// The monitor picture: a look at one 640 × 480 picture (mode 0x12, cleared to the overlay key)
// with the card's live video keyed in at every dot, as the terminal, the snapshots and the dump
// look at it (Machine::monitor: the VGA's picture, then the card's compose, into a picture buffer
// used again), against copying the same number of RGB bytes (921,600) with memcpy. The figure
// that counts is a look after each shift of the video by one column, which composes every line
// again, as every look at moving live video does; beside it, a look at a picture that stands
// still, of which the card composes no line again. At the end the ratio of the full compose's
// time to the copy's is printed, with the still look's beside it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/logic_disk.h"
#include "bench/ratio_reporter.h"
#include "diag/korax.h"
#include "machine/machine.h"

namespace {

using korax::machine::Machine;
using korax::machine::Scenario;

constexpr std::size_t kPictureBytes = 640 * 480 * 3;

// The healthy card brought up, mode 0x12 cleared to the overlay key and the live picture in the
// buffer; the clock stands still from here on.
struct LiveVideo {
  korax::bench::LogicDisk disk;
  Machine machine{Scenario{}, disk.path()};
  korax::diag::Korax k{machine.pc()};
  bool up = false;
  LiveVideo() {
    if (k.chk_mach() != 0 || k.XILINIT("korax.raw") != 0 || k.ck_card_level() != 0 ||
        k.init_vexil() != 0 || k.init_iic() != 0)
      return;
    k.vid_chk();
    k.reset_vexil();
    machine.pc()._setvideomode(0x12);
    k.outpw(k.reg_vidoutcr, 0);
    k.outpw(k.reg_status, 1);
    k.pause(20);
    up = true;
  }
};

// Video must have been keyed in, or the figure measures the VGA alone.
void check_keyed_in(benchmark::State& state, const korax::machine::RgbImage& picture) {
  const korax::machine::Rgb c = picture.at(320, 240);
  if (picture.rgb.size() != kPictureBytes || (c.r == 0 && c.g == 0 && c.b == 0))
    state.SkipWithError("no live video in a 640 × 480 picture");
}

void BM_ComposeLiveVideo(benchmark::State& state) {
  LiveVideo live;
  if (!live.up) {
    state.SkipWithError("the card did not come up");
    return;
  }
  // The picture's buffer is used again, as a viewer that looks again and again does.
  korax::machine::RgbImage picture;
  for (auto _ : state) {
    live.machine.monitor(picture);
    benchmark::DoNotOptimize(picture.rgb.data());
  }
  check_keyed_in(state, picture);
}
BENCHMARK(BM_ComposeLiveVideo)->Unit(benchmark::kMicrosecond);

void BM_ComposeShiftedVideo(benchmark::State& state) {
  LiveVideo live;
  if (!live.up) {
    state.SkipWithError("the card did not come up");
    return;
  }
  korax::machine::RgbImage picture;
  std::uint16_t shift = 0;
  for (auto _ : state) {
    live.k.outpw(live.k.reg_href, shift ^= 1);  // the shown columns move: every line is new
    live.machine.monitor(picture);
    benchmark::DoNotOptimize(picture.rgb.data());
  }
  check_keyed_in(state, picture);
}
BENCHMARK(BM_ComposeShiftedVideo)->Unit(benchmark::kMicrosecond);

void BM_CopyRgbBytes(benchmark::State& state) {
  std::vector<std::uint8_t> from(kPictureBytes, 0x5A), to(kPictureBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kPictureBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyRgbBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

// The closing line: the full compose against the copy (the goal), the still look beside it.
class ComposeReporter : public korax::bench::MedianReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto full = ns_per_iteration_.find("BM_ComposeShiftedVideo");
    const auto still = ns_per_iteration_.find("BM_ComposeLiveVideo");
    const auto copy = ns_per_iteration_.find("BM_CopyRgbBytes");
    if (copy == ns_per_iteration_.end()) return;
    if (full != ns_per_iteration_.end())
      std::printf("\nfull compose %.1f us, copy %.1f us: ratio %.2f (goal: at most 6)", full->second / 1e3,
                  copy->second / 1e3, full->second / copy->second);
    if (still != ns_per_iteration_.end())
      std::printf("%sstill look %.1f us: ratio %.2f", full != ns_per_iteration_.end() ? "; " : "\n",
                  still->second / 1e3, still->second / copy->second);
    std::printf("\n");
  }
};

int main(int argc, char** argv) {
  ComposeReporter reporter;
  return korax::bench::run_benchmarks(argc, argv, reporter);
}
