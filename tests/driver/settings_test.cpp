// The start-up settings: the register order, the I2C sender on the card's bus (retries with a
// lengthening bit delay, the DAC's second address, a bus held low), the pattern generator, the
// waits for the frame signal with their bounds, and the pattern loads.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

#include "tests/driver/driver_fixture.h"

namespace korax::driver::testing {
namespace {

using machine::Halt;
using machine::kMilli;

// ---- The card set up by a loaded driver ---------------------------------------------------------

// A driver that has found the card and loaded its logic, with a listener on the card's registers.
struct LoadedCard {
  // The listener covers the whole register span, hence the - 1 for its last port. It is in place
  // before the logic is loaded, so a test that expects an empty log also relies on the load
  // leaving nothing in it.
  explicit LoadedCard(const machine::Scenario& s = {})
      : boot(s, fs::temp_directory_path()),
        spy(boot.pc(), boot.card(), boot.card().iobase(),
            static_cast<std::uint16_t>(boot.card().iobase() + machine::Card::kRegisterSpan - 1)) {
    // A fatal assertion cannot be used in a constructor, so a failed load is reported here and the
    // test still runs on.
    EXPECT_EQ(boot.driver.adapter_load(logic_image().data(), kImageSize), kLoadConfirmed);
    base = boot.card().iobase();
  }
  std::vector<Transfer> wire() const { return transfers(spy, base); }

  // Must stay ahead of spy: members are built in this order, and spy is built from the PC and the
  // card inside boot.
  Boot boot;
  PortSpy spy;
  std::uint16_t base = 0;
};

TEST(KorxinitStartup, RegistersGoOutInTheirOrder) {
  LoadedCard c;
  c.boot.driver.startup();
  std::vector<std::pair<std::uint16_t, std::uint16_t>> writes;
  for (const auto& a : c.spy.log) {
    const auto reg = static_cast<std::uint16_t>(a.port - c.base);
    // The two I2C lines are left out because the sender toggles them many times while the settings
    // go out. Reads are dropped too, so only the order of the plain register writes is compared.
    if (a.write && reg != reg_sda && reg != reg_scl) writes.emplace_back(reg, a.value);
  }
  // Repeats are part of the order: the reset pulse is 4 and then 0 in the same register, and the
  // colour key register gets its 0 eight times.
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> first = {
      {reg_tvmode, 4}, {reg_tvmode, 0}, {reg_inten, 0}, {reg_status, 1}, {reg_commode, 0},
      {reg_audcnt, 0}, {reg_colkey, 0}, {reg_colkey, 0}, {reg_colkey, 0}, {reg_colkey, 0},
      {reg_colkey, 0}, {reg_colkey, 0}, {reg_colkey, 0}, {reg_colkey, 0}, {reg_wecr, 3},
      {reg_sya, 0}, {reg_unused, 2}, {reg_vref, 0x01E4}, {reg_sxa, 0}, {reg_href, 0},
      {reg_ldhrcnt, 0x002C}, {reg_ldxpndx, 0x0017}, {reg_ldxpndy, 0}, {reg_vidfmt, 1},
      {reg_ilcr, 0}, {reg_olcr, 0}, {reg_vidoutcr, 2}, {reg_audlden, 0}};
  // Fatal, because the comparison below reads as many entries as first has, and the one at the end
  // steps back 5 from the end of the list.
  ASSERT_GT(writes.size(), first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), writes.begin()));
  // The reset pulse is held for 1000 loop passes.
  const auto tv = c.spy.writes_to(static_cast<std::uint16_t>(c.base + reg_tvmode));
  ASSERT_EQ(tv.size(), 2u);
  // The time between the two writes is the loop plus the cost of one port access, and virtual time
  // makes the sum exact.
  EXPECT_EQ(tv[1].t - tv[0].t, 1000 * machine::kBusyLoopIterationCost + machine::kPortAccessCost);

