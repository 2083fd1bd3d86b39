// Tests 7, 8 and 9 on the simulated card: the four windows over the blue buffer and the grid,
// the protected window and the picture file written quad by quad (its last quad of each row
// unprotected), the missing-file box, short files, and the graphics-protect rectangles, each
// with its N, advanced and loop paths.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/disk/parrot.h"
#include "tests/diag/screen_expect.h"
#include "tests/diag/video_fixture.h"

namespace korax::diag::testing {
namespace {

using Settings = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// The question fills 72 columns and the help hint 7 more, so column 79 is left as it was. Test 8's
// frozen-image question is exactly 72 characters long, and F1=HELP follows it without a gap.
std::string question_line(std::string_view q) { return padded(q, 72) + "F1=HELP"; }

// A grid of disp_body: horizontal lines on two rows with crossings, vertical lines elsewhere.
ExpectedScreen grid(std::array<int, 2> lines, int right, std::vector<int> verticals,
                    std::string_view title_text = "TEST  #7") {
  // The verticals must be in ascending order, as the last one sets the length of the plain rows.
  // For test 7, rows 7 and 22 are 80 characters with crossings at 8, 27, 48 and 67, while the
  // other 23 rows are 68 characters ending in the bar at column 67.
  ExpectedScreen e = ExpectedScreen::filled(' ', 0x07);
  for (int r = 0; r < 25; ++r) {
    std::string row;
    if (r == lines[0] || r == lines[1]) {
      row.assign(static_cast<std::size_t>(right) + 1, '\xC4');
      // Crossings replace line characters already in the row, so the row has to be filled first.
      for (int c : verticals) row[static_cast<std::size_t>(c)] = '\xC5';
    } else {
      row.assign(static_cast<std::size_t>(verticals.back()) + 1, ' ');
      for (int c : verticals) row[static_cast<std::size_t>(c)] = '\xB3';
    }
    e.put(row, 0x07, r, 0);
  }
  // The title goes on last because row 0 is drawn as a grid row too, and its blanks would wipe the
  // title out.
  e.put(title_text, 0x07, 0, 36);
  return e;
}

// ---- Test 7 -------------------------------------------------------------------------------------

TEST(WindowVideo, FourWindowsOneAfterAnotherOverBlueThenTheGrid) {
  VideoRig rig({}, {key('y'), key('y')});
  EXPECT_EQ(rig.run(&Korax::tst7), 0);
  ASSERT_EQ(rig.op.looks.size(), 2u);

  ExpectedScreen first = ExpectedScreen::filled(' ', 0x07);
  first.put("TEST  #7", 0x07, 0, 36)
      .put(question_line("Do you see 4 compressed video images? (Y/N)"), 0x71, 24, 0);
  EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, first));
  ExpectedScreen second = grid({7, 22}, 79, {8, 27, 48, 67});
  second.put(question_line("Does each image exactly fit inside 3 sides of the grid? (Y/N)"), 0x71,
             24, 0);
  EXPECT_TRUE(SameScreen(rig.op.looks[1].screen, second));

