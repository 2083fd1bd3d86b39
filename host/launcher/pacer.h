#pragma once
// Virtual time paced to wall time, for a person's run (person_frontend.h), at a speed: virtual
// time runs `speed` times as fast as wall time (--speed), 1 by default. The machine computes in
// bursts and asks, at each poll, how long it must sleep before it runs on; the pacer answers from
// its two origins (a virtual time and the wall time that were matched) and three rules, in virtual
// time:
//
// - Virtual time never runs ahead of wall time by more than the slack: ahead by more, the machine
//   sleeps for the difference (in wall time: the difference over the speed).
// - A lag of up to the limit is caught up (the machine runs on without sleeping until virtual time
//   is level again). A lag of more than the limit is not: the process was stopped, or the machine
//   is too slow, so the clocks are matched again where they stand and pacing goes on from there.
// - After a pause in which the program did not run (the terminal was too small), the clocks are
//   matched again: the program goes on where it stood, without racing through the pause.
//
// The wall clock is a function, so that the rules can be checked against a clock the test moves.

#include <functional>

#include "machine/pc.h"

namespace korax::host {

class Pacer {
 public:
  // Wall time in nanoseconds on a monotonic clock.
  using WallClock = std::function<machine::Nanos()>;

  // Virtual time may run this far ahead of wall time before the machine is put to sleep.
  static constexpr machine::Nanos kSlack = 5 * machine::kMilli;
  // Behind by more than this, virtual time does not race to catch up.
  static constexpr machine::Nanos kMaxLag = 100 * machine::kMilli;

  // The steady clock of the process by default; a speed below 1 is 1.
  explicit Pacer(WallClock wall = steady_wall_clock(), int speed = 1);

  static WallClock steady_wall_clock();
  int speed() const { return speed_; }
  // From now on virtual time runs `speed` times as fast (at least 1); the clocks are matched at
  // `virtual_now`, so that the change neither races nor stalls.
  void set_speed(int speed, machine::Nanos virtual_now);

  // Whether the clocks have been matched yet (the first poll of a run matches them).
  bool started() const { return started_; }
  // Virtual time `virtual_now` is wall time now.
  void match(machine::Nanos virtual_now);
  // Virtual time minus wall time at the speed since the match: positive when the machine is ahead.
  machine::Nanos ahead(machine::Nanos virtual_now) const;
  // How long, in wall time, the machine must sleep before it runs on at `virtual_now` (0: not at
  // all). A lag of more than the limit is dropped here by matching the clocks again.
  machine::Nanos nap(machine::Nanos virtual_now);
  // The virtual time that wall time has reached: while the program waits for a key, the machine
  // idles up to it.
  machine::Nanos wall_in_virtual() const;

 private:
  // Wall time since the match, in virtual time.
  machine::Nanos elapsed() const { return (wall_() - wall_origin_) * speed_; }

  WallClock wall_;
  int speed_;
  bool started_ = false;
  machine::Nanos wall_origin_ = 0;
  machine::Nanos virtual_origin_ = 0;
};

}  // namespace korax::host
