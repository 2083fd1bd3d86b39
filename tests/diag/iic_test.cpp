// The I2C bus master against the card's chip models: what goes on the wire, what the chips take
// from it, and how the master copes with refusals, busy lines and held clocks. The chip-level
// routines (card level, start-up programming) are checked the same way.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/diag/diag_fixture.h"
#include "tests/diag/i2c_wire.h"

namespace korax::diag::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using machine::Chip;
using machine::VideoSource;

// A card whose logic is loaded, with a tap on its I2C lines.
struct IicRig {
  explicit IicRig(const machine::Scenario& s = {}) : rig(s) {
    EXPECT_TRUE(rig.logic_up());
    tap.emplace(rig.pc(), rig.card());
  }
  Korax& program() { return rig.program; }
  Rig rig;
  std::optional<WireTap> tap;
};

Bytes message_bytes(const std::uint8_t* record) {
  return Bytes(record + 1, record + record[0] + 1);  // bytes 1 … n
}

TEST(Iic, InitIicWritesEachChipsTableMostSignificantBitFirst) {
  IicRig b;
  Korax& p = b.program();
  EXPECT_EQ(p.init_iic(), 0);
  const auto transfers = b.tap->transfers();
  ASSERT_EQ(transfers.size(), 3u);
  EXPECT_EQ(transfers[0].bytes, message_bytes(p.init_str_6300.data()));
  EXPECT_EQ(transfers[1].bytes, message_bytes(p.initntsc_9051.data()));
  EXPECT_EQ(transfers[2].bytes, message_bytes(p.initntsc_8444.data()));
  for (const auto& t : transfers) EXPECT_TRUE(t.stopped);

  // The chips took the same values: bit order and subaddress auto-increment agree.
  EXPECT_EQ(b.rig.card().tone().registers(), (Bytes{0x30, 0x30, 0x07, 0x07, 0x2F, 0x04}));
  EXPECT_EQ(b.rig.card().decoder().registers(),
            (Bytes{0x64, 0x46, 0x18, 0x0A, 0xCD, 0xFF, 0x63, 0x00, 0x77, 0xE8, 0x5C, 0x02}));
  EXPECT_EQ(b.rig.card().dac()->registers(),
            (Bytes{0x00, 0x32, 0x32, 0x00, 0x3F, 0x37, 0x3C, 0x00}));
}

TEST(Iic, TheCountSaysHowManyBytesFollowTheFirstTwo) {
  const struct {
    std::uint8_t count;
    Bytes wire;
    int stored;  // registers of the 6300 written
  } cases[] = {
      {0, {0x80, 0x03}, 0},       {1, {0x80, 0x03}, 0}, {2, {0x80, 0x03}, 0},
      {3, {0x80, 0x03, 0x15}, 1}, {4, {0x80, 0x03, 0x15, 0x16}, 2},
  };
  for (const auto& c : cases) {
    IicRig b;
    std::uint8_t msg[] = {c.count, 0x80, 0x03, 0x15, 0x16, 0x00};
    EXPECT_EQ(b.program().iicsend(msg), 0) << int(c.count);
    ASSERT_EQ(b.tap->transfers().size(), 1u);
    EXPECT_EQ(b.tap->transfers()[0].bytes, c.wire) << int(c.count);
    EXPECT_TRUE(b.tap->transfers()[0].stopped);
    EXPECT_EQ(b.rig.card().tone().writes(), c.stored);
    if (c.stored >= 1) {
      EXPECT_EQ(b.rig.card().tone().registers()[3], 0x15);
    }
    if (c.stored == 2) {
      EXPECT_EQ(b.rig.card().tone().registers()[4], 0x16);
    }
  }
}

TEST(Iic, AnAbsentAddressIsRefusedAfterTheAddressByteWithAStop) {
  IicRig b;
  std::uint8_t msg[] = {3, 0x42, 0x00, 0x11, 0x00};
  EXPECT_EQ(b.program().iicsend(msg), 2);
  const auto transfers = b.tap->transfers();
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].bytes, Bytes{0x42});  // byte 2 never sent
  EXPECT_TRUE(transfers[0].stopped);

  // The bus is usable straight after.
  std::uint8_t tone[] = {3, 0x80, 0x05, 0x02, 0x00};
  EXPECT_EQ(b.program().iicsend(tone), 0);
  EXPECT_EQ(b.rig.card().tone().registers()[5], 0x02);
}

