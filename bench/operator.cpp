// The automatic operator's judging of one picture: reading the text of a 720 × 400 text screen
// from its pixels, finding the question ("Do you see full screen color video? (Y/N) (MODE 02)",
// test 6's colour screen) and measuring the picture by its rule, against composing that picture
// (Machine::monitor, the VGA's text picture with the card's live video keyed in everywhere but
// the letters). A compose here is what a look at moving live video costs: the shown columns are
// moved by one before each look, so that every line of the picture is new (the card keeps its
// composed picture, and a second look at the same moment is little more than a copy). The goal:
// judging costs at most 5 composes, toward 3.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/logic_disk.h"
#include "bench/ratio_reporter.h"
#include "diag/korax.h"
#include "host/operator/automatic_operator.h"
#include "host/operator/screen_reader.h"
#include "machine/machine.h"

namespace {

using korax::machine::Machine;
using korax::machine::RgbImage;
using korax::machine::Scenario;

// The healthy card showing test 6's colour screen: two looks half a second apart.
struct ColourScreen {
  korax::bench::LogicDisk disk;
  Machine machine{Scenario{}, disk.path()};
  korax::diag::Korax k{machine.pc()};
  RgbImage first, later;
  bool up = false;

  ColourScreen() {
    if (k.chk_mach() != 0 || k.XILINIT("korax.raw") != 0 || k.ck_card_level() != 0 ||
        k.init_vexil() != 0 || k.init_iic() != 0)
      return;
    k.vid_chk();
    k.reset_vexil();
    k.load_pattern_ram(0x0F0F);
    k.wrt_fbdata(1);
    k.clear(7);
    k.disp_body(60);
    k.printext("Do you see full screen color video? (Y/N) (MODE 02)", 0x71, 24, 0);
    k.outpw(k.reg_vidoutcr, 0);
    k.outpw(k.reg_status, 1);
    k.pause(100);
    machine.monitor(first);
    k.pause(50);
    machine.monitor(later);
    up = true;
  }
};

ColourScreen& screen() {
  static ColourScreen s;
  return s;
}

void BM_JudgePicture(benchmark::State& state) {
  ColourScreen& s = screen();
  std::string reason;
  bool yes = false;
  for (auto _ : state) {
    // Each judging reads the screen afresh, as at a first look.
    korax::op::forget_cells_read();
    yes = korax::op::judge_picture(s.first, s.later, reason);
    benchmark::DoNotOptimize(yes);
  }
  // The judgement must be the real one: the healthy card's colour video, answered Y.
  if (!s.up || !yes) state.SkipWithError(("not judged Y: " + reason).c_str());
}
BENCHMARK(BM_JudgePicture)->Unit(benchmark::kMicrosecond);

void BM_ComposePicture(benchmark::State& state) {
  ColourScreen& s = screen();
  RgbImage picture;
  std::uint16_t shift = 0;
  for (auto _ : state) {
    s.k.outpw(s.k.reg_href, shift ^= 1);  // the shown columns move: every line is new
    s.machine.monitor(picture);
    benchmark::DoNotOptimize(picture.rgb.data());
  }
  if (!s.up) state.SkipWithError("the card did not come up");
  else if (picture.width != s.first.width || picture.height != s.first.height)
    state.SkipWithError("no picture of the colour screen's size");
}
BENCHMARK(BM_ComposePicture)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return korax::bench::run_with_ratio(argc, argv, {"BM_JudgePicture", "judge", 1},
                                      {"BM_ComposePicture", "compose", 1}, 5);
}
