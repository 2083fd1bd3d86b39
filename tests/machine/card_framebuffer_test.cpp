// The card's frame buffer, pattern RAM and overlay key, reached through the registers, and what
// video sampling puts into the buffer.

#include <algorithm>

#include "tests/machine/card_rig.h"

namespace korax::machine::cardtest {
namespace {

// A running card with sampling off and the column auto-increment on.
struct FbRig : CardRig {
  explicit FbRig(const Scenario& s = {}) : CardRig(s) {
    EXPECT_TRUE(load_good().done);
    out(cardreg::status, 0);
    out(cardreg::pcxainc, 1);
  }
  void at(int line, int column) {
    out(cardreg::pcyaddr, static_cast<std::uint16_t>(line));
    out(cardreg::pcxaddr, static_cast<std::uint16_t>(column));
  }
  // The frame-buffer test's two passes over a range of lines: each word its column number, plain
  // and then inverted. True when every word read back right.
  bool memory_test(int first_line, int last_line) {
    for (const std::uint16_t pattern : {0x0000, 0xFFFF}) {
      for (int line = first_line; line <= last_line; ++line) {
        at(line, 0);
        for (int i = 0; i < 1024; ++i) out(cardreg::fbdata, static_cast<std::uint16_t>(pattern ^ i));
      }
      for (int line = first_line; line <= last_line; ++line) {
        at(line, 0);
        for (int i = 0; i < 1024; ++i) {
          if (((in(cardreg::fbdata) ^ pattern) & 0xFFF) != i) return false;
        }
      }
    }
    return true;
  }
};

TEST(FrameBuffer, WordsGoToTheAddressedLineAndColumnAndAutoIncrementWrapsWithinTheLine) {
  FbRig rig;
  // Without auto-increment the address stays: the control chip's check writes and reads one word.
  rig.out(cardreg::pcxainc, 0);
  rig.at(0, 0);
  rig.out(cardreg::fbdata, 0x0ECE);
  EXPECT_EQ(rig.in(cardreg::fbdata) & 0xFFF, 0x0ECE);
  EXPECT_EQ(rig.in(cardreg::fbdata), 0xFECE);  // the four unused data lines read high
  // With it, consecutive columns of one line; past column 1023 back to column 0 of that line.
  rig.out(cardreg::pcxainc, 1);
  rig.at(7, 1022);
  for (std::uint16_t v : {0x111, 0x222, 0x333, 0xFABC}) rig.out(cardreg::fbdata, v);
  EXPECT_EQ(rig.in(cardreg::pcxaddr) & 0x3FF, 2);
  EXPECT_EQ(rig.in(cardreg::pcyaddr) & 0x1FF, 7);
  EXPECT_EQ(rig.card().fb_word(7, 1022), 0x111);
  EXPECT_EQ(rig.card().fb_word(7, 1023), 0x222);
  EXPECT_EQ(rig.card().fb_word(7, 0), 0x333);
  EXPECT_EQ(rig.card().fb_word(7, 1), 0xABC);  // 12 bits stored
  // Addresses keep 9 and 10 bits.
  rig.at(0x2FF, 0x7FF);
  EXPECT_EQ(rig.in(cardreg::pcyaddr) & 0x1FF, 0xFF);
  EXPECT_EQ(rig.in(cardreg::pcxaddr) & 0x3FF, 0x3FF);
  EXPECT_TRUE(rig.memory_test(0, 511));
}

// On its plain path the data port's words are served by the bus itself; the record of the port's
// last word keeps the word whole all the same, and once the processor's writes set protect marks
// (or the logic starts afresh) each word reaches the card again.
TEST(FrameBuffer, TheDataPortsPlainWordsKeepTheRecordAndGiveWayToMarkingWrites) {
  FbRig rig;
  const auto last = [&] { return rig.machine.card_port_writes().at(rig.port(cardreg::fbdata)); };
  rig.at(3, 1023);
  for (std::uint16_t v : {0xA001, 0xB002, 0xC003}) rig.out(cardreg::fbdata, v);
  EXPECT_EQ(last(), 0xC003);
  EXPECT_EQ(rig.card().fb_word(3, 1023), 0x001);
  EXPECT_EQ(rig.card().fb_word(3, 1), 0x003);
  rig.at(3, 0);
  EXPECT_EQ(rig.in(cardreg::fbdata), 0xF002);
  // Marking writes: the mark set with each word, the word stored, the record still whole.
  rig.out(cardreg::ilcr, static_cast<std::uint16_t>(cardfield::ilcr::PROCESSOR_MARKS.mask() |
                                                     cardfield::ilcr::MARK.mask()));
  EXPECT_EQ(last(), 0xC003);
  rig.at(4, 10);
  rig.out(cardreg::fbdata, 0xD004);
  rig.out(cardreg::fbdata, 0xE005);
  EXPECT_TRUE(rig.card().protected_pel(4, 10));
  EXPECT_TRUE(rig.card().protected_pel(4, 11));
  EXPECT_FALSE(rig.card().protected_pel(4, 12));
  EXPECT_EQ(rig.card().fb_word(4, 11), 0x005);
  EXPECT_EQ(last(), 0xE005);
  // Plain again, then a fresh logic: its counters start at line 0, column 0, no auto-increment.
  rig.out(cardreg::ilcr, 0);
  rig.out(cardreg::fbdata, 0x0777);
  EXPECT_EQ(last(), 0x0777);
  ASSERT_TRUE(rig.load_good().done);
  rig.out(cardreg::fbdata, 0x0123);
  rig.out(cardreg::fbdata, 0x0456);
  EXPECT_EQ(rig.card().fb_word(0, 0), 0x456);
  EXPECT_EQ(last(), 0x0456);
}

// A front end redraws the monitor only when the card's version of it changes: every word the
// processor writes must change it, also one that leaves the address where it is.
TEST(FrameBuffer, EveryWordWrittenChangesTheMonitorsVersion) {
  FbRig rig;
  rig.out(cardreg::pcxainc, 0);
  rig.at(5, 5);
  std::uint64_t before = rig.machine.monitor_video_version();
  for (std::uint16_t v : {0x123, 0x456, 0x123}) {
    rig.out(cardreg::fbdata, v);
    const std::uint64_t now = rig.machine.monitor_video_version();
    EXPECT_NE(now, before) << "after writing " << v;
    EXPECT_EQ(rig.card().fb_word(5, 5), v);
    before = now;
  }
}

TEST(FrameBuffer, AStuckDataBitFailsTheMemoryTestOnlyInItsRange) {
  Scenario s;
  s.card->faults.stuck_bit = CardFaults::StuckBit{5, 0, 100, 101, 300, 300};
  FbRig rig(s);
  EXPECT_TRUE(rig.memory_test(0, 99));
  EXPECT_TRUE(rig.memory_test(102, 110));
  EXPECT_FALSE(rig.memory_test(101, 101));
  rig.at(100, 300);
  rig.out(cardreg::fbdata, 0xFFF);
  rig.at(100, 301);
  rig.out(cardreg::fbdata, 0xFFF);
  EXPECT_EQ(rig.card().fb_word(100, 300), 0xFDF);
  EXPECT_EQ(rig.card().fb_word(100, 301), 0xFFF);

  // Bit 11 stuck at 1 fails the first pass: no column number below 1024 sets it.
  Scenario high;
  high.card->faults.stuck_bit = CardFaults::StuckBit{11, 1, 0, 511, 0, 1023};
  FbRig rig_high(high);
  rig_high.at(3, 0);
  rig_high.out(cardreg::fbdata, 0);
  rig_high.at(3, 0);
  EXPECT_EQ(rig_high.in(cardreg::fbdata) & 0xFFF, 0x800);
}

TEST(PatternRam, WordsLoadInOrderIntoTheBanksTheControlSelects) {
  FbRig rig;
  // The diagnostics' load: both banks, from the address reset.
  rig.out(cardreg::pramcr, 3);
  rig.out(cardreg::pramclr, 1);
  for (int i = 0; i < 120; ++i) rig.out(cardreg::prdatr, 0x0F0F);
  for (int i = 0; i < 60; ++i) rig.out(cardreg::prdatr, 0x0F00);
  for (int i = 0; i < 76; ++i) rig.out(cardreg::prdatr, 0);
  rig.out(cardreg::pramcr, 4);
  for (int bank = 0; bank < 2; ++bank) {
    const auto& ram = rig.card().pattern_ram(bank);
    EXPECT_EQ(ram[0], 0x0F0F);
    EXPECT_EQ(ram[119], 0x0F0F);
    EXPECT_EQ(ram[120], 0x0F00);
    EXPECT_EQ(ram[179], 0x0F00);
    EXPECT_EQ(ram[180], 0);
    EXPECT_EQ(ram[255], 0);
  }
  // The boot driver's: one bank at a time; the address reset starts each one over.
  rig.out(cardreg::pramcr, 2);
  rig.out(cardreg::pramclr, 2);
  for (int i = 0; i < 256; ++i) rig.out(cardreg::prdatr, static_cast<std::uint16_t>(i));
  rig.out(cardreg::pramcr, 4);
  rig.out(cardreg::prdatr, 0x5555);  // not loading: nothing stored
  EXPECT_EQ(rig.card().pattern_ram(1)[200], 200);
  EXPECT_EQ(rig.card().pattern_ram(0)[200], 0);
  EXPECT_EQ(rig.card().pattern_ram(1)[0], 0);
}

TEST(OverlayKey, EightWritesShiftTheKeyInMostSignificantBitFirst) {
  FbRig rig;
  // Each write carries the key shifted right by 7 - k: the bits above bit 0 are the key's own,
  // known to the card and ignored, so loading a key logs nothing.
  for (const std::uint16_t w : {0, 0, 0, 0, 1, 3, 6, 13}) rig.out(cardreg::colkey, w);
  EXPECT_EQ(rig.card().overlay_key(), 13);
  for (const std::uint16_t w : {0, 1, 3, 7, 15, 31, 63, 127}) rig.out(cardreg::colkey, w);
  EXPECT_EQ(rig.card().overlay_key(), 127);
  for (int i = 0; i < 8; ++i) rig.out(cardreg::colkey, 0);
  EXPECT_EQ(rig.card().overlay_key(), 0);
  EXPECT_TRUE(rig.pc().log().entries().empty());
  // A write wider than a key's eight bits asks for what the card does not have.
  rig.out(cardreg::colkey, 0x0101);
  EXPECT_EQ(rig.card().overlay_key(), 1);
  ASSERT_EQ(rig.pc().log().entries().size(), 1u);
  EXPECT_NE(rig.pc().log().entries()[0].what.find("reg_colkey written with bits 0x0100"),
            std::string::npos);
}

}  // namespace
}  // namespace korax::machine::cardtest
