// The machine's log: what a program does that the model does not know or does not model is
// recorded once per kind with its count, through the ports as a program would do it, and the dump
// carries it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/launcher/report.h"
#include "host/machine_log_output.h"
#include "machine/card/registers.h"
#include "tests/machine/card_rig.h"

namespace korax::machine {
namespace {

using cardtest::CardRig;
using ::testing::HasSubstr;

std::vector<std::string> lines(const MachineLog& log) {
  std::vector<std::string> out;
  for (const MachineLog::Entry& e : log.entries())
    out.push_back(e.device + ": " + e.what + " x" + std::to_string(e.count));
  return out;
}

TEST(MachineLog, AnUnknownOffsetOfTheCardIsOneEntryWithItsCountInTheDump) {
  CardRig rig;
  ASSERT_TRUE(rig.load_good().done);
  EXPECT_TRUE(rig.pc().log().entries().empty());  // bringing the card up is all known
  for (int i = 0; i < 3; ++i) rig.out(0x3C, 0x1234);
  EXPECT_EQ(rig.in(0x3C), 0xFFFF);  // nothing drives the bus there
  rig.out(0x3C, 0);
  EXPECT_THAT(lines(rig.pc().log()),
              ::testing::ElementsAre("card: write at offset 0x3C, where the card has no register x4",
                                     "card: read at offset 0x3C, where the card has no register x1"));
  // The register block itself is untouched, and the dump's ports keep to the registers.
  EXPECT_EQ(rig.machine.card_port_writes().count(rig.port(0x3C)), 0u);

  const nlohmann::json dump = host::final_state(rig.machine);
  ASSERT_EQ(dump["log"].size(), 2u);
  EXPECT_EQ(dump["log"][0]["device"], "card");
  EXPECT_EQ(dump["log"][0]["count"], 4);
  EXPECT_GT(dump["log"][0]["first_seconds"].get<double>(), 0.0);
}

// Each kind of thing the card model leaves out, as a program would ask for it; and what the model
// does model, done the same way, logs nothing.
TEST(MachineLog, TheCardsUnmodelledFeaturesAreEachLoggedAndItsModelledOnesAreNot) {
  CardRig rig;
  ASSERT_TRUE(rig.load_good().done);
  // What the programs do: known.
  rig.out(cardreg::vref, 500);
  rig.out(cardreg::wecr, 3);
  rig.out(cardreg::tvmode, 0x10);
  rig.out(cardreg::audcnt, 0x70);
  rig.out(cardreg::ilcr, 5);
  rig.out(cardreg::pramcr, 4);
  rig.in(cardreg::status);
  EXPECT_THAT(lines(rig.pc().log()), ::testing::IsEmpty());

  rig.out(cardreg::vref, 0x123);      // a value no program writes
  rig.in(cardreg::vref);              // only written
  rig.out(cardreg::ilcr, 0x0103);     // bits with no field
  rig.out(cardreg::audcnt, 0x0123);   // a control word the audio section lacks
  rig.select();
  rig.pc().outp(cardtest::kPos4, 0x07);  // the option byte is the configuration's
  rig.pc().outp(cardtest::kSetup, 0);
  const std::vector<std::string> got = lines(rig.pc().log());
  ASSERT_EQ(got.size(), 5u) << ::testing::PrintToString(got);
  EXPECT_THAT(got[0], HasSubstr("reg_vref written with a value no program writes"));
  EXPECT_THAT(got[1], HasSubstr("read of reg_vref, which is only written"));
  EXPECT_THAT(got[2], HasSubstr("reg_ilcr written with bits 0x0100"));
  EXPECT_THAT(got[3], HasSubstr("reg_audcnt written 0x0123"));
  EXPECT_THAT(got[4], HasSubstr("write to POS 4"));
}

TEST(MachineLog, TheInterruptControllersCommandsTheModelLacksAreLogged) {
  Pc pc;
  pc.outp(0x20, 0x20);  // non-specific end of interrupt: modelled
  pc.outp(0x21, 0xB8);  // the mask
  EXPECT_TRUE(pc.log().entries().empty());
  pc.outp(0x20, 0xA0);  // rotate on non-specific EOI
  pc.outp(0x20, 0xA0);
  pc.outp(0xA0, 0x6C);  // OCW3: set special mask mode and poll
  pc.outp(0xA0, 0x11);  // ICW1 with ICW4, cascade
  pc.outp(0xA1, 0x70);
  pc.outp(0xA1, 0x02);
  pc.outp(0xA1, 0x03);  // ICW4: 8086 mode with automatic end of interrupt
  EXPECT_THAT(lines(pc.log()),
              ::testing::ElementsAre(
                  "pic 0x20: OCW2 rotation or priority command: not modelled, priority stays fixed x2",
                  "pic 0xA0: OCW3 poll command: not modelled, the read gives IRR or ISR x1",
                  "pic 0xA0: OCW3 special mask mode: not modelled x1",
                  "pic 0xA0: ICW4 automatic end of interrupt: not modelled x1"));
}

// The log is bounded: distinct entries past its size are counted, not kept; a listener hears an
// entry the first time and at its 10th, 100th … time.
TEST(MachineLog, ItIsBoundedAndItsListenerHearsAFloodLogarithmically) {
  MachineLog log;
  std::vector<std::uint64_t> heard;
  log.listen([&](const MachineLog::Entry& e, Nanos) { heard.push_back(e.count); });
  for (int i = 0; i < 1000; ++i) log.note("card", "the same", i);
  EXPECT_EQ(heard, (std::vector<std::uint64_t>{1, 10, 100, 1000}));
  for (std::size_t i = 0; i < MachineLog::kMaxEntries + 5; ++i) log.note("card", std::to_string(i), 0);
  EXPECT_EQ(log.entries().size(), MachineLog::kMaxEntries);
  EXPECT_EQ(log.dropped(), 6u);
  EXPECT_EQ(log.entries()[0].count, 1000u);
  EXPECT_EQ(host::log_line(log.entries()[0], 2'500'000'000), "t=2.500000 card: the same (1000 times)\n");
}

}  // namespace
}  // namespace korax::machine