  // The compressed pattern; the blue fill made with the input unlocked (4), then the windows,
  // each frozen when the next one starts.
  const auto& bank = rig.card().pattern_ram(0);
  // Samples at the edges of the pattern: 0x0404 still stands at entry 119, 0x0400 begins by entry
  // 120, and entry 180 is zero.
  EXPECT_EQ(bank[0], 0x0404);
  EXPECT_EQ(bank[119], 0x0404);
  EXPECT_EQ(bank[120], 0x0400);
  EXPECT_EQ(bank[180], 0);
  const Settings s = rig.settings();
  // Row 479 ends the fill, and then the address returns to 0 and the lock is lifted before
  // sampling starts. The windows follow at (90, 22), (450, 22), (90, 262) and (450, 262), with
  // status going to 0 before the start position moves on.
  EXPECT_TRUE(InOrder(s, {{cardreg::pramcr, 4}, {cardreg::ilcr, 4},      {cardreg::pcxainc, 1},
                          {cardreg::status, 0}, {cardreg::pcyaddr, 479}, {cardreg::pcyaddr, 0},
                          {cardreg::ilcr, 0},   {cardreg::pcxaddr, 0},   {cardreg::pcxainc, 1},
                          {cardreg::status, 1}, {cardreg::vidoutcr, 0},  {cardreg::sxa, 90},
                          {cardreg::sya, 22},   {cardreg::status, 0},    {cardreg::sxa, 450},
                          {cardreg::status, 1}, {cardreg::status, 0},    {cardreg::sxa, 90},
                          {cardreg::sya, 262},  {cardreg::status, 1},    {cardreg::status, 0},
                          {cardreg::sxa, 450},  {cardreg::status, 1}}));
  // Two writes serve four windows: the row is set for the first and third, and the second and
  // fourth change the column alone.
  EXPECT_EQ(rig.log->values(cardreg::sya), (std::vector<std::uint16_t>{22, 262}));
  std::size_t blue = 0;
  // Each comparison adds 0 or 1, so this counts the blue words: 480 rows of 760, or 364,800.
  for (std::uint16_t w : rig.log->data()) blue += w == 0x063F;
  EXPECT_EQ(blue, 480u * 760u);
  // Windows 1 to 3 each stay live for 3 s; the fourth is still live at the questions.
  const machine::Nanos t1 = rig.log->time_of(cardreg::sxa, 90);
  const machine::Nanos t2 = rig.log->time_of(cardreg::sxa, 450);
  const machine::Nanos t3 = rig.log->time_of(cardreg::sya, 262);
  // sxa 450 is written for window 2 and again for window 4. The search starts from t3, since
  // without that it would find window 2 again.
  const machine::Nanos t4 = rig.log->time_of(cardreg::sxa, 450, t3);
  EXPECT_GE(t2 - t1, 3 * machine::kSecond);
  EXPECT_GE(t3 - t2, 3 * machine::kSecond);
  EXPECT_GE(t4 - t3, 3 * machine::kSecond);
  EXPECT_TRUE(rig.card().sampling());
  EXPECT_EQ(rig.card().reg(cardreg::sxa), 450);
  EXPECT_EQ(rig.card().reg(cardreg::sya), 262);
}

TEST(WindowVideo, NAtTheFirstQuestionNeverDrawsTheGridAndAdvancedModeDrawsItAtOnce) {
  {
    VideoRig rig({}, {key('n')});
    // The result tells which question was answered N: 1 for the first, 2 for the second further
    // down.
    EXPECT_EQ(rig.run(&Korax::tst7), 1);
    EXPECT_EQ(rig.op.looks.size(), 1u);
    // Row 7 would be a horizontal line of the grid, so blanks here show that it was not drawn.
    EXPECT_EQ(Screen::of(rig.pc()).text(7, 0, 3), "   ");
  }
  {
    VideoRig rig({}, {key('Y'), key('N')});
    EXPECT_EQ(rig.run(&Korax::tst7), 2);
  }
  {
    VideoRig rig;
    rig.program.advanced = 1;
    const machine::Nanos start = rig.pc().now();
    rig.run(&Korax::tst7);
    EXPECT_TRUE(rig.op.looks.empty());
    EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), grid({7, 22}, 79, {8, 27, 48, 67})));
    // The grid stood while the first window was live.
    const Sight* with_grid =
        rig.op.first_sight([](const Sight& s) { return s.screen.text(7, 8, 1) == "\xC5"; });
    // The pointer is used on the next line, so a grid that was never seen has to stop the test
    // here.
    ASSERT_NE(with_grid, nullptr);
    // The first status 0 after sxa 90 is the freeze of window 1, so the grid must have been on the
    // screen before it.
    EXPECT_LT(with_grid->at,
              rig.log->time_of(cardreg::status, 0, rig.log->time_of(cardreg::sxa, 90)));
    // Four windows at 3 s each: here the fourth is held as well, with no question to wait at.
    EXPECT_GE(rig.pc().now() - start, 12 * machine::kSecond);
  }
}

// ---- Test 8 -------------------------------------------------------------------------------------

// The data words test 8 wrote after it protected what the processor writes (ilcr 5), and whether
// every picture row went as it should: column, then row, 79 quads protected, the last quad not.
struct PictureWrites {
  std::vector<std::uint16_t> pels;
  std::string fault;  // empty when every row was written as it should
};

