// The logic loader (XILINIT) on the card model: the image clocked in through option-select
// register 3, the completion and register checks, the retries, and the file's problems.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardFaults;
using machine::CardScenario;

constexpr std::uint16_t kImage = 64'951;

// The option-select bus, put in front of the machine's own: every write with the setup value in
// force when it was made.
class PosTap : public machine::PortDevice {
 public:
  struct Write {
    std::uint16_t port;
    std::uint8_t value;
    std::uint8_t setup;
  };
  PosTap(Rig& rig) : bus_(rig.machine.card(), rig.machine.scenario().card->slot) {
    rig.pc().attach_ports(this, 0x96, 0x96);
    rig.pc().attach_ports(this, 0x100, 0x107);
  }
  std::uint8_t read8(std::uint16_t port) override { return bus_.read8(port); }
  void write8(std::uint16_t port, std::uint8_t value) override {
    writes.push_back({port, value, bus_.setup()});
    bus_.write8(port, value);
  }
  // Writes of `value` to `port` made while the card's slot was selected.
  int reaching(std::uint16_t port, std::uint8_t value, std::uint8_t card_setup) const {
    int n = 0;
    for (const Write& w : writes) n += w.port == port && w.value == value && w.setup == card_setup;
    return n;
  }
  int count(std::uint16_t port) const {
    int n = 0;
    for (const Write& w : writes) n += w.port == port;
    return n;
  }
  std::vector<Write> writes;

 private:
  machine::PosBus bus_;
};

TEST(Xilinit, AWorkingCardTakesTheImageInOneAttempt) {
  Rig rig;
  PosTap tap(rig);
  ASSERT_EQ(rig.program.chk_mach(), 0);
  tap.writes.clear();
  EXPECT_EQ(rig.program.XILINIT("korax.raw"), 0);
  EXPECT_EQ(rig.card().logic().clocks(), kImage + 6u);
  EXPECT_TRUE(rig.card().logic_done());
  EXPECT_EQ(tap.reaching(0x103, 0x80, 0x08), 1);  // one reset pulse
  EXPECT_EQ(tap.count(0x103), 4 + 2 * kImage + 12);
  ASSERT_FALSE(tap.writes.empty());
  EXPECT_EQ(tap.writes.back().port, 0x96);
  EXPECT_EQ(tap.writes.back().value, 0x00);
  EXPECT_EQ(rig.machine.card_port_writes().at(0x102), 0x01);  // enabled
  EXPECT_EQ(rig.card().reg(regoff::pcyaddr), 1);
  EXPECT_EQ(rig.card().reg(regoff::pcxaddr), 1);
}

TEST(Xilinit, ALogicThatDoesNotComeUpIsTriedTwentyTimes) {
  const struct {
    const char* name;
    CardFaults::Logic logic;
    std::optional<CardFaults::Readback> readback;
    std::uint16_t result;
    int attempts;
  } cases[] = {
      {"corrupt", CardFaults::Logic::Corrupt, std::nullopt, 1, 20},
      {"never confirms", CardFaults::Logic::NeverConfirms, std::nullopt, 1, 20},
      // One byte in every attempt reads back wrong: the total over all attempts.
      {"corrupt, one mismatch", CardFaults::Logic::Corrupt, CardFaults::Readback{10, 1, 0x04}, 20,
       20},
      // 3277 per attempt: 65,540 in all, kept modulo 65,536.
      {"corrupt, wrapping", CardFaults::Logic::Corrupt, CardFaults::Readback{0, 3277, 0x20}, 4,
       20},
      // Mismatches alone do not fail a load that comes up.
      {"good, mismatches", CardFaults::Logic::Good, CardFaults::Readback{100, 5, 0x04}, 0, 1},
  };
  for (const auto& c : cases) {
    Rig rig(card_with([&](CardScenario& s) {
      s.slot = 3;
      s.faults.logic = c.logic;
      s.faults.readback = c.readback;
    }));
    PosTap tap(rig);
    ASSERT_EQ(rig.program.chk_mach(), 0);
    tap.writes.clear();
    EXPECT_EQ(rig.program.XILINIT("korax.raw"), c.result) << c.name;
    EXPECT_EQ(tap.reaching(0x103, 0x80, 0x0B), c.attempts) << c.name;
    // Every retry first selects the card's slot again.
    int reselected = 0;
    for (const auto& w : tap.writes) reselected += w.port == 0x96 && w.value == 0x0B;
    EXPECT_EQ(reselected, c.attempts - 1) << c.name;
    EXPECT_EQ(tap.writes.back().port, 0x96) << c.name;
    EXPECT_EQ(tap.writes.back().value, 0x00) << c.name;
  }
}