TEST(Iic, ReadPutsTheReadAddressOnTheWireAndTheChipsByteInByteTwo) {
  // A decoder that takes 5 s to settle: read at once it is unsettled (0x60), later it has locked
  // to the NTSC source on V1 (0x24); with nothing on V1 it reports no signal and never settles
  // (0xE0). None of the three reads the same with its bits reversed.
  const struct {
    VideoSource v1;
    bool settled;
    std::uint8_t status;
  } cases[] = {{VideoSource::Ntsc, false, 0x60},
               {VideoSource::Ntsc, true, 0x24},
               {VideoSource::None, true, 0xE0}};
  for (const auto& c : cases) {
    IicRig b(card_with([&](machine::CardScenario& s) {
      s.inputs[0] = c.v1;
      s.decoder_settle = 5 * machine::kSecond;
    }));
    Korax& p = b.program();
    ASSERT_EQ(p.init_iic(), 0);
    if (c.settled) p.pause(600);
    b.tap->clear();
    EXPECT_EQ(p.iicread(p.rcv_str_9051.data()), 0);
    EXPECT_EQ(p.rcv_str_9051[2], c.status);
    EXPECT_EQ(p.rcv_str_9051[1], 0x8A);
    EXPECT_EQ(p.rcv_str_9051[0], 0x02);
    const auto transfers = b.tap->transfers();
    ASSERT_EQ(transfers.size(), 1u);
    ASSERT_FALSE(transfers[0].bytes.empty());
    EXPECT_EQ(transfers[0].bytes[0], 0x8B);
    EXPECT_TRUE(transfers[0].stopped);
  }
}

TEST(Iic, ALineHeldLowMakesTheBusBusyWithoutAStartCondition) {
  const struct {
    bool scl;
    machine::Nanos held;
    std::int16_t result;
  } cases[] = {
      {false, machine::kNever, 1},
      {true, machine::kNever, 1},
      // Released within the second of grace: not busy.
      {false, 800 * machine::kMilli, 0},
      {true, 800 * machine::kMilli, 0},
  };
  for (const auto& c : cases) {
    IicRig b(card_with([&](machine::CardScenario& s) {
      s.faults.line_held = machine::CardFaults::LineHeld{c.scl, c.held};
    }));
    ASSERT_LT(b.rig.seconds(), 0.5);  // the hold has not ended before the busy check looks
    const double t0 = b.rig.seconds();
    std::uint8_t tone[] = {3, 0x80, 0x02, 0x09, 0x00};
    EXPECT_EQ(b.program().iicsend(tone), c.result) << c.scl << " " << c.held;
    if (c.result == 1) {
      EXPECT_TRUE(b.tap->transfers().empty());
      // 0.2 s and 1 s on the DOS clock, each rounded up to its next tick.
      EXPECT_GE(b.rig.seconds() - t0, 1.2);
      EXPECT_LT(b.rig.seconds() - t0, 1.32);
      EXPECT_EQ(b.rig.card().tone().writes(), 0);
    } else {
      EXPECT_EQ(b.rig.card().tone().registers()[2], 0x09);
    }
  }
}