// Walks the log with a single index and stops at the first departure, which it names in fault.
// Anything written after the 200th row is not examined.
PictureWrites picture_writes(const RegisterLog& log) {
  PictureWrites out;
  std::size_t i = 0;
  while (i < log.writes.size() &&
         !(log.writes[i].offset == cardreg::ilcr && log.writes[i].value == 5))
    ++i;
  if (i == log.writes.size()) {
    out.fault = "ilcr never 5";
    return out;
  }
  ++i;
  // Steps past the entry only if it matches. On a mismatch or at the end of the log the index
  // stays put and the caller records the fault.
  const auto expect = [&](std::uint16_t offset, std::uint16_t value) {
    if (i >= log.writes.size() || log.writes[i].offset != offset || log.writes[i].value != value)
      return false;
    ++i;
    return true;
  };
  if (!expect(cardreg::pcxainc, 1)) out.fault = "no column advance";
  // r = 0 is screen row 100 and r = 199 is row 299. A fault from any step ends the loop through
  // its condition.
  for (std::uint16_t r = 0; r < 200 && out.fault.empty(); ++r) {
    if (!expect(cardreg::pcxaddr, 200) || !expect(cardreg::pcyaddr, 100 + r)) {
      out.fault = "address of row " + std::to_string(r);
      break;
    }
    std::size_t words = 0;
    // One log entry may stand for several equal words in a row, so its count is added rather than
    // 1. A write to any other register ends the run.
    while (i < log.writes.size() && log.writes[i].offset == cardreg::fbdata) {
      out.pels.insert(out.pels.end(), log.writes[i].count, log.writes[i].value);
      words += log.writes[i++].count;
    }
    // 79 quads of 4 pels make 316 words, and the lock must come off directly after them.
    if (words != 316 || !expect(cardreg::ilcr, 0)) {
      out.fault = "protected part of row " + std::to_string(r);
      break;
    }
    words = 0;
    while (i < log.writes.size() && log.writes[i].offset == cardreg::fbdata) {
      out.pels.insert(out.pels.end(), log.writes[i].count, log.writes[i].value);
      words += log.writes[i++].count;
    }
    // The remaining 4 words complete a row of 320 pels. ilcr has to be 5 again before the next
    // row's address, or that row would start unprotected.
    if (words != 4 || !expect(cardreg::ilcr, 5))
      out.fault = "last quad of row " + std::to_string(r);
  }
  return out;
}

// Takes its argument by value, so the caller's pels are left alone. 0x0AA0 becomes 0x0AA1, and a
// pel that is already odd stays as it is.
std::vector<std::uint16_t> with_bit0(std::vector<std::uint16_t> pels) {
  for (std::uint16_t& p : pels) p |= 1;
  return pels;
}

