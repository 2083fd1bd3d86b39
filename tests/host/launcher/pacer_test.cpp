// A person's run's pacing against a wall clock the test moves: the machine is never let run ahead
// of wall time by more than the slack, catches up a short lag, drops a long one (a stopped
// process), goes on from where it stood after a pause, and at a speed runs that many times as
// fast.

#include <gtest/gtest.h>

#include "host/launcher/pacer.h"

namespace korax::host {
namespace {

using machine::kMilli;
using machine::kSecond;
using machine::Nanos;

struct PacedMachine {
  explicit PacedMachine(int speed = 1) : pacer([this] { return wall; }, speed) {}
  Nanos wall = 1000 * kSecond;  // any origin: the pacer only looks at differences
  Nanos virtual_now = 0;
  Pacer pacer;

  // The machine computes for `dt` of virtual time, then polls: it sleeps (the wall clock moves)
  // for as long as the pacer says. Returns the sleep.
  Nanos run(Nanos dt) {
    virtual_now += dt;
    Nanos slept = 0;
    for (Nanos nap = pacer.nap(virtual_now); nap > 0; nap = pacer.nap(virtual_now)) {
      wall += nap;
      slept += nap;
    }
    return slept;
  }
};

TEST(Pacer, TheMachineNeverRunsAheadOfWallTimeByMoreThanTheSlack) {
  PacedMachine m;
  EXPECT_EQ(m.run(0), 0);  // the first poll matches the clocks
  // Bursts of computing, each faster than wall time: within the slack nothing sleeps; beyond it
  // the sleep brings the machine back to wall time exactly.
  EXPECT_EQ(m.run(Pacer::kSlack), 0);
  EXPECT_EQ(m.run(kMilli), Pacer::kSlack + kMilli);
  EXPECT_EQ(m.pacer.ahead(m.virtual_now), 0);
  for (int i = 0; i < 1000; ++i) {
    m.run(3 * kMilli + i % 7 * kMilli);
    ASSERT_LE(m.pacer.ahead(m.virtual_now), Pacer::kSlack) << i;
  }
  // Over the whole run, virtual time took as long as wall time.
  EXPECT_LE(m.pacer.ahead(m.virtual_now), Pacer::kSlack);
  EXPECT_GE(m.pacer.ahead(m.virtual_now), 0);
}

TEST(Pacer, ALagUpToTheLimitIsCaughtUpAndALongerOneIsDropped) {
  PacedMachine m;
  m.run(0);
  // A slow stretch: wall time moved on 80 ms while the machine did 10 ms. It runs on without
  // sleeping until it is level again.
  m.wall += 80 * kMilli;
  EXPECT_EQ(m.run(10 * kMilli), 0);
  EXPECT_EQ(m.pacer.ahead(m.virtual_now), -70 * kMilli);
  EXPECT_EQ(m.run(70 * kMilli), 0);
  EXPECT_EQ(m.pacer.ahead(m.virtual_now), 0);

  // The process was stopped for a second: the lag is dropped at the next poll, not raced
  // through, and it does not come back at the polls after.
  m.wall += kSecond;
  EXPECT_EQ(m.run(10 * kMilli), 0);
  EXPECT_EQ(m.pacer.ahead(m.virtual_now), 0);
  for (int i = 0; i < 100; ++i) {
    m.wall += kMilli;
    EXPECT_EQ(m.run(kMilli), 0) << i;
    ASSERT_EQ(m.pacer.ahead(m.virtual_now), 0) << i;
  }
  // And pacing goes on as before: 20 ms of computing now take 20 ms.
  EXPECT_EQ(m.run(20 * kMilli), 20 * kMilli);
}

TEST(Pacer, AfterAPauseTheClocksAreMatchedWhereTheyStand) {
  PacedMachine m;
  m.run(0);
  m.run(50 * kMilli);
  // The terminal was too small for two seconds; the program stood still.
  m.wall += 2 * kSecond;
  m.pacer.match(m.virtual_now);
  EXPECT_EQ(m.pacer.ahead(m.virtual_now), 0);
  EXPECT_EQ(m.pacer.wall_in_virtual(), m.virtual_now);
  // Waiting for a key, virtual time follows wall time from there.
  m.wall += 40 * kMilli;
  EXPECT_EQ(m.pacer.wall_in_virtual(), m.virtual_now + 40 * kMilli);
  EXPECT_EQ(m.run(40 * kMilli), 0);
  EXPECT_EQ(m.run(10 * kMilli), 10 * kMilli);
}

TEST(Pacer, AtASpeedVirtualTimeRunsThatManyTimesAsFastAndItsRulesHoldInVirtualTime) {
  PacedMachine m(4);
  m.run(0);
  // 40 ms of computing take 10 ms of wall time; the slack is still 5 ms of virtual time.
  EXPECT_EQ(m.run(40 * kMilli), 10 * kMilli);
  EXPECT_EQ(m.run(Pacer::kSlack), 0);
  EXPECT_EQ(m.run(4 * kMilli), (Pacer::kSlack + 4 * kMilli) / 4);
  // Waiting for a key, virtual time follows wall time four times as fast.
  const Nanos v = m.virtual_now;
  m.wall += 10 * kMilli;
  EXPECT_EQ(m.pacer.wall_in_virtual(), v + 40 * kMilli);
  // The lag it drops is 100 ms of virtual time: 25 ms of wall time at this speed.
  m.wall += 30 * kMilli;
  EXPECT_EQ(m.run(0), 0);
  EXPECT_EQ(m.pacer.ahead(m.virtual_now), 0);
}

}  // namespace
}  // namespace korax::host