TEST(Iic, AClockHeldBeyondThePollLimitEndsTheTransferWithoutAStop) {
  const struct {
    int polls;
    std::int16_t send, read;
  } cases[] = {{50, 0, 0}, {150, 3, 3}};
  for (const auto& c : cases) {
    IicRig b(card_with([&](machine::CardScenario& s) {
      s.faults.stretch = machine::CardFaults::Stretch{Chip::Decoder9051, c.polls};
    }));
    Korax& p = b.program();
    EXPECT_EQ(p.iicsend(p.initntsc_9051.data()), c.send) << c.polls;
    const auto sent = b.tap->transfers();
    ASSERT_EQ(sent.size(), 1u);
    if (c.send == 0) {
      EXPECT_TRUE(sent[0].stopped);
      EXPECT_EQ(sent[0].bytes, message_bytes(p.initntsc_9051.data()));
      EXPECT_EQ(b.rig.card().decoder().registers()[9], 0xE8);
    } else {
      EXPECT_FALSE(sent[0].stopped);  // held during the subaddress: no stop
      EXPECT_EQ(sent[0].bytes, Bytes{0x8A});
      EXPECT_EQ(b.rig.card().decoder().writes(), 0);
    }

    // The next transfer's busy check finds the bus free again.
    std::uint8_t tone[] = {3, 0x80, 0x00, 0x3E, 0x00};
    EXPECT_EQ(p.iicsend(tone), 0);
    EXPECT_EQ(b.rig.card().tone().registers()[0], 0x3E);

    // Reading: a held clock while the byte comes in still ends with a stop.
    b.tap->clear();
    EXPECT_EQ(p.iicread(p.rcv_str_9051.data()), c.read) << c.polls;
    const auto read = b.tap->transfers();
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read[0].bytes.at(0), 0x8B);
    // That stop begins with SDA going low while the clock is released, which reads on the wire
    // as a repeated start.
    EXPECT_EQ(read.size(), c.read == 0 ? 1u : 2u);
    EXPECT_TRUE(read.back().stopped);
  }
}

TEST(CkCardLevel, FindsTheDacAtEitherAddressAndTheTablesFollow) {
  const struct {
    std::optional<std::uint8_t> dac;
    std::int16_t result;
    std::vector<Bytes> wire;  // first byte of each transfer
    std::uint8_t ntsc, pal;   // byte 1 of the two 8444 tables afterwards
  } cases[] = {
      {0x4C, 0, {{0x4C}}, 0x4C, 0x4C},
      {0x48, 0, {{0x4C}, {0x48}}, 0x48, 0x48},
      {std::nullopt, 1, {{0x4C}, {0x48}}, 0x48, 0x4C},
  };
  for (const auto& c : cases) {
    IicRig b(card_with([&](machine::CardScenario& s) { s.dac_address = c.dac; }));
    Korax& p = b.program();
    EXPECT_EQ(p.ck_card_level(), c.result);
    const auto transfers = b.tap->transfers();
    ASSERT_EQ(transfers.size(), c.wire.size());
    for (std::size_t i = 0; i < transfers.size(); ++i)
      EXPECT_EQ(transfers[i].bytes.at(0), c.wire[i].at(0));
    EXPECT_EQ(p.initntsc_8444[1], c.ntsc);
    EXPECT_EQ(p.initpal_8444[1], c.pal);
    EXPECT_EQ(b.rig.machine.card_port_writes().at(b.rig.card().iobase() + regoff::tvmode), 0);
    if (c.dac) {
      // The probe is a full write of the NTSC values; init_iic then writes the DAC where it is.
      EXPECT_EQ(transfers.back().bytes, message_bytes(p.initntsc_8444.data()));
      EXPECT_EQ(b.rig.card().dac()->writes(), 8);
      b.tap->clear();
      EXPECT_EQ(p.init_iic(), 0);
      EXPECT_EQ(b.tap->transfers().back().bytes.at(0), *c.dac);
      EXPECT_EQ(b.rig.card().dac()->writes(), 16);
    }
  }
}

TEST(InitIic, TheFirstSilentChipStopsTheSequenceWithItsNumber) {
  const struct {
    Chip silent;
    std::int16_t result;
    std::size_t transfers;
  } cases[] = {{Chip::Tone6300, 1, 1}, {Chip::Decoder9051, 2, 2}, {Chip::Dac8444, 3, 3}};
  for (const auto& c : cases) {
    IicRig b(card_with(
        [&](machine::CardScenario& s) { s.chips[static_cast<int>(c.silent)] = false; }));
    EXPECT_EQ(b.program().init_iic(), c.result);
    const auto transfers = b.tap->transfers();
    ASSERT_EQ(transfers.size(), c.transfers);
    EXPECT_EQ(transfers.back().bytes.size(), 1u);  // refused at the address
    EXPECT_TRUE(transfers.back().stopped);
    // Nothing reached the chips after the silent one.
    if (c.result <= 2) {
      EXPECT_EQ(b.rig.card().dac()->writes(), 0);
    }
    if (c.result == 1) {
      EXPECT_EQ(b.rig.card().decoder().writes(), 0);
    }
  }
}

}  // namespace
}  // namespace korax::diag::testing