TEST(InputProtect, AProtectedWindowThenFullScreenVideoThenTheParrotQuadByQuad) {
  VideoRig rig({}, {key('y'), key('y')});
  // Zero at the start, so a run that never sets ilcr to 3 cannot match the 0x0404 expected below.
  std::array<std::uint16_t, 2> pattern_while_protecting{};
  // Reads both banks at the very moment protection is set, because the test goes on to write
  // pramcr again for the full-screen video.
  rig.log->after_write = [&](std::uint16_t offset, std::uint16_t value) {
    if (offset == cardreg::ilcr && value == 3)
      pattern_while_protecting = {rig.card().pattern_ram(0)[0], rig.card().pattern_ram(1)[0]};
  };
  EXPECT_EQ(rig.run(&Korax::tst8), 0);
  ASSERT_EQ(rig.op.looks.size(), 2u);

  ExpectedScreen first = ExpectedScreen::filled(' ', 0x07);
  first.put("TEST  #8", 0x07, 0, 36)
      .put(
          question_line("Do you see full screen live video & a frozen image near the center?(Y/N)"),
          0x71, 24, 0);
  EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, first));
  EXPECT_EQ(rig.op.looks[1].screen.text(24, 0, 67),
            "Do you see full screen live video & a parrot near the center? (Y/N)");

  // The small window sampled at (200, 140) with the compressed pattern, protected after a
  // second, held for three; then full screen from the corner, live at the first question.
  EXPECT_EQ(pattern_while_protecting, (std::array<std::uint16_t, 2>{0x0404, 0x0404}));
  const Settings s = rig.settings();
  EXPECT_TRUE(InOrder(s, {{cardreg::sxa, 200},
                          {cardreg::sya, 140},
                          {cardreg::status, 0},
                          {cardreg::status, 1},
                          {cardreg::ilcr, 3},
                          {cardreg::vidoutcr, 0},
                          {cardreg::status, 0},
                          {cardreg::ilcr, 0},
                          {cardreg::pcyaddr, 0},
                          {cardreg::pcxaddr, 0},
                          {cardreg::sxa, 0},
                          {cardreg::sya, 0},
                          {cardreg::ilcr, 0},
                          {cardreg::pramcr, 3},
                          {cardreg::pramcr, 4},
                          {cardreg::status, 1},
                          {cardreg::ilcr, 5}}));
  // These are the first status 1 and the first ilcr 3, which belong to the small window. The
  // release is then searched for from the lock onwards, to skip the earlier status 0.
  const machine::Nanos on = rig.log->time_of(cardreg::status, 1);
  const machine::Nanos locked = rig.log->time_of(cardreg::ilcr, 3);
  EXPECT_GE(locked - on, 1 * machine::kSecond);
  EXPECT_GE(rig.log->time_of(cardreg::status, 0, locked) - locked, 3 * machine::kSecond);
  const Look& live = rig.op.looks[0];
  EXPECT_EQ(live.reg(cardreg::status), 1);
  EXPECT_EQ(live.reg(cardreg::ilcr), 0);
  EXPECT_EQ(live.reg(cardreg::sxa), 0);
  EXPECT_EQ(live.reg(cardreg::sya), 0);

  // The picture: the file's pels with bit 0 set, rows 100 to 299 from column 200, while the
  // live video runs around it.
  const PictureWrites w = picture_writes(*rig.log);
  // An empty fault means that all 200 rows were parsed, so w.pels holds the full 64,000 pels for
  // the comparison that follows.
  EXPECT_EQ(w.fault, "");
  const std::vector<std::uint8_t> file = host::disk::make_parrot_file();
  EXPECT_EQ(w.pels, with_bit0(host::disk::unpack_picture_file(file)));
  EXPECT_EQ(rig.op.looks[1].reg(cardreg::status), 1);
  EXPECT_EQ(rig.card().reg(cardreg::ilcr), 5);
}

TEST(InputProtect, NAtTheFrozenImageNeverOpensTheFile) {
  // A diskette without the picture: had the test opened it, its box would have followed.
  ScratchDisk disk("tst8_n");
  disk.put("korax.raw", machine::bitstream::make_image());
  VideoRig rig({}, {key('n')}, disk.path());
  EXPECT_EQ(rig.run(&Korax::tst8), 1);
  EXPECT_EQ(rig.op.looks.size(), 1u);
  // Without this, an empty list would let the loop below pass without checking anything.
  EXPECT_TRUE(rig.log->values(cardreg::ilcr).size() > 0);
  for (std::uint16_t v : rig.log->values(cardreg::ilcr)) EXPECT_NE(v, 5);
  // Row 8, column 30 is the top left corner of the missing-file box, and 0x47 is the box's
  // attribute.
  EXPECT_FALSE(rig.op.first_sight([](const Sight& s) { return s.screen.attr(8, 30) == 0x47; }));
}

