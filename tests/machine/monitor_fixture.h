#pragma once
// A card brought up as the diagnostics bring it up (logic, chips, pattern RAM, input lock, the
// first input with a signal, reset_vexil), ready for a test's drawing, and the monitor to look at.

#include "tests/diag/diag_fixture.h"
#include "host/operator/picture.h"

namespace korax::diag::testing {

using korax::op::average;
using korax::op::changed;
using korax::op::nearest_text_colour;
using machine::Rgb;
using machine::RgbImage;

struct MonitorRig : Rig {
  explicit MonitorRig(const machine::Scenario& s = {}) : Rig(s) {
    bring_up(program);
  }
  RgbImage look() { return machine.monitor(); }
  void wait(double seconds) {
    pc().idle_until(pc().now() + static_cast<machine::Nanos>(seconds * machine::kSecond));
  }
  // A register of the card, written as the tests write them.
  void out(RegWord reg, std::uint16_t v) { program.outpw(reg, v); }
};

// Rows first to last of the frame buffer from `column`: `count` times the quad, with the
// program's WRT_QUAD (the column advancing by one a word).
inline void fill(MonitorRig& rig, int first, int last, std::uint16_t column, const Quad& q,
                 std::uint16_t count) {
  Korax& p = rig.program;
  rig.out(p.reg_pcxainc, 1);
  for (int r = first; r <= last; ++r) {
    rig.out(p.reg_pcyaddr, static_cast<std::uint16_t>(r));
    rig.out(p.reg_pcxaddr, column);
    p.WRT_QUAD(q[0], q[1], q[2], q[3], count);
  }
}

}  // namespace korax::diag::testing
