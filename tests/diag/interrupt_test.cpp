// The interrupt check on the card model and the PC's interrupt controllers: the handler on the
// option byte's level, the previous vector back afterwards, a silent card, a foreign interrupt on
// the same level, and a frame toggle that does not run.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardFaults;
using machine::CardScenario;

struct Level {
  std::uint8_t pos4;
  std::uint8_t vector;
  std::int16_t level;
  std::uint8_t master_mask, slave_mask;  // after the check
  std::uint16_t inten_port;
};
constexpr Level kLevel3{0x00, 0x0B, 3, 0xB0, 0xFF, 0x0300};
constexpr Level kLevel9{0x0B, 0x71, 9, 0xB8, 0xFD, 0x3300};

TEST(InterruptCheck, TheCardsInterruptArrivesOnTheLevelOfItsOptionByte) {
  for (const Level& l : {kLevel3, kLevel9}) {
    Rig rig(card_with([&](CardScenario& c) { c.pos4 = l.pos4; }));
    ASSERT_TRUE(rig.logic_up());
    const machine::InterruptVector before = rig.pc().dos_get_vector(l.vector);
    const double t0 = rig.seconds();
    EXPECT_EQ(rig.program.SET_INTRP_HDLR(rig.program.intrpt3), 0) << int(l.pos4);
    EXPECT_EQ(rig.program.intr.level, l.level);
    EXPECT_EQ(rig.program.intr.seen, 1);
    EXPECT_EQ(rig.pc().dos_get_vector(l.vector), before);
    EXPECT_EQ(rig.pc().pic(0).imr(), l.master_mask);
    EXPECT_EQ(rig.pc().pic(1).imr(), l.slave_mask);
    // Every request was ended at the controllers, and the card is disarmed.
    EXPECT_EQ(rig.pc().pic(0).isr(), 0);
    EXPECT_EQ(rig.pc().pic(1).isr(), 0);
    EXPECT_EQ(rig.machine.card_port_writes().at(l.inten_port), 0);
    EXPECT_FALSE(rig.card().irq_line());
    // 25 frames of 40 ms (the logic starts at 625 lines).
    EXPECT_NEAR(rig.seconds() - t0, 1.0, 0.041);
  }
}

TEST(InterruptCheck, ASilentCardFailsEvenWithAFlagLeftFromAnEarlierCheck) {
  for (std::int16_t stale : {0, 1}) {
    Rig rig(card_with([](CardScenario& c) { c.faults.no_interrupt = true; }));
    ASSERT_TRUE(rig.logic_up());
    const machine::InterruptVector before = rig.pc().dos_get_vector(0x0B);
    rig.program.intr.seen = stale;
    EXPECT_EQ(rig.program.SET_INTRP_HDLR(rig.program.intrpt3), 1) << stale;
    EXPECT_EQ(rig.pc().dos_get_vector(0x0B), before);
    EXPECT_EQ(rig.machine.card_port_writes().at(0x300), 0);
  }
}

// Another device on level 3, raising its request once while the check runs; its handler is the
// vector's previous one.
struct OtherDevice {
  machine::Pc* pc = nullptr;
  int handled = 0;
  static void handler(void* context) {
    auto* d = static_cast<OtherDevice*>(context);
    ++d->handled;
    d->pc->set_irq(3, false);
    d->pc->outp(0x20, 0x20);
  }
};

class OperatorWithAnotherDevice : public ScriptedOperator {
 public:
  machine::Nanos at = 0;
  void poll(Pc& pc) override {
    ScriptedOperator::poll(pc);
    if (!raised_ && at != 0 && pc.now() >= at) {
      raised_ = true;
      pc.set_irq(3, true);
    }
  }

 private:
  bool raised_ = false;
};

TEST(InterruptCheck, AForeignInterruptGoesToThePreviousHandlerAndDoesNotCount) {
  Rig rig(card_with([](CardScenario& c) { c.faults.no_interrupt = true; }));
  OperatorWithAnotherDevice op;
  rig.pc().set_frontend(&op);
  ASSERT_TRUE(rig.logic_up());
  OtherDevice other{&rig.pc()};
  rig.pc().dos_set_vector(0x0B, {&OtherDevice::handler, &other});
  op.at = rig.pc().now() + 100 * machine::kMilli;  // during the 25 frames
  EXPECT_EQ(rig.program.SET_INTRP_HDLR(rig.program.intrpt3), 1);
  EXPECT_EQ(other.handled, 1);
  EXPECT_EQ(rig.program.intr.seen, 0);
  EXPECT_EQ(rig.pc().dos_get_vector(0x0B),
            (machine::InterruptVector{&OtherDevice::handler, &other}));
  EXPECT_EQ(rig.pc().pic(0).isr(), 0);
}

TEST(InterruptCheck, AFrameToggleThatDoesNotRunEndsTheCheckAtItsBound) {
  for (int level : {0, 1}) {
    Rig rig(card_with([&](CardScenario& c) {
      c.faults.timing_stop = CardFaults::TimingStop{2, level, 0};
    }));
    ASSERT_TRUE(rig.logic_up());
    const machine::InterruptVector before = rig.pc().dos_get_vector(0x0B);
    const double t0 = rig.seconds();
    EXPECT_EQ(rig.program.SET_INTRP_HDLR(rig.program.intrpt3), 1) << level;
    EXPECT_GT(rig.seconds() - t0, 36 / 18.21) << level;
    EXPECT_LT(rig.seconds() - t0, 38 / 18.2) << level;
    EXPECT_EQ(rig.pc().dos_get_vector(0x0B), before);
    EXPECT_EQ(rig.machine.card_port_writes().at(0x300), 0);
  }
}

}  // namespace
}  // namespace korax::diag::testing
