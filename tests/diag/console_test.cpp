// Console and BIOS services, through the machine: text memory, the DOS clock, the keyboard.

#include <gtest/gtest.h>

#include <vector>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::kSecond;
using machine::kServiceCallCost;

std::vector<std::uint8_t> text_memory(const Pc& pc) {
  std::vector<std::uint8_t> out(Pc::kTextMemorySize);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pc.peek_text(static_cast<std::uint32_t>(i));
  return out;
}

TEST(Printext, WritesTextWithOneAttributeAndLeavesTheCursor) {
  Rig rig;
  rig.program.printext("DONE", 0x17, 5, 54);
  const Screen s = Screen::of(rig.pc());
  EXPECT_EQ(s.text(5, 53, 6), " DONE ");
  for (int c = 54; c < 58; ++c) EXPECT_EQ(s.attr(5, c), 0x17);
  EXPECT_EQ(s.attr(5, 58), 0x07);
  EXPECT_EQ(rig.pc().cursor_row(), 0);
  EXPECT_EQ(rig.pc().cursor_col(), 0);
}

TEST(Printext, OutsideTheScreenWritesNothing) {
  const struct {
    std::int16_t row, col;
  } cases[] = {{25, 0}, {0, 80}, {-1, 0}, {0, -1}, {-32768, 5}, {24, 32767}};
  for (const auto& c : cases) {
    Rig rig;
    const auto before = text_memory(rig.pc());
    rig.program.printext("XYZ", 0x47, c.row, c.col);
    EXPECT_EQ(text_memory(rig.pc()), before) << "row " << c.row << " col " << c.col;
  }
}

TEST(Printext, TextPastColumn79GoesOnAtColumn0OfTheNextRow) {
  Rig rig;
  rig.program.printext("0123456789", 0x71, 0, 75);
  const Screen s = Screen::of(rig.pc());
  EXPECT_EQ(s.text(0, 75, 5), "01234");
  EXPECT_EQ(s.text(1, 0, 6), "56789 ");
  EXPECT_EQ(s.attr(1, 4), 0x71);
  EXPECT_EQ(s.attr(1, 5), 0x07);

  // Nor is it clipped at the bottom: the rest goes into the text memory after row 24.
  rig.program.printext("ABCD", 0x17, 24, 78);
  EXPECT_EQ(rig.pc().char_at(24, 79), 'B');
  EXPECT_EQ(rig.pc().peek_text(4000), 'C');
  EXPECT_EQ(rig.pc().peek_text(4003), 0x17);
}

TEST(Pause, WaitsForTheTimeOnTheDosClock) {
  Rig rig;  // 09:00:00.00
  const auto t0 = rig.pc().now();
  EXPECT_EQ(rig.program.pause(100), 0);
  const auto waited = rig.pc().now() - t0;
  EXPECT_GE(waited, 1 * kSecond - 30 * machine::kMilli);  // the clock reads whole ticks
  EXPECT_LT(waited, 1 * kSecond + 60 * machine::kMilli);
}

TEST(Pause, ZeroReturnsAfterOneFurtherReadingOfTheClock) {
  Rig rig;
  const auto t0 = rig.pc().now();
  EXPECT_EQ(rig.program.pause(0), 0);
  EXPECT_EQ(rig.pc().now() - t0, 2 * kServiceCallCost);
}

// The time of day wraps at 24:00:00.00; a pause that crosses midnight waits its full length.
TEST(Pause, AWaitAcrossMidnightLastsItsFullLength) {
  const struct {
    std::uint32_t time_of_day;  // hundredths since midnight
    std::int32_t huns;
  } cases[] = {
      {8'639'800, 300},  // 23:59:58.00, 3 s
      {8'639'990, 9},    // 23:59:59.90: a target in the last tick, which the clock never shows
      {8'639'995, 100},  // 23:59:59.95, 1 s
      {8'639'995, 3000}, // test 8's 30 s box
      {8'639'000, 20},   // 23:59:50.00: ends before midnight as any other
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time_of_day << " + " << c.huns);
    machine::Scenario s;
    s.time_of_day = c.time_of_day;
    Rig rig(s);
    rig.pc().set_time_limit(120 * kSecond);
    const auto t0 = rig.pc().now();
    EXPECT_EQ(rig.program.pause(c.huns), 0);
    const double waited = static_cast<double>(rig.pc().now() - t0) / kSecond;
    EXPECT_GE(waited, c.huns / 100.0 - 0.06);  // the clock reads whole ticks
    EXPECT_LT(waited, c.huns / 100.0 + 0.12);
  }
}

TEST(Getkey, DropsControlCharactersAndHighBytesAndReturnsF1AsAnExtendedKey) {
  Rig rig({}, {byte_key(0x02), byte_key(0xE9), byte_key(0x1A), extended(machine::scan::F1)});
  std::uint8_t asc = 0xAA, scan = 0xAA;
  rig.program.getkey(asc, scan);
  EXPECT_EQ(asc, 0x00);
  EXPECT_EQ(scan, 0x3B);
  EXPECT_TRUE(rig.op.keys.empty());
}

TEST(Getkey, KeepsTheFiveControlKeysAndPrintableCharacters) {
  for (std::uint8_t c :
       std::initializer_list<std::uint8_t>{0x08, 0x09, 0x0D, 0x1B, 0x20, 'y', 0x7F}) {
    Rig rig({}, {byte_key(c)});
    std::uint8_t asc = 0xAA, scan = 0xAA;
    rig.program.getkey(asc, scan);
    EXPECT_EQ(asc, c);
    EXPECT_EQ(scan, 0);
  }
}

TEST(Getkey, DiscardsKeysTypedBeforeTheCall) {
  Rig rig({}, {key('b')});
  rig.pc().type_key(key('a'));  // typed ahead by the operator
  std::uint8_t asc = 0, scan = 0;
  rig.program.getkey(asc, scan);
  EXPECT_EQ(asc, 'b');
}

TEST(Beep, RingsTheBellNTimesAndNotForZeroOrLess) {
  const struct {
    std::int16_t n;
    int bells;
  } cases[] = {{1, 1}, {3, 3}, {0, 0}, {-2, 0}};
  for (const auto& c : cases) {
    Rig rig;
    rig.program.beep(c.n);
    EXPECT_EQ(rig.pc().bells(), c.bells) << c.n;
  }
}

TEST(BiosServices, ModeScanLinesBorderAndClear) {
  Rig rig;
  rig.program.ch_vert_mode(1);
  EXPECT_EQ(rig.pc().scan_lines(), 400);  // only the next mode set applies it
  rig.program.ch_mode(2);
  EXPECT_EQ(rig.pc().video_mode(), 2);
  EXPECT_EQ(rig.pc().scan_lines(), 350);

  rig.program.setborder(0x10D);  // low byte only
  EXPECT_EQ(rig.pc().border(), 13);

  rig.program.printext("X", 0x17, 12, 40);
  rig.pc().stdout_write("ab");
  rig.program.clear(0x71);
  const Screen s = Screen::of(rig.pc());
  for (int r : {0, 12, 24}) {
    EXPECT_TRUE(s.blank_row(r));
    EXPECT_EQ(s.attr(r, 0), 0x71);
    EXPECT_EQ(s.attr(r, 79), 0x71);
  }
  EXPECT_EQ(rig.pc().cursor_col(), 2);  // clearing does not move the cursor
}

}  // namespace
}  // namespace korax::diag::testing
