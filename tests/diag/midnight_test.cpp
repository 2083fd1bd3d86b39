// The program's bounded waits on the BIOS tick count across midnight, where the count goes from
// 0x1800AF back to 0: each one started a few ticks before midnight still sees a healthy card
// (the capture, the audio transfers' frame edges, the interrupt check's 25 edges) and, on a card
// whose timing stopped, times out: the waits bounded by ticks counted from their start after
// their usual number of ticks, the capture, whose deadline is a plain 16-bit low word, once the
// new day's low word has passed it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardFaults;
using machine::CardScenario;

static_assert(ticks_since(0x00AD, 0x00AF) == 2);
static_assert(ticks_since(0x00AD, 0x0001) == 4);   // across midnight: 0xAE, 0xAF, 0, 1
static_assert(ticks_since(0xFFFE, 0x0002) == 4);   // the low word's own wrap, on the hour
static_assert(ticks_since(0x1234, 0x1240) == 12);

// Seconds since midnight of a tick count: the BIOS's 18.2 ticks a second.
constexpr std::uint32_t hundredths_before_midnight(double ticks) {
  return static_cast<std::uint32_t>(8'640'000 - ticks * 100 / 18.2065);
}

struct Wait {
  const char* name;
  std::function<bool(Rig&)> run;  // true: the card was seen
  double timeout_ticks;           // how long it waits, across midnight, for a card that never answers
};

// The capture's deadline, taken in the old day's last 12 ticks, lies at or above 0x00B0: the
// new day's low word starts from 0 and passes it 0x00B0 + 13 ticks after the capture began,
// wherever in those 12 ticks that was.
constexpr std::uint16_t kMidnightLowWord = 0x00B0;  // the new day's low word 0 follows 0x00AF
constexpr double kScanTicksAcrossMidnight = kMidnightLowWord + 13;

TEST(Midnight, EveryBoundedWaitOnTheTickCountRunsAcrossIt) {
  const std::uint16_t status = 0x300 + regoff::status;
  const Wait waits[] = {
      {"WAIT_SCAN", [](Rig& r) { return r.program.WAIT_SCAN() == 0; }, kScanTicksAcrossMidnight},
      {"an audio transfer's frame edge", [=](Rig& r) { return r.program.frame_rise(status); }, 12},
      {"the interrupt check",
       [](Rig& r) {
         const double t0 = r.seconds();
         const bool seen = r.program.SET_INTRP_HDLR(r.program.intrpt3) == 0;
         return seen && r.seconds() - t0 > 20 / 29.97;  // all 25 edges counted, not cut at midnight
       },
       36},
  };
  for (const Wait& w : waits) {
    for (const std::uint16_t before : {1, 4}) {
      SCOPED_TRACE(::testing::Message() << w.name << ", " << before << " ticks before midnight");
      machine::Scenario s;
      // Time for the logic to come up first (a few ticks), then the wait starts `before` ticks
      // before midnight.
      s.time_of_day = hundredths_before_midnight(before + 30.0);
      const auto start_before_midnight = [&](Rig& rig) {
        const std::uint16_t low_word = static_cast<std::uint16_t>(kMidnightLowWord - before);
        ASSERT_LT(rig.pc().bios_tick_count(), low_word);
        while (rig.pc().bios_tick_count() != low_word)
          rig.pc().idle_until(rig.pc().now() + machine::kSecond / 1000);
      };
      {
        Rig rig(s);
        ASSERT_TRUE(rig.logic_up());
        start_before_midnight(rig);
        EXPECT_TRUE(w.run(rig));
      }
      {
        // A card whose timing bits stand still: the wait ends after its bound, never at
        // midnight itself.
        machine::Scenario stopped = s;
        stopped.card->faults.timing_stop = CardFaults::TimingStop{1, 0, 0};
        if (std::string(w.name) != "WAIT_SCAN") stopped.card->faults.timing_stop->bit = 2;
        Rig rig(stopped);
        ASSERT_TRUE(rig.logic_up());
        start_before_midnight(rig);
        const double t0 = rig.seconds();
        EXPECT_FALSE(w.run(rig));
        const double waited = (rig.seconds() - t0) * 18.2065;
        EXPECT_GT(waited, w.timeout_ticks - 1);
        EXPECT_LT(waited, w.timeout_ticks + 2);
      }
    }
  }
}

}  // namespace
}  // namespace korax::diag::testing
