// The frame-buffer and timing primitives on the card model: WAIT_SCAN's two sampled periods and
// its time-outs, and VRAMTEST on a good buffer and on one with a stuck data bit.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardFaults;
using machine::CardScenario;

constexpr std::uint16_t kStatusPort = 0x300 + regoff::status;

bool status_written(Rig& rig) { return rig.machine.card_port_writes().count(kStatusPort) != 0; }

TEST(WaitScan, SamplesTwoPeriodsOfTheFieldToggleThenFreezesTheBuffer) {
  Rig rig;
  ASSERT_TRUE(rig.logic_up());
  rig.program.load_pattern_ram(0x0F0F);  // the whole picture
  rig.program.wrt_fbdata(1);
  ASSERT_EQ(rig.card().fb_word(240, 380), 1);
  const double t0 = rig.seconds();
  EXPECT_EQ(rig.program.WAIT_SCAN(), 0);
  // Until the next falling edge (at most a period), then two periods of 20 ms, one field each
  // (625 lines: the logic starts so).
  EXPECT_GE(rig.seconds() - t0, 0.040);
  EXPECT_LT(rig.seconds() - t0, 0.061);
  EXPECT_FALSE(rig.card().sampling());
  EXPECT_EQ(rig.machine.card_port_writes().at(kStatusPort), 0);
  const std::uint16_t sampled = rig.card().fb_word(240, 380);
  EXPECT_NE(sampled, 1);       // the picture came in …
  EXPECT_EQ(sampled & 1, 1);   // … and bit 0, the program's, is as it was
  rig.pc().idle_until(rig.pc().now() + machine::kSecond);
  EXPECT_EQ(rig.card().fb_word(240, 380), sampled);  // frozen
}

TEST(WaitScan, ATimingBitThatNeverRunsTimesOutAfterTwelveTicksWithoutSampling) {
  for (int level : {0, 1}) {
    Rig rig(card_with([&](CardScenario& c) {
      c.faults.timing_stop = CardFaults::TimingStop{1, level, 0};
    }));
    ASSERT_TRUE(rig.logic_up());
    const double t0 = rig.seconds();
    EXPECT_EQ(rig.program.WAIT_SCAN(), 1) << level;
    EXPECT_GT(rig.seconds() - t0, 12 / 18.21) << level;
    EXPECT_LT(rig.seconds() - t0, 14 / 18.2) << level;
    EXPECT_FALSE(status_written(rig)) << level;
  }
}

TEST(WaitScan, StartedInTheLastTwelveTicksOfTheRoundItTimesOutAtOnce) {
  machine::Scenario s;
  s.time_of_day = 359'900;  // 00:59:59.00, BIOS tick count 0xFFF6
  Rig rig(s);
  ASSERT_TRUE(rig.logic_up());
  const std::uint16_t ticks = rig.pc().bios_tick_count();
  ASSERT_GE(ticks, 0xFFF4);
  const double t0 = rig.seconds();
  EXPECT_EQ(rig.program.WAIT_SCAN(), 1);
  EXPECT_LT(rig.seconds() - t0, 10e-6);
  EXPECT_FALSE(status_written(rig));
}

TEST(WaitScan, ATimingBitThatStopsWhileSamplingEndsAtTheBoundWithSamplingOff) {
  for (int level : {0, 1}) {
    Rig rig(card_with([&](CardScenario& c) {
      c.faults.timing_stop = CardFaults::TimingStop{1, level, 1};
    }));
    ASSERT_TRUE(rig.logic_up());
    const double t0 = rig.seconds();
    EXPECT_EQ(rig.program.WAIT_SCAN(), 1) << level;
    EXPECT_GT(rig.seconds() - t0, 12 / 18.21) << level;
    EXPECT_LT(rig.seconds() - t0, 14 / 18.2) << level;
    EXPECT_FALSE(rig.card().sampling()) << level;
    EXPECT_EQ(rig.machine.card_port_writes().at(kStatusPort), 0) << level;
  }
}

TEST(Vramtest, AGoodBufferPassesTwiceTheSecondCallWritingTheComplements) {
  Rig rig;
  ASSERT_TRUE(rig.logic_up());
  Korax& p = rig.program;
  const double t0 = rig.seconds();
  EXPECT_EQ(p.VRAMTEST(), 0);
  // 5 passes of 512 × 1024 writes and as many reads, with two mode writes and a line and
  // column write per line, at a microsecond each: 5,253,130 accesses.
  EXPECT_NEAR(rig.seconds() - t0, 5.253130, 1e-6);
  EXPECT_EQ(p.vram.pass, 5);
  EXPECT_EQ(p.vram.pattern, 0xFFFF);
  // The last pass wrote each column's number plain.
  for (int line : {0, 255, 511})
    for (int col : {0, 1, 777, 1023}) EXPECT_EQ(rig.card().fb_word(line, col), col);

  EXPECT_EQ(p.VRAMTEST(), 0);
  EXPECT_EQ(p.vram.pattern, 0x0000);
  for (int line : {0, 255, 511})
    for (int col : {0, 1, 777, 1023}) EXPECT_EQ(rig.card().fb_word(line, col), ~col & 0xFFF);
}

TEST(Vramtest, AStuckDataBitFailsInThePassThatNeedsTheOtherValue) {
  const struct {
    CardFaults::StuckBit stuck;
    std::uint16_t failing_pass;
    std::uint16_t pattern;  // kept from the failing pass
  } cases[] = {
      {{11, 1, 7, 7, 100, 100}, 0, 0x0000},    // no column number sets bit 11
      {{3, 0, 300, 300, 8, 8}, 0, 0x0000},     // column 8 sets bit 3
      {{0, 0, 5, 5, 0, 0}, 1, 0xFFFF},         // column 0: a 1 only in the inverted pass
      {{4, 1, 511, 511, 1023, 1023}, 1, 0xFFFF},  // 1023 has bit 4: a 0 only when inverted
  };
  for (const auto& c : cases) {
    Rig rig(card_with([&](CardScenario& s) { s.faults.stuck_bit = c.stuck; }));
    ASSERT_TRUE(rig.logic_up());
    EXPECT_EQ(rig.program.VRAMTEST(), 1) << c.stuck.bit;
    EXPECT_EQ(rig.program.vram.pass, c.failing_pass) << c.stuck.bit;
    EXPECT_EQ(rig.program.vram.pattern, c.pattern) << c.stuck.bit;
  }
}

}  // namespace
}  // namespace korax::diag::testing