// A register block whose line register answers wrong once: the first attempt fails its register
// test after it has ended setup mode.
class FlakyLineRegister : public machine::PortDevice {
 public:
  explicit FlakyLineRegister(machine::Card& card) : card_(card) {}
  std::uint8_t read8(std::uint16_t port) override { return card_.read8(port); }
  void write8(std::uint16_t port, std::uint8_t value) override { card_.write8(port, value); }
  std::uint16_t read16(std::uint16_t port) override {
    const std::uint16_t v = card_.read16(port);
    return reads_++ == 0 ? static_cast<std::uint16_t>(v ^ 0x0100) : v;
  }
  void write16(std::uint16_t port, std::uint16_t value) override { card_.write16(port, value); }

 private:
  machine::Card& card_;
  int reads_ = 0;
};

TEST(Xilinit, ARetryAfterTheRegisterTestReachesTheCardThroughItsSlotAgain) {
  Rig rig(card_with([](CardScenario& s) { s.slot = 5; }));
  PosTap tap(rig);
  FlakyLineRegister flaky(rig.card());
  rig.pc().attach_ports(&flaky, 0x318, 0x319);
  ASSERT_EQ(rig.program.chk_mach(), 0);
  EXPECT_EQ(rig.program.XILINIT("korax.raw"), 0);
  // The second attempt reset and reloaded the logic: its POS writes reached the card.
  EXPECT_EQ(tap.reaching(0x103, 0x80, 0x0D), 2);
  EXPECT_EQ(rig.card().logic().clocks(), kImage + 6u);
  EXPECT_EQ(rig.card().reg(regoff::pcxaddr), 1);
}

TEST(Xilinit, AFileThatCannotBeOpenedOrReadLeavesTheCardAlone) {
  machine::Scenario absent, unreadable;
  absent.disk.absent = {"KORAX.RAW"};
  unreadable.disk.read_error = "KORAX.RAW";
  const struct {
    machine::Scenario scenario;
    std::uint16_t result;
  } cases[] = {{absent, 2}, {unreadable, 3}};
  for (const auto& c : cases) {
    Rig rig(c.scenario);
    PosTap tap(rig);
    ASSERT_EQ(rig.program.chk_mach(), 0);
    tap.writes.clear();
    EXPECT_EQ(rig.program.XILINIT("korax.raw"), c.result);
    ASSERT_EQ(tap.writes.size(), 1u);  // only the end of setup mode
    EXPECT_EQ(tap.writes[0].port, 0x96);
    EXPECT_EQ(tap.writes[0].value, 0x00);
  }
}

TEST(Xilinit, TheImageIsWhatTheReadReturnedUpToItsLength) {
  const std::vector<std::uint8_t> image = machine::bitstream::make_image();
  std::vector<std::uint8_t> longer = image;
  longer.insert(longer.end(), 100, 0x00);  // zeros would break the postamble if clocked in
  const std::vector<std::uint8_t> shorter(image.begin(), image.begin() + 60000);
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    std::uint16_t result;
    int attempts;
    std::uint32_t clocks;  // of the last attempt
  } cases[] = {
      {"longer", longer, 0, 1, kImage + 6u},
      {"shorter", shorter, 1, 20, 60000 + 6u},
      {"empty", {}, 1, 20, 6u},
  };
  for (const auto& c : cases) {
    ScratchDisk disk(c.name);
    disk.put("KORAX.RAW", c.file);
    Rig rig({}, {}, disk.path());
    PosTap tap(rig);
    ASSERT_EQ(rig.program.chk_mach(), 0);
    EXPECT_EQ(rig.program.XILINIT("korax.raw"), c.result) << c.name;
    EXPECT_EQ(tap.reaching(0x103, 0x80, 0x08), c.attempts) << c.name;
    EXPECT_EQ(rig.card().logic().clocks(), c.clocks) << c.name;
  }
}

}  // namespace
}  // namespace korax::diag::testing