  // The frame-buffer fill ends the start-up, then the video output is switched off.
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> last = {
      {reg_pcyaddr, 0}, {reg_ilcr, 0}, {reg_pcxaddr, 0}, {reg_pcxainc, 1}, {reg_vidoutcr, 2}};
  EXPECT_TRUE(std::equal(last.begin(), last.end(), writes.end() - 5));
  const auto fb = c.spy.writes_to(static_cast<std::uint16_t>(c.base + reg_fbdata));
  EXPECT_EQ(fb.size(), 512u * 1024u);
  EXPECT_TRUE(std::all_of(fb.begin(), fb.end(), [](const auto& a) { return a.value == 1; }));
}

// The address the DAC answers at and the whole bus traffic that must follow from it. The two lists
// run in parallel, one entry for each transfer.
struct DacCase {
  const char* name;
  std::uint8_t dac_address;
  std::vector<std::uint8_t> addresses;  // of the transfers, in order
  std::vector<int> delays;              // their bit delays
  std::uint16_t audcnt;
};
void PrintTo(const DacCase& c, std::ostream* os) { *os << c.name; }

// The traffic when nothing answers at 4C: one transfer to 8A, 35 failures at 4C, then one each to
// 48 and 80, 38 in all. fallback_delays must give the same number of entries.
std::vector<std::uint8_t> fallback_addresses() {
  std::vector<std::uint8_t> a{0x8A};
  a.insert(a.end(), 35, 0x4C);
  a.push_back(0x48);
  a.push_back(0x80);
  return a;
}
std::vector<int> fallback_delays() {
  std::vector<int> d{10};
  // From 10 to 180 in steps of 5 makes (180 - 10) / 5 + 1 = 35 delays, one for each failed try at
  // 4C.
  for (int delay = 10; delay <= 180; delay += 5) d.push_back(delay);
  d.push_back(10);  // back to the shortest delay after the 35th failure
  d.push_back(10);
  return d;
}

class KorxinitDacAddress : public ::testing::TestWithParam<DacCase> {};

TEST_P(KorxinitDacAddress, SenderTriesWithLengtheningDelayThenTheOtherAddress) {
  const DacCase& d = GetParam();
  machine::Scenario s;
  s.card->dac_address = d.dac_address;
  LoadedCard c(s);
  c.boot.driver.startup();
  const std::vector<Transfer> wire = c.wire();
  std::vector<std::uint8_t> addresses;
  std::vector<int> delays;
  for (const Transfer& t : wire) {
    // A transfer that carried no byte is entered as 0, which keeps the two lists in step. No
    // expected list contains 0, so such a transfer fails the test.
    addresses.push_back(t.bytes.empty() ? 0 : t.bytes[0]);
    delays.push_back(t.bit_delay);
  }
  EXPECT_EQ(addresses, d.addresses);
  EXPECT_EQ(delays, d.delays);
  // This register tells which address was used: 0x0020 after the change to 48, and 0 when the DAC
  // answered at 4C.
  EXPECT_EQ(c.boot.written(reg_audcnt), d.audcnt);
  // The DAC has the driver's values whichever address it answers at.
  EXPECT_EQ(c.boot.card().dac()->registers()[1], 0x22);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, KorxinitDacAddress,
    ::testing::Values(DacCase{"At4C", 0x4C, {0x8A, 0x4C, 0x80}, {10, 10, 10}, 0x0000},
                      DacCase{"At48", 0x48, fallback_addresses(), fallback_delays(), 0x0020}),
    [](const ::testing::TestParamInfo<DacCase>& info) { return std::string(info.param.name); });