TEST(InputProtect, AMissingPictureShowsItsBoxForThirtySecondsAndReturns2) {
  ScratchDisk without("tst8_nopic");
  without.put("korax.raw", machine::bitstream::make_image());
  // The second way for the file to be missing: the usual test disk is used, and the scenario hides
  // the picture.
  machine::Scenario absent;
  absent.disk.absent = {"KORAX.PIC"};
  const struct {
    const char* name;
    machine::Scenario scenario;
    std::filesystem::path disk;
  } cases[] = {
      {"folder without the file", {}, without.path()},
      {"disk.absent", absent, TestDisk::path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRig rig(c.scenario, {key('y')}, c.disk);
    EXPECT_EQ(rig.run(&Korax::tst8), 2);
    const Sight* box =
        rig.op.first_sight([](const Sight& s) { return s.screen.attr(8, 30) == 0x47; });
    ASSERT_NE(box, nullptr);
    // Built on the screen that was seen, so this comparison is about the box alone; the title
    // behind it is checked separately.
    ExpectedScreen want = ExpectedScreen::over(box->screen);
    const char* lines[5] = {"", "        ERROR        ", " Could not open File ",
                            "      KORAX.PIC      ", ""};
    want.put("\xDA" + std::string(21, '\xC4') + "\xBF", 0x47, 8, 30);
    // Five inner rows, 9 to 13, each 21 characters between its borders. The box therefore spans
    // columns 30 to 52, with its bottom edge on row 14.
    for (int i = 0; i < 5; ++i) want.put("\xB3" + padded(lines[i], 21) + "\xB3", 0x47, 9 + i, 30);
    want.put("\xC0" + std::string(21, '\xC4') + "\xD9", 0x47, 14, 30);
    EXPECT_TRUE(SameScreen(box->screen, want));
    EXPECT_EQ(box->screen.text(0, 36, 8), "TEST  #8");
    EXPECT_GE(rig.pc().now() - box->at, 30 * machine::kSecond);
    EXPECT_LT(rig.pc().now() - box->at, 31 * machine::kSecond);
    EXPECT_EQ(rig.card().reg(cardreg::ilcr), 5);  // left as it was set before the open
    // The first question was the last one asked: the error path returns without going on to the
    // parrot question.
    EXPECT_EQ(rig.op.looks.size(), 1u);
  }
}

TEST(InputProtect, RowsAShortFileLacksRepeatWhatTheBufferHeldWhichStartsBlack) {
  // The sizes follow the picture layout: a 16-byte header, then 480 bytes for a row of 320 pels,
  // which is 12 bits a pel. The longer file is 16 + 480 + 240 = 736 bytes.
  std::vector<std::uint8_t> header(16, 0x20);
  std::vector<std::uint8_t> one_and_a_half(header);
  std::vector<std::uint8_t> row0(480), row1_start(240);
  // The cast wraps the value at 256, for example 37 * 7 + 3 = 262 gives 6. Neighbouring bytes
  // differ, so a shifted row would show up.
  for (std::size_t i = 0; i < row0.size(); ++i) row0[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (std::size_t i = 0; i < row1_start.size(); ++i)
    row1_start[i] = static_cast<std::uint8_t>(0xF0 ^ i);
  one_and_a_half.insert(one_and_a_half.end(), row0.begin(), row0.end());
  one_and_a_half.insert(one_and_a_half.end(), row1_start.begin(), row1_start.end());

  // What the rows hold: row 0 its own bytes; row 1 the new half over row 0's; then row 1 again.
  std::vector<std::uint8_t> row1(row0);
  // Bytes 0 to 239 now come from the half row, and bytes 240 to 479 are still those of row 0, as
  // in a buffer that is not cleared between reads.
  std::copy(row1_start.begin(), row1_start.end(), row1.begin());
  std::vector<std::uint8_t> as_full(header);
  as_full.insert(as_full.end(), row0.begin(), row0.end());
  // 199 copies, because rows 2 to 199 find nothing to read and write the buffer out again
  // unchanged.
  for (int r = 1; r < 200; ++r) as_full.insert(as_full.end(), row1.begin(), row1.end());

  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    std::vector<std::uint16_t> pels;
  } cases[] = {
      {"header only", header, std::vector<std::uint16_t>(64000, 0x001)},
      {"a row and a half", one_and_a_half, with_bit0(host::disk::unpack_picture_file(as_full))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDisk disk("tst8_short");
    disk.put("korax.raw", machine::bitstream::make_image());
    disk.put("KORAX.PIC", c.file);
    VideoRig rig({}, {key('y'), key('y')}, disk.path());
    // A short file is not a failure: both questions are still asked and the result is 0.
    EXPECT_EQ(rig.run(&Korax::tst8), 0);
    const PictureWrites w = picture_writes(*rig.log);
    EXPECT_EQ(w.fault, "");
    EXPECT_EQ(w.pels, c.pels);
  }
}

TEST(InputProtect, AnUnreadablePictureIsWrittenAsBlack) {
  machine::Scenario s;
  // Unlike the absent file, this one leads to no error result. The reads deliver nothing, so the
  // buffer is written as it started, black with bit 0 set.
  s.disk.read_error = "KORAX.PIC";
  VideoRig rig(s, {key('y'), key('y')});
  EXPECT_EQ(rig.run(&Korax::tst8), 0);
  const PictureWrites w = picture_writes(*rig.log);
  EXPECT_EQ(w.fault, "");
  EXPECT_EQ(w.pels, std::vector<std::uint16_t>(64000, 0x001));
}

// ---- Tests 8 and 9 in a loop
// ----------------------------------------------------------------------

TEST(ProtectTests, ALoopResetsTheCardFirstAndASingleRunDoesNot) {
  // A new rig for each of the four combinations, so that the log starts with this run's own
  // writes. Advanced mode lets both tests run without keys.
  for (const auto test : {&Korax::tst8, &Korax::tst9}) {
    for (const std::int16_t loop : {0, 1}) {
      VideoRig rig;
      rig.program.advanced = 1;
      rig.program.loop = loop;
      rig.run(test);
      const Settings s = rig.settings();
      // The first two settings are indexed below, so a shorter list has to stop the test here.
      ASSERT_GE(s.size(), 2u);
      // reset_vexil begins with the reset pulse; the tests themselves with the pattern RAM.
      const bool reset_first = s[0] == std::make_pair(cardreg::tvmode, std::uint16_t{4}) &&
                               s[1] == std::make_pair(cardreg::tvmode, std::uint16_t{0});
      EXPECT_EQ(reset_first, loop == 1) << (test == &Korax::tst8 ? 8 : 9) << " loop " << loop;
      if (loop == 0) {
        EXPECT_EQ(s[0], std::make_pair(cardreg::pramcr, std::uint16_t{3}));
      }
    }
  }
}

// ---- Test 9 -------------------------------------------------------------------------------------

struct Rect {
  // Both rows are inclusive: {174, 365, 101, 496, 0} is 192 rows of 496 pels starting at column
  // 101.
  std::uint16_t first_row, last_row, column, pels, value;
};

// Whether the data-port writes from the `index`-th write on fill the rectangle row by row.
::testing::AssertionResult FillsRect(const RegisterLog& log, std::size_t& i, const Rect& r) {
  // Each row must be exactly three log entries: row address, column address, and one run of equal
  // words as long as the row is wide. On success the index is left just past the rectangle, so
  // that a following one can be checked from there; on failure it stays at the offending row.
  for (std::uint16_t row = r.first_row; row <= r.last_row; ++row) {
    if (i + 2 >= log.writes.size() || log.writes[i].offset != cardreg::pcyaddr ||
        log.writes[i].value != row || log.writes[i + 1].offset != cardreg::pcxaddr ||
        log.writes[i + 1].value != r.column || log.writes[i + 2].offset != cardreg::fbdata ||
        log.writes[i + 2].value != r.value || log.writes[i + 2].count != r.pels)
      return ::testing::AssertionFailure() << "row " << row;
    i += 3;
  }
  return ::testing::AssertionSuccess();
}

std::size_t index_of(const RegisterLog& log, std::uint16_t offset, std::uint16_t value,
                     std::size_t from = 0) {
  // Returns the size of the log when nothing matches. FillsRect tests its bounds before reading,
  // so a failed search turns into a failed check there.
  for (std::size_t i = from; i < log.writes.size(); ++i)
    if (log.writes[i].offset == offset && log.writes[i].value == value) return i;
  return log.writes.size();
}

TEST(GraphicsProtect, ARectangleWithoutBit0ThenALargerOneWithTheDisplayExpanded) {
  VideoRig rig({}, {key('y'), key('y')});
  EXPECT_EQ(rig.run(&Korax::tst9), 0);
  ASSERT_EQ(rig.op.looks.size(), 2u);

  ExpectedScreen first = grid({9, 21}, 74, {9, 64}, "TEST  #9");
  first.put("This message should be located in a black", 0x07, 13, 16)
      .put("rectangle surrounded by live video.   The", 0x07, 14, 16)
      .put("black  rectangle  should  exactly fit the", 0x07, 15, 16)
      .put("center block of the white grid.", 0x07, 16, 16)
      .put(question_line("Does the screen match the description in the above message? (Y/N)"), 0x71,
           24, 0);
  EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, first));
  ExpectedScreen second = grid({10, 23}, 79, {10, 69}, "TEST  #9");
  second.put("This message should be located in a larger black", 0x07, 15, 16)
      .put("rectangle  surrounded  by live video.  The black", 0x07, 16, 16)
      .put("rectangle should exactly fit the center block of", 0x07, 17, 16)
      .put("the white grid.", 0x07, 18, 16)
      .put(question_line("Does the screen match the description in the above message? (Y/N)"), 0x71,
           24, 0);
  EXPECT_TRUE(SameScreen(rig.op.looks[1].screen, second));

  // Phase 1: sampling, the output lock and the input lock off, then the rectangle pel by pel.
  const RegisterLog& log = *rig.log;
  // Starts the search at the pattern set-up, so that the ilcr 0 found next is the one written
  // after it. The entry following that is the first row address of the rectangle.
  std::size_t i = index_of(log, cardreg::pramcr, 4);
  EXPECT_TRUE(InOrder(
      rig.settings(),
      {{cardreg::pramcr, 4}, {cardreg::status, 0}, {cardreg::olcr, 0}, {cardreg::ilcr, 0}}));
  i = index_of(log, cardreg::ilcr, 0, i) + 1;
  EXPECT_TRUE(FillsRect(log, i, {174, 365, 101, 496, 0x0000}));
  EXPECT_TRUE(
      InOrder(rig.settings(), {{cardreg::ilcr, 0}, {cardreg::vidoutcr, 0}, {cardreg::status, 1}}));
  const Look& one = rig.op.looks[0];
  EXPECT_EQ(one.reg(cardreg::status), 1);
  EXPECT_EQ(one.reg(cardreg::ldxpndx), 0);

  // Phase 2: bit 0 back in the first rectangle, then the larger one; live again, expanded.
  i = index_of(log, cardreg::ilcr, 0, index_of(log, cardreg::olcr, 0, i)) + 1;
  // The search went on from the end of the first rectangle to the second olcr 0 and the ilcr 0
  // after it. The same 192 rows are then rewritten with the value 1.
  EXPECT_TRUE(FillsRect(log, i, {174, 365, 101, 496, 0x0001}));
  // The index is carried over, so the larger rectangle, 196 rows of 500 pels, must follow with no
  // other write in between.
  EXPECT_TRUE(FillsRect(log, i, {178, 373, 102, 500, 0x0000}));
  const Look& two = rig.op.looks[1];
  EXPECT_EQ(two.reg(cardreg::status), 1);
  EXPECT_EQ(two.reg(cardreg::ldxpndx), 0x1F);
  EXPECT_EQ(two.reg(cardreg::ldxpndy), 0x1F);
  // The expansion was on while the second question stood and has to be off again when the test
  // returns.
  EXPECT_EQ(rig.card().reg(cardreg::ldxpndx), 0);
  EXPECT_EQ(rig.card().reg(cardreg::ldxpndy), 0);
  EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), ExpectedScreen::filled(' ', 0x17)));
}

