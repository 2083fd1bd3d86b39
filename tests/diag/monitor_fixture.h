#pragma once
// A card brought up as the diagnostics bring it up (logic, chips, pattern RAM, input lock, the
// first input with a signal, reset_vexil), ready for a test's drawing, and the monitor to look at.

#include "tests/diag/diag_fixture.h"
#include "tests/support/picture.h"

namespace korax::diag::testing {

using korax::testing::average;
using korax::testing::changed;
using korax::testing::nearest_text_colour;
using machine::Rgb;
using machine::RgbImage;

struct MonitorRig : Rig {
  explicit MonitorRig(const machine::Scenario& s = {}) : Rig(s) {
    EXPECT_TRUE(logic_up());
    EXPECT_EQ(program.ck_card_level(), 0);
    EXPECT_EQ(program.init_vexil(), 0);
    EXPECT_EQ(program.init_iic(), 0);
    program.load_pattern_ram(1);
    program.input_lock_reset();
    program.wrt_fbdata(1);
    program.vid_chk();
    program.reset_vexil();
  }
  RgbImage look() { return machine.monitor(); }
  void wait(double seconds) {
    pc().idle_until(pc().now() + static_cast<machine::Nanos>(seconds * machine::kSecond));
  }
  // A register of the card, written as the tests write them.
  void out(RegWord reg, std::uint16_t v) { program.outpw(reg, v); }
};

}  // namespace korax::diag::testing