// The line that is held low, the clock if scl is true and otherwise the data line, and the number
// of reads of each line before the sender gives up.
struct HeldCase {
  const char* name;
  bool scl;
  int sda_reads, scl_reads;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class KorxinitBusHeldLow : public ::testing::TestWithParam<HeldCase> {};

TEST_P(KorxinitBusHeldLow, MessageFailsAfterHundredPollsWithoutRetry) {
  const HeldCase& h = GetParam();
  machine::Scenario s;
  s.card->faults.line_held = machine::CardFaults::LineHeld{h.scl, machine::kNever};
  LoadedCard c(s);
  EXPECT_EQ(c.boot.driver.iic_send(c.boot.driver.data.install.msg_9051.data()), kIicFailed);
  EXPECT_TRUE(c.wire().empty()) << "a start condition was sent";
  EXPECT_EQ(c.spy.reads_of(static_cast<std::uint16_t>(c.base + reg_sda)), h.sda_reads);
  EXPECT_EQ(c.spy.reads_of(static_cast<std::uint16_t>(c.base + reg_scl)), h.scl_reads);
  EXPECT_EQ(c.boot.driver.data.install.iic.bit_delay, 10) << "the message was retried";
  // The flag must be cleared on failure too. Were it left set, later messages would be refused and
  // yet reported as sent.
  EXPECT_EQ(c.boot.driver.data.install.iic.busy, 0);
}

// 200 reads in a hundred polls are two for each poll. With the data line low the clock is not read
// at all, and with the clock low both are read, so the sender looks at the data line first and
// goes on to the clock only when that line is high.
INSTANTIATE_TEST_SUITE_P(Sender, KorxinitBusHeldLow,
                         ::testing::Values(HeldCase{"Sda", false, 200, 0},
                                           HeldCase{"Scl", true, 200, 200}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(KorxinitSender, MessageRefusedWhileBusyCountsAsSent) {
  LoadedCard c;
  // Set by hand to look like a message still under way.
  c.boot.driver.data.install.iic.busy = 1;
  // The result cannot tell a refused message from a sent one. Only the empty log and the unchanged
  // tone register show that nothing went out.
  EXPECT_EQ(c.boot.driver.iic_send(c.boot.driver.data.install.msg_6300.data()), kIicSent);
  EXPECT_TRUE(c.spy.log.empty());
  EXPECT_EQ(c.boot.card().tone().registers()[5], 0x00);
}

// ---- The pattern generator ----------------------------------------------------------------------

// The marked positions of one pattern.
std::vector<int> marked(const std::uint8_t* buffer, Pattern which) {
  std::vector<int> out;
  for (int p = 0; p < 1024; ++p) {
    // A byte holds four positions in its low nibble, the first one in 0x08, and the bytes of X and
    // Y alternate. Position 6 of X is in byte 2 * (6 / 4) = 2 under the mask 0x08 >> 2 = 0x02;
    // position 6 of Y is under the same mask in byte 3.
    if (buffer[2 * (p / 4) + static_cast<int>(which)] & (0x08 >> (p % 4))) out.push_back(p);
  }
  return out;
}

// The last value is included when a step lands on it: range(0, 8, 2) gives 0, 2, 4, 6, 8. A last
// below first gives an empty list.
std::vector<int> range(int first, int last, int step = 1) {
  std::vector<int> out;
  for (int p = first; p <= last; p += step) out.push_back(p);
  return out;
}

struct PatternCase {
  const char* name;
  Pattern which;
  std::uint16_t a, b, c;
  std::vector<int> expected;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class KorxinitPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(KorxinitPattern, MarksEvenlyWithinTheSourceAndNothingElse) {
  const PatternCase& t = GetParam();
  std::array<std::uint8_t, 512 + 8> buffer{};  // the last 8 bytes lie past the patterns
  // Not 0, so that even a zero written past the patterns would show.
  std::fill(buffer.begin() + 512, buffer.end(), 0xA5);
  make_pattern(buffer.data(), t.which, t.a, t.b, t.c);
  EXPECT_EQ(marked(buffer.data(), t.which), t.expected);
  const Pattern other = t.which == Pattern::X ? Pattern::Y : Pattern::X;
  EXPECT_TRUE(marked(buffer.data(), other).empty());
  // The helper marked looks at the low nibbles only, so stray bits in the high ones need a check
  // of their own.
  for (int k = 0; k < 512; ++k) EXPECT_EQ(buffer[k] & 0xF0, 0) << "high nibble of byte " << k;
  EXPECT_TRUE(std::all_of(buffer.begin() + 512, buffer.end(), [](auto b) { return b == 0xA5; }))
      << "written past the patterns";
}

// The numbers are a start, a source count and a target count. HalfOfTenFrom3 spreads 5 marks over
// positions 3 to 12 and gets 3, 5, 7, 9 and 11. A target above the source marks each source
// position once, and a source that would run from 1000 to 1099 stops at 1023, the last position
// there is.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorxinitPattern,
    ::testing::Values(PatternCase{"FullX", Pattern::X, 0, 708, 708, range(0, 707)},
                      PatternCase{"FullY", Pattern::Y, 0, 496, 496, range(0, 495)},
                      PatternCase{"HalfOfTen", Pattern::X, 0, 10, 5, range(0, 8, 2)},
                      PatternCase{"HalfOfTenFrom3", Pattern::Y, 3, 10, 5, range(3, 11, 2)},
                      PatternCase{"OneOfTen", Pattern::X, 0, 10, 1, {0}},
                      PatternCase{"SourceOfOne", Pattern::X, 7, 1, 1, {7}},
                      PatternCase{"NoSource", Pattern::X, 0, 0, 5, {}},
                      PatternCase{"NoTarget", Pattern::X, 0, 5, 0, {}},
                      PatternCase{"TargetAboveSource", Pattern::X, 0, 4, 9, range(0, 3)},
                      PatternCase{"ClippedAtTheEnd", Pattern::Y, 1000, 100, 100, range(1000, 1023)},
                      PatternCase{"StartPastTheEnd", Pattern::X, 1024, 8, 8, {}}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

TEST(KorxinitPatternEdges, PositionsOutsideTheSourceKeepTheirBits) {
  std::array<std::uint8_t, 512> buffer;
  buffer.fill(0xFF);
  make_pattern(buffer.data(), Pattern::X, 3, 10, 5);
  std::vector<int> expected;
  for (int p = 0; p < 1024; ++p) {
    // The source covers 3 to 12 and keeps 3, 5, 7, 9 and 11, so 4, 6, 8, 10 and 12 are the
    // positions that must be cleared. Since the buffer starts full, this shows that make_pattern
    // also clears bits, but only inside the source.
    if (!(p >= 4 && p <= 12 && p % 2 == 0)) expected.push_back(p);
  }
  EXPECT_EQ(marked(buffer.data(), Pattern::X), expected);
  // The Y bytes lie between the X bytes and must come through an X pattern untouched.
  EXPECT_EQ(marked(buffer.data(), Pattern::Y), range(0, 1023));
}

TEST(KorxinitPatternEdges, SettingsGiveFullBytesForTheWindow) {
  std::array<std::uint8_t, 512> buffer{};
  make_pattern(buffer.data(), Pattern::X, 0, 708, 708);
  make_pattern(buffer.data(), Pattern::Y, 0, 496, 496);
  for (int k = 0; k < 256; ++k) {
    // 708 / 4 = 177 full bytes for X, numbered 0 to 176, and 496 / 4 = 124 for Y, numbered 0 to
    // 123. Both counts divide by four, so no byte is partly filled.
    EXPECT_EQ(buffer[2 * k], k <= 176 ? 0x0F : 0) << "X byte " << k;
    EXPECT_EQ(buffer[2 * k + 1], k <= 123 ? 0x0F : 0) << "Y byte " << k;
  }
}

// ---- The frame signal ---------------------------------------------------------------------------

// A register block whose frame signal (reg_status bit 1) starts low and changes level every
// `period` reads of reg_status, `changes` times in all (-1: without end). It keeps every write,
// and the level of every read.
class FrameSignal : public machine::PortDevice {
 public:
  struct Event {
    Nanos t;
    std::uint16_t reg;
    std::uint16_t value;  // for a read of reg_status: the level
    bool write;
  };

  // The PC is handed a plain pointer to this object, so the object must not move while its ports
  // are in use.
  FrameSignal(machine::Pc& pc, std::uint16_t base, int changes, int period = 5)
      : pc_(pc), base_(base), changes_(changes), period_(period) {
    pc.attach_ports(this, base, static_cast<std::uint16_t>(base + 0x39));
  }

  std::uint16_t read16(std::uint16_t port) override {
    const auto reg = static_cast<std::uint16_t>(port - base_);
    // Other registers read as all ones. These reads are not recorded and do not bring the next
    // change of level nearer.
    if (reg != reg_status) return 0xFFFF;
    // With a period of 5, reads 1 to 4 see low, 5 to 9 high and 10 to 14 low again. The signal
    // moves with the reads and not with time, so a driver that stops polling also stops it. After
    // the last change the level stays: high if the number of changes is odd, low if it is even.
    if (++reads_ % period_ == 0 && (changes_ < 0 || made_ < changes_)) {
      level_ = !level_;
      ++made_;
    }
    events.push_back({pc_.now(), reg, level_, false});
    return level_ ? 0x0002 : 0x0000;
  }
  void write16(std::uint16_t port, std::uint16_t value) override {
    events.push_back({pc_.now(), static_cast<std::uint16_t>(port - base_), value, true});
  }
  // A byte read counts towards the next change like a word read. The level sits in bit 1, so it
  // survives the cut to 8 bits.
  std::uint8_t read8(std::uint16_t port) override {
    return static_cast<std::uint8_t>(read16(port));
  }
  void write8(std::uint16_t port, std::uint8_t value) override { write16(port, value); }

  std::vector<Event> writes_to(std::uint16_t reg) const {
    std::vector<Event> out;
    for (const Event& e : events) {
      if (e.write && e.reg == reg) out.push_back(e);
    }
    return out;
  }
  // The levels read between two times, each run of equal levels once.
  std::vector<int> levels(Nanos from, Nanos to) const {
    std::vector<int> out;
    for (const Event& e : events) {
      // Both end times are excluded. Reads of 0 0 1 1 1 0 come out as 0, 1, 0, so a test can
      // compare edges without knowing how often the driver polled.
      if (!e.write && e.t > from && e.t < to && (out.empty() || out.back() != e.value)) {
        out.push_back(e.value);
      }
    }
    return out;
  }

  std::vector<Event> events;

 private:
  machine::Pc& pc_;
  std::uint16_t base_;
  int changes_;
  int period_;
  int reads_ = 0;
  int made_ = 0;
  bool level_ = false;
};

// A driver on a bare PC whose card registers are a FrameSignal at 0x0300.
struct SignalRig {
  explicit SignalRig(int changes)
      : os(pc), driver(pc, os), signal(pc, 0x0300, changes) {
    // No adapter is loaded here, so the base is set by hand. It has to be the port at which signal
    // is attached.
    driver.data.install.iobase = 0x0300;
    pc.set_time_limit(10 * machine::kSecond);  // a wait without a bound ends the test here
  }
  // The order of these members counts: os is built on pc, and the driver on both.
  machine::Pc pc;
  machine::Kestrel os;
  Korxinit driver;
  FrameSignal signal;
};

struct PulseCase {
  const char* name;
  int changes;                          // of the frame signal before it stops
  std::vector<std::uint16_t> statuses;  // written to reg_status
  bool bounded;                         // a wait ran into its 40 ms
};
void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.name; }

class KorxinitInputLock : public ::testing::TestWithParam<PulseCase> {};

TEST_P(KorxinitInputLock, EveryWaitEndsAndTheLastWriteIsMade) {
  const PulseCase& t = GetParam();
  SignalRig rig(t.changes);
  const Nanos start = rig.pc.now();
  // Reaching the rig's time limit raises Halt. Catching it turns an endless wait into an ordinary
  // failure with a message.
  try {
    rig.driver.input_lock_pulse();
  } catch (const Halt&) {
    FAIL() << "the pulse never ended";
  }
  std::vector<std::uint16_t> statuses;
  for (const auto& e : rig.signal.writes_to(reg_status)) statuses.push_back(e.value);
  EXPECT_EQ(statuses, t.statuses);
  const Nanos last_status = rig.signal.writes_to(reg_status).back().t;
  if (t.bounded) {
    EXPECT_GE(last_status - start, 40 * kMilli);
    // The upper bound shows that only one wait runs its full 40 ms. If the waits after it ran
    // theirs as well, the total would be 80 ms or more.
    EXPECT_LT(last_status - start, 45 * kMilli);
  } else {
    EXPECT_LT(last_status - start, 1 * kMilli);
  }
  // The scaled-window patterns come back and the input lock ends.
  EXPECT_EQ(rig.signal.writes_to(reg_ilcr).back().value, 0);
  // Two loads of an X and a Y pattern with 256 words each: the full window first, then the scaled
  // window again.
  EXPECT_EQ(rig.signal.writes_to(reg_prdatr).size(), 4u * 256u);
}

// The signal starts low, so 1 change leaves it high and 2 leave it low. Sampling is switched on
// only after a rise and a fall, which is why 0 and 1 changes never produce the write of 1. From 2
// changes on it has been switched on, and the closing 0 must follow wherever the signal stops.
INSTANTIATE_TEST_SUITE_P(
    FrameSignalStops, KorxinitInputLock,
    ::testing::Values(
        PulseCase{"Never", 0, {0}, true},             // no rise: straight to the last write
        PulseCase{"AfterOneRise", 1, {0}, true},      // no fall after it
        PulseCase{"AfterOneFall", 2, {1, 0}, true},   // sampling on, no second rise
        PulseCase{"HighAfterSampling", 3, {1, 0}, true},   // bounded: stuck at 1
        PulseCase{"LowAfterSampling", 4, {1, 0}, true},    // bounded: stuck at 0
        PulseCase{"HighBeforeTheEnd", 5, {1, 0}, true},    // bounded: stuck at 1 again
        PulseCase{"Running", -1, {1, 0}, false}),
    [](const ::testing::TestParamInfo<PulseCase>& info) { return std::string(info.param.name); });

TEST(KorxinitInputLockTiming, SamplingSpansOneFullPeriodOfTheSignal) {
  SignalRig rig(-1);
  rig.driver.input_lock_pulse();
  const auto statuses = rig.signal.writes_to(reg_status);
  ASSERT_EQ(statuses.size(), 2u);
  // Before sampling goes on: a rise and a fall. While it is on: rise, fall, rise, fall.
  EXPECT_EQ(rig.signal.levels(0, statuses[0].t), (std::vector<int>{0, 1, 0}));
  // The leading 0 is the low level at which sampling was switched on, not an edge. Two rises and
  // two falls follow before it is switched off.
  EXPECT_EQ(rig.signal.levels(statuses[0].t, statuses[1].t), (std::vector<int>{0, 1, 0, 1, 0}));
}

TEST(KorxinitInputLockTiming, FullWindowWordsCoverTheCounts) {
  for (const auto& [n, word] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
           {708, 0x0000}, {709, 0x0008}, {710, 0x000C}, {711, 0x000E}}) {
    // A new rig for each count, since the events of a FrameSignal pile up and the words are picked
    // by their index from the first one.
    SignalRig rig(-1);
    rig.driver.data.install.settings.full_x_count = n;
    rig.driver.input_lock_pulse();
    const auto words = rig.signal.writes_to(reg_prdatr);
    ASSERT_EQ(words.size(), 4u * 256u);
    // Only the first load is checked here, X in words 0 to 255 and Y in 256 to 511. The words
    // after it belong to the scaled window.
    for (int k = 0; k < 256; ++k) {
      // 708 positions fill 177 words exactly. The rest goes into word 177 from its highest bit
      // down: 709 leaves one position and 0x0008, 710 leaves two and 0x000C, 711 leaves three and
      // 0x000E.
      const std::uint16_t x = k < 177 ? 0x000F : k == 177 ? word : 0;
      const std::uint16_t y = k < 124 ? 0x000F : 0;
      ASSERT_EQ(words[k].value, x) << "n " << n << ", X word " << k;
      ASSERT_EQ(words[256 + k].value, y) << "Y word " << k;
    }
  }
}

struct SyncCase {
  const char* name;
  std::uint32_t counter;  // the millisecond counter at the start
  bool waits;             // the 40 ms run out before the write
};
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class KorxinitSyncWrite : public ::testing::TestWithParam<SyncCase> {};

TEST_P(KorxinitSyncWrite, DeadlineIsTakenInSixteenBits) {
  SignalRig rig(0);  // the frame signal never rises
  rig.os.set_milliseconds(GetParam().counter);
  const Nanos start = rig.pc.now();
  rig.driver.synchronised_status_write(0x0001);
  const auto writes = rig.signal.writes_to(reg_status);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0x0001);
  if (GetParam().waits) {
    EXPECT_GE(writes[0].t - start, 40 * kMilli);
    // The counter has to pass the deadline and not just reach it, so the write may come a little
    // after 41 ms.
    EXPECT_LT(writes[0].t - start, 42 * kMilli);
  } else {
    EXPECT_LT(writes[0].t - start, 1 * kMilli);
  }
}

// The deadline is the low word of the counter plus 40. 65494 gives 65534, which the counter can
// still pass. 65496 gives 65536, which is 0 in 16 bits, so the counter is beyond it from the start
// and the write goes out at once; 65500 gives 4 with the same effect. In 0x12340100 only 0x0100
// counts, and 256 + 40 = 296 is an ordinary wait.
INSTANTIATE_TEST_SUITE_P(Counter, KorxinitSyncWrite,
                         ::testing::Values(SyncCase{"Low", 1000, true},
                                           SyncCase{"DeadlineAt65534", 65494, true},
                                           // 65,535 is never passed: the wrap ends the wait
                                           SyncCase{"DeadlineAt65535", 65495, true},
                                           SyncCase{"WrapsPast65535", 65496, false},
                                           SyncCase{"WrapsFar", 65500, false},
                                           SyncCase{"UpperHalfIgnored", 0x12340100, true}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(KorxinitSyncWriteEdges, WriteFollowsAFallingEdge) {
  SignalRig rig(-1);
  rig.driver.synchronised_status_write(0x0001);
  const auto writes = rig.signal.writes_to(reg_status);
  ASSERT_EQ(writes.size(), 1u);
  // The signal is low from the start, yet the write waits for a rise and the fall after it: a low
  // level alone is not enough.
  EXPECT_EQ(rig.signal.levels(0, writes[0].t), (std::vector<int>{0, 1, 0}));
  // Far below the 40 ms bound, so it was the edge that released the write and not the deadline.
  EXPECT_LT(writes[0].t, 1 * kMilli);
}

// ---- Without a card -----------------------------------------------------------------------------

TEST(KorxinitNoCard, TouchesNoPortOfTheSystemBoard) {
  machine::Scenario s;
  // Leaves the PC without a card, so the driver's base stays 0.
  s.card.reset();
  Boot boot(s, fs::temp_directory_path());
  // The system board's own ports that base 0 plus a register offset would reach.
  machine::PosBus nothing(nullptr, -1);
  // With a base of 0 a register write would land on the port whose number is the register's
  // offset. The listener covers that range and must stay empty through the whole start-up.
  PortSpy low(boot.pc(), nothing, 0x00, 0x3F);
  boot.driver.startup();
  EXPECT_EQ(boot.driver.data.install.iobase, 0);
  EXPECT_TRUE(low.log.empty());
}

TEST(KorxinitNoLoad, FindsTheCardBySearchingTheSlots) {
  machine::Scenario s;
  s.card = machine::CardScenario(3, 0x06);
  Boot boot(s, fs::temp_directory_path());
  // Called without adapter_load before it, so the driver has to find the card by itself.
  EXPECT_EQ(boot.driver.find_adapter(), 0x6300);
  // The search goes through the slots by way of port 0x96 and has to leave it at 0 once the card
  // is found.
  EXPECT_EQ(boot.pc().inp(0x96), 0x00) << "setup mode left on";
}

}  // namespace
}  // namespace korax::driver::testing