TEST(GraphicsProtect, NAtTheFirstQuestionKeepsTheFirstRectangleAndNeverExpands) {
  VideoRig rig({}, {key('n')});
  EXPECT_EQ(rig.run(&Korax::tst9), 1);
  EXPECT_EQ(rig.op.looks.size(), 1u);
  EXPECT_TRUE(rig.log->values(cardreg::ldxpndx).empty());
  // The second phase would write olcr again, so a single write shows that it was not reached.
  EXPECT_EQ(rig.log->values(cardreg::olcr).size(), 1u);
  std::size_t zeros = 0;
  for (std::uint16_t w : rig.log->data()) zeros += w == 0;
  // 95,232 zero words, exactly the first rectangle. A second rectangle, or a repeat of the first,
  // would raise the count.
  EXPECT_EQ(zeros, 192u * 496u);
}

TEST(GraphicsProtect, AdvancedModeShowsBothPhasesForThreeSecondsEach) {
  VideoRig rig;
  rig.program.advanced = 1;
  const machine::Nanos start = rig.pc().now();
  EXPECT_EQ(rig.run(&Korax::tst9), 0);
  EXPECT_TRUE(rig.op.looks.empty());
  EXPECT_GE(rig.pc().now() - start, 6 * machine::kSecond);
  // The display is expanded once and set back once, with no operator present.
  EXPECT_EQ(rig.log->values(cardreg::ldxpndy), (std::vector<std::uint16_t>{0x1F, 0}));
}

}  // namespace
}  // namespace korax::diag::testing
