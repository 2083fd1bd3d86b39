// The card's logic array: the image format, loading through option-select register 3 in the
// diagnostics' and the boot driver's way, the done bits, the reset, the read-back, and the
// registers that float until the logic runs and the card is enabled.

#include "tests/machine/card_rig.h"

namespace korax::machine::cardtest {
namespace {

using bitstream::Receiver;

TEST(Bitstream, TheImageIsTheInitFilesSizeAndItsOwnReceiverAcceptsIt) {
  const std::vector<std::uint8_t> image = bitstream::make_image();
  ASSERT_EQ(image.size(), 64'951u);
  for (const std::uint8_t b : image) ASSERT_EQ(b & 0xFE, 0) << "only bit 0 carries data";
  Receiver r;
  for (const std::uint8_t b : image) r.clock(b & 1);
  EXPECT_EQ(r.state(), Receiver::State::Startup);  // start-up clocks still to come
  for (int i = 0; i < bitstream::kStartupClocks; ++i) r.clock(true);
  EXPECT_TRUE(r.done());
}

TEST(Bitstream, EveryPartOfTheFormatIsChecked) {
  const std::vector<std::uint8_t> good = bitstream::make_image();
  const std::size_t preamble = bitstream::kIdleBits;
  const std::size_t length = preamble + bitstream::kPreambleBits;
  const std::size_t frames = length + bitstream::kLengthBits;
  const std::size_t check = frames + std::size_t{bitstream::kFrames} * bitstream::kFrameBits;
  const struct {
    const char* what;
    std::size_t flip;
  } cases[] = {
      {"preamble", preamble + 2},
      {"length count", length + 5},
      {"a frame's start bit", frames + bitstream::kFrameBits * 7},
      {"a data bit", frames + bitstream::kFrameBits * 100 + 40},
      {"a frame's stop bit", frames + bitstream::kFrameBits * 3 + bitstream::kFrameBits - 1},
      {"the check", check + 3},
      {"the postamble", check + bitstream::kCheckBits + 1},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image = good;
    image[c.flip] ^= 1;
    Receiver r;
    for (const std::uint8_t b : image) r.clock(b & 1);
    for (int i = 0; i < 6; ++i) r.clock(true);
    EXPECT_FALSE(r.done()) << c.what;
  }
}

TEST(Logic, BothLoadersBringTheLogicUpAndTheRegistersAnswer) {
  for (const Reset reset : {Reset::Diagnostics, Reset::BootDriver}) {
    CardRig rig;
    // Until then the card's registers float and writes are lost.
    rig.out(cardreg::pcyaddr, 1);
    EXPECT_EQ(rig.in(cardreg::pcyaddr), 0xFFFF);
    const LoadResult r = rig.load(bitstream::make_image(), reset);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.mismatches, 0);
    EXPECT_EQ(rig.card().logic().clocks(), 64'951u + 6);
    rig.out(cardreg::pcyaddr, 1);
    EXPECT_EQ(rig.in(cardreg::pcyaddr) & 0x1FF, 1);
    rig.out(cardreg::pcxaddr, 0x3FF);
    EXPECT_EQ(rig.in(cardreg::pcxaddr) & 0x3FF, 0x3FF);
  }
}

TEST(Logic, ALoadThatIsNotCompleteOrNotRightNeverReadsDone) {
  std::vector<std::uint8_t> corrupt = bitstream::make_image();
  corrupt[30'000] ^= 1;
  std::vector<std::uint8_t> clocked_high = bitstream::make_image();
  clocked_high[20'000] |= 0x80;  // a byte with bit 7 set gives no clock edge of its own
  std::vector<std::uint8_t> shorter = bitstream::make_image();
  shorter.pop_back();
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
    int trailing;
  } cases[] = {
      {"a data bit flipped", corrupt, 6},
      {"a byte that gives no edge", clocked_high, 6},
      {"one byte short", shorter, 6},
      {"empty", {}, 6},
      {"no start-up clocks", bitstream::make_image(), 3},
  };
  for (const auto& c : cases) {
    CardRig rig;
    EXPECT_FALSE(rig.load(c.image, Reset::Diagnostics, c.trailing).done) << c.what;
    EXPECT_EQ(rig.in(cardreg::pcyaddr), 0xFFFF) << c.what;
  }
}

TEST(Logic, TheResetSequenceRestartsConfigurationAndTheCardEnableGatesTheRegisters) {
  CardRig rig;
  ASSERT_TRUE(rig.load_good().done);
  rig.out(cardreg::pcyaddr, 5);
  // Disabled: the registers float; enabled again, the logic kept its state.
  rig.select();
  rig.pc().outp(kPos2, 0x00);
  EXPECT_EQ(rig.in(cardreg::pcyaddr), 0xFFFF);
  rig.pc().outp(kPos2, 0x01);
  EXPECT_EQ(rig.in(cardreg::pcyaddr) & 0x1FF, 5);
  // The reset pulse (bits 1 and 3 low) drops the configuration: done reads 0 and stays 0 until a
  // whole image has come in again.
  rig.pc().outp(kPos3, 0x0A);
  EXPECT_EQ(rig.pc().inp(kPos3) & 0x0A, 0x0A);
  rig.pc().outp(kPos3, 0x00);
  rig.pc().outp(kPos3, 0x0A);
  rig.pc().outp(kPos3, 0x4A);
  EXPECT_EQ(rig.pc().inp(kPos3), 0x40);  // written value, done bits clear
  EXPECT_EQ(rig.in(cardreg::pcyaddr), 0xFFFF);
  // A load broken off half-way, then a complete one: the reset of the second load starts over.
  std::vector<std::uint8_t> half = bitstream::make_image();
  half.resize(half.size() / 2);
  EXPECT_FALSE(rig.load(half).done);
  EXPECT_TRUE(rig.load_good().done);
  EXPECT_EQ(rig.in(cardreg::pcyaddr) & 0x1FF, 0);  // a fresh logic: registers 0
}

// The card keeps the words of the latch-only registers at once (its plain port path, from a
// port's second word on the bus's own store into the card's record); the record of the last word
// written to each port, and its registers, come out as if every write had taken the register's
// whole path.
TEST(Logic, TheRecordOfWritesHoldsTheLastWordWhicheverWayItCameIn) {
  CardRig rig;
  const auto last = [&](std::uint16_t offset) {
    return rig.machine.card_port_writes().at(rig.port(offset));
  };
  rig.out(cardreg::vref, 6);
  rig.out(cardreg::vref, 1);  // no logic yet: recorded and lost
  ASSERT_TRUE(rig.load_good().done);
  EXPECT_EQ(rig.card().reg(cardreg::vref), 0);
  EXPECT_EQ(last(cardreg::vref), 1);
  rig.out(cardreg::vref, 8);
  rig.out(cardreg::vref, 2);                        // a latch-only register: kept at once
  rig.out(cardreg::pcyaddr, 7);                     // a register that does something: the card
  rig.pc().outp(rig.port(cardreg::href), 0x33);     // a byte: the card
  EXPECT_EQ(rig.card().reg(cardreg::vref), 2);
  EXPECT_EQ(rig.in(cardreg::pcyaddr) & 0x1FF, 7);
  EXPECT_EQ(rig.card().reg(cardreg::href), 0x33);
  EXPECT_EQ(last(cardreg::vref), 2);
  EXPECT_EQ(last(cardreg::href), 0x33);
  // A word at the odd port above a register lands in it, and is that port's own last write.
  rig.out(cardreg::vref + 1, 9);
  EXPECT_EQ(rig.card().reg(cardreg::vref), 9);
  EXPECT_EQ(last(cardreg::vref), 2);
  EXPECT_EQ(last(cardreg::vref + 1), 9);
  rig.out(cardreg::vref, 3);
  EXPECT_EQ(last(cardreg::vref), 3);
  // Disabled, the card loses the write but records it; enabled again, its register kept 3.
  rig.select();
  rig.pc().outp(kPos2, 0x00);
  EXPECT_EQ(last(cardreg::vref), 3);
  rig.out(cardreg::vref, 7);
  rig.out(cardreg::vref, 4);
  EXPECT_EQ(last(cardreg::vref), 4);
  EXPECT_EQ(rig.card().reg(cardreg::vref), 3);
  rig.pc().outp(kPos2, 0x01);
  rig.pc().outp(kSetup, 0x00);
  EXPECT_EQ(last(cardreg::vref), 4);
  EXPECT_EQ(rig.card().reg(cardreg::vref), 3);
  rig.out(cardreg::vref, 6);
  rig.out(cardreg::vref, 5);
  EXPECT_EQ(last(cardreg::vref), 5);
  EXPECT_EQ(rig.card().reg(cardreg::vref), 5);
  // A fresh logic clears the registers and keeps the record of the ports.
  ASSERT_TRUE(rig.load_good().done);
  EXPECT_EQ(rig.card().reg(cardreg::vref), 0);
  EXPECT_EQ(last(cardreg::vref), 5);
}

TEST(Logic, ClockEdgesCountOnlyWithConfigurationEnabled) {
  // The reset sequence with the clock high and bit 6 low gives edges that must not count.
  CardRig rig;
  rig.select();
  rig.pc().outp(kPos3, 0x0A);
  rig.pc().outp(kPos3, 0x00);
  rig.pc().outp(kPos3, 0x0A);
  rig.pc().outp(kPos3, 0x8A);  // rising edge, bit 6 low
  rig.pc().outp(kPos3, 0x0A);
  rig.pc().outp(kPos3, 0x8B);  // and again
  EXPECT_EQ(rig.card().logic().clocks(), 0u);
  rig.pc().outp(kPos3, 0x4B);
  rig.pc().outp(kPos3, 0xCB);
  EXPECT_EQ(rig.card().logic().clocks(), 1u);
}

TEST(Logic, FaultsCorruptNeverConfirmAndMisreadTheReadBack) {
  {
    Scenario s;
    s.card->faults.logic = CardFaults::Logic::Corrupt;
    CardRig rig(s);
    EXPECT_FALSE(rig.load_good().done);
    EXPECT_FALSE(rig.load_good().done);  // every time
  }
  {
    Scenario s;
    s.card->faults.logic = CardFaults::Logic::NeverConfirms;
    CardRig rig(s);
    const LoadResult r = rig.load_good();
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.mismatches, 0);
    EXPECT_EQ(rig.in(cardreg::pcyaddr), 0xFFFF);
  }
  {
    // A read-back that flips the data bit of one byte: counted, and the loader clocks in the bit
    // it read, so the image goes in wrong.
    Scenario s;
    s.card->faults.readback = CardFaults::Readback{5000, 1, 0x01};
    CardRig rig(s);
    LoadResult r = rig.load_good();
    EXPECT_EQ(r.mismatches, 1);
    EXPECT_FALSE(r.done);
    // The boot driver does not read back and loads it right.
    EXPECT_TRUE(rig.load(bitstream::make_image(), Reset::BootDriver).done);
  }
  {
    // Flipping a bit the logic does not take: mismatches counted, the load good.
    Scenario s;
    s.card->faults.readback = CardFaults::Readback{100, 3, 0x04};
    CardRig rig(s);
    const LoadResult r = rig.load_good();
    EXPECT_EQ(r.mismatches, 3);
    EXPECT_TRUE(r.done);
  }
}

}  // namespace
}  // namespace korax::machine::cardtest
