// The card's I2C bus and its three chips, driven bit by bit from a master in the test through
// reg_sda and reg_scl.

#include "tests/machine/card_rig.h"

namespace korax::machine::cardtest {
namespace {

struct BusRig : CardRig {
  explicit BusRig(const Scenario& s = {}) : CardRig(s) { EXPECT_TRUE(load_good().done); }
  void wait(Nanos t) { pc().idle_until(pc().now() + t); }
};

// The decoder's twelve registers for a standard, with the input in register 9.
std::vector<std::uint8_t> decoder_message(const char* standard, int input) {
  const std::string s = standard;
  if (s == "pal") {
    return {0x64, 0x31, 0x06, 0xEC, 0xC2, 0xFF, 0x32, 0x05, 0x38,
            static_cast<std::uint8_t>(0xE8 | input), 0x53, 0x02};
  }
  if (s == "svhs") {
    return {0x64, 0x46, 0x18, 0x04, 0xE1, 0xFF, 0xB8, 0xFD, 0x77,
            static_cast<std::uint8_t>(0xE0 | input), 0x2F, 0x02};
  }
  return {0x64, 0x46, 0x18, 0x0A, 0xCD, 0xFF, 0x63, 0x00, 0x77,
          static_cast<std::uint8_t>(0xE8 | input), 0x5C, 0x02};
}

TEST(I2c, WritesReachTheAddressedChipBitForBitWithSubaddressAutoIncrement) {
  BusRig rig;
  I2cMaster m(rig);
  EXPECT_EQ(m.send(0x80, 0x00, {0x30, 0x30, 0x07, 0x07, 0x2F, 0x04}), 0);
  EXPECT_EQ(rig.card().tone().registers(), (std::vector<std::uint8_t>{0x30, 0x30, 0x07, 0x07, 0x2F, 0x04}));
  // From a subaddress of its own; bytes past the last register are taken and lost.
  EXPECT_EQ(m.send(0x80, 0x04, {0xA5, 0x5A, 0xFF, 0x01}), 0);
  EXPECT_EQ(rig.card().tone().registers()[4], 0xA5);
  EXPECT_EQ(rig.card().tone().registers()[5], 0x5A);
  EXPECT_EQ(rig.card().tone().writes(), 8);
  // The DAC keeps six bits per channel.
  EXPECT_EQ(m.send(0x4C, 0x00, {0x00, 0x32, 0x32, 0x00, 0x3F, 0x37, 0xFC, 0x00}), 0);
  EXPECT_EQ(rig.card().dac()->registers()[6], 0x3C);
  // Both lines end released.
  EXPECT_TRUE(m.get_sda());
  EXPECT_TRUE(m.get_scl());
}

TEST(I2c, NobodyAcknowledgesAnAddressWithoutAChipAndTheOthersStayOut) {
  Scenario s;
  s.card->dac_address = 0x48;
  s.card->chips = {false, true, true};  // no 6300
  BusRig rig(s);
  I2cMaster m(rig);
  EXPECT_EQ(m.send(0x80, 0x00, {1, 2}), 2);
  EXPECT_EQ(m.send(0x4C, 0x00, {1, 2}), 2);  // this card's DAC answers at 0x48
  EXPECT_EQ(m.send(0x48, 0x00, {1, 2}), 0);
  EXPECT_EQ(m.send(0x81, 0x00, {1}), 2);     // write-only chips refuse a read address
  EXPECT_EQ(m.receive(0x48), -2);
  EXPECT_EQ(rig.card().dac()->registers()[0], 1);
  EXPECT_EQ(rig.card().tone().writes(), 0);

  Scenario none;
  none.card->dac_address.reset();
  BusRig no_dac(none);
  I2cMaster m2(no_dac);
  EXPECT_EQ(m2.send(0x4C, 0x00, {1}), 2);
  EXPECT_EQ(m2.send(0x48, 0x00, {1}), 2);
  EXPECT_EQ(no_dac.card().dac(), nullptr);
}

TEST(Decoder, StatusIsUnsettledAfterAWriteThenLockedOnlyForTheSourcesStandard) {
  BusRig rig;  // NTSC on V1
  I2cMaster m(rig);
  EXPECT_EQ(m.receive(0x8A), 0x20 | 0x00);  // power-on: settled, not programmed for V1's NTSC
  ASSERT_EQ(m.send(0x8A, 0x00, decoder_message("ntsc", 0)), 0);
  EXPECT_EQ(m.receive(0x8A), 0x60);
  rig.wait(250 * kMilli);
  EXPECT_EQ(m.receive(0x8A), 0x60);
  rig.wait(60 * kMilli);
  EXPECT_EQ(m.receive(0x8A), 0x24);
  // Colour off (register 8 bit 4) does not lose the lock.
  ASSERT_EQ(m.send(0x8A, 0x08, {0x67}), 0);
  rig.wait(400 * kMilli);
  EXPECT_EQ(m.receive(0x8A), 0x24);
}

TEST(Decoder, LockTable) {
  const VideoSource sources[] = {VideoSource::Ntsc, VideoSource::Svhs, VideoSource::Pal,
                                 VideoSource::Unlockable, VideoSource::None};
  const char* standards[] = {"pal", "ntsc", "svhs"};
  // Rows: sources; columns: the standard programmed. The expected settled status byte.
  const int expected[5][3] = {
      {0x20, 0x24, 0x20},  // NTSC locks on composite 525 lines
      {0x20, 0x20, 0x24},  // S-VHS on separate Y/C, 525 lines
      {0x24, 0x20, 0x20},  // PAL on composite, 625 lines
      {0x20, 0x20, 0x20},  // a signal that locks to nothing
      {0xE0, 0xE0, 0xE0},  // no signal: never settles
  };
  for (int s = 0; s < 5; ++s) {
    Scenario sc;
    sc.card->inputs = {VideoSource::None, sources[s], VideoSource::None};
    BusRig rig(sc);
    I2cMaster m(rig);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(m.send(0x8A, 0x00, decoder_message(standards[k], 1)), 0);
      rig.wait(kSecond);
      EXPECT_EQ(m.receive(0x8A), expected[s][k]) << s << " " << standards[k];
      // The same standard on the empty V1 finds nothing to settle on.
      ASSERT_EQ(m.send(0x8A, 0x00, decoder_message(standards[k], 0)), 0);
      rig.wait(kSecond);
      EXPECT_EQ(m.receive(0x8A), 0xE0);
    }
  }
}

TEST(Decoder, FaultsNeverSettleOrNeverReadValid) {
  Scenario s;
  s.card->faults.decoder = CardFaults::Decoder::NeverSettles;
  BusRig rig(s);
  I2cMaster m(rig);
  ASSERT_EQ(m.send(0x8A, 0x00, decoder_message("ntsc", 0)), 0);
  rig.wait(10 * kSecond);
  EXPECT_EQ(m.receive(0x8A), 0x60);

  Scenario bad;
  bad.card->faults.decoder = CardFaults::Decoder::InvalidStatus;
  BusRig rig2(bad);
  I2cMaster m2(rig2);
  ASSERT_EQ(m2.send(0x8A, 0x00, decoder_message("ntsc", 0)), 0);
  rig2.wait(kSecond);
  EXPECT_NE(m2.receive(0x8A) & 0x29, 0x20);

  Scenario slow;
  slow.card->decoder_settle = 2 * kSecond;
  BusRig rig3(slow);
  I2cMaster m3(rig3);
  ASSERT_EQ(m3.send(0x8A, 0x00, decoder_message("ntsc", 0)), 0);
  rig3.wait(1900 * kMilli);
  EXPECT_EQ(m3.receive(0x8A) & 0x40, 0x40);
  rig3.wait(200 * kMilli);
  EXPECT_EQ(m3.receive(0x8A), 0x24);
}

TEST(I2c, AStretchingChipHoldsTheClockForItsPollsThenLetsGo) {
  for (const int polls : {50, 150}) {
    Scenario s;
    s.card->faults.stretch = CardFaults::Stretch{Chip::Decoder9051, polls};
    BusRig rig(s);
    I2cMaster m(rig);
    // The address goes through unstretched; the first bit of each later byte waits.
    const int r = m.send(0x8A, 0x00, decoder_message("ntsc", 0));
    if (polls <= 100) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(rig.card().decoder().registers()[9], 0xE8);
    } else {
      EXPECT_EQ(r, 3);
      EXPECT_EQ(rig.card().decoder().writes(), 0);
      // Given up on, the chip lets go in time by itself.
      rig.wait(20 * kMilli);
      EXPECT_TRUE(m.get_scl());
    }
    // Others are not held.
    EXPECT_EQ(m.send(0x80, 0x00, {1, 2, 3}), 0);
  }
}

TEST(I2c, ALineHeldLowKeepsTheBusBusyUntilItIsLetGo) {
  {
    Scenario s;
    s.card->faults.line_held = CardFaults::LineHeld{false, 3 * kSecond};
    BusRig rig(s);
    I2cMaster m(rig);
    m.sda(true);
    m.scl(true);
    EXPECT_FALSE(m.get_sda());
    EXPECT_TRUE(m.get_scl());
    rig.wait(3 * kSecond);
    EXPECT_TRUE(m.get_sda());
    EXPECT_EQ(m.send(0x80, 0x00, {1}), 0);
  }
  {
    Scenario s;
    s.card->faults.line_held = CardFaults::LineHeld{true, kNever};
    BusRig rig(s);
    I2cMaster m(rig);
    m.sda(true);
    m.scl(true);
    EXPECT_TRUE(m.get_sda());
    EXPECT_FALSE(m.get_scl());
    rig.wait(100 * kSecond);
    EXPECT_FALSE(m.get_scl());
    EXPECT_EQ(m.send(0x80, 0x00, {1}), 3);
  }
}

}  // namespace
}  // namespace korax::machine::cardtest
