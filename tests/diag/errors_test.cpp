// The error box: layout, the table of codes and messages, what it does to `error`, and how it
// waits in normal and factory mode.

#include <gtest/gtest.h>

#include <string>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

// One inside row of the box as it must stand in columns 20 to 58.
std::string inside(const std::string& text) {
  std::string line = "\xB3" + text;
  // Border plus 37 text columns make 38, and the closing border brings the row to the 39 cells
  // from column 20 to 58. Longer text would be cut here without notice, so expected texts must
  // stay within 37 characters; the longest message, for 210, has 36.
  line.resize(38, ' ');
  return line + "\xB3";
}

TEST(ErrorBox, CardNotFoundDrawsTheWholeBoxInRed) {
  // The scripted Enter ends the box's wait. With no key left the wait throws Halt, so each call
  // that waits for Enter needs one of its own.
  Rig rig({}, {kEnter});
  rig.program.disp_err(1);
  const Screen s = Screen::of(rig.pc());
  const std::string rows[] = {
      "\xDA" + std::string(37, '\xC4') + "\xBF",
      inside("              ERROR #V10"),
      inside(""),
      inside("       Could not find adapter."),
      inside(""),
      inside(" Refer to: Diagnostic Error messages"),
      inside(" in Testing the Adapter  Section  of"),
      inside(" the Quorvane Video Adapter Install-"),
      inside(" ation   and   Technical   Reference"),
      inside(" Manual."),
      inside(""),
      inside("      Press Enter to Continue."),
      "\xC0" + std::string(37, '\xC4') + "\xD9",
  };
  // Screen rows 10 to 22 map to rows[0] to rows[12]: the message on screen row 13, for instance,
  // is rows[3].
  for (int r = 10; r <= 22; ++r) {
    EXPECT_EQ(s.text(r, 20, 39), rows[r - 10]) << "row " << r;
    // ASSERT stops at the first wrong cell; otherwise a wrong colour could report all 507 cells of
    // the box.
    for (int c = 20; c <= 58; ++c) ASSERT_EQ(s.attr(r, c), 0x47) << r << "," << c;
    // Columns 19 and 59 touch the box on either side and must keep the normal grey on black, which
    // shows that the red does not spill over.
    EXPECT_EQ(s.attr(r, 19), 0x07);
    EXPECT_EQ(s.attr(r, 59), 0x07);
  }
  EXPECT_TRUE(s.blank_row(9));
  EXPECT_TRUE(s.blank_row(23));
}

// Several numbers can share one code and message, as 60, 67 to 69 and 690 to 693 all give V600.
// The numbers outside the table include gaps between entries (8, 9, 12) and the lowest 16-bit
// value.
TEST(ErrorBox, EveryErrorNumberShowsItsCodeAndMessage) {
  const struct {
    std::int16_t numb;
    const char* code;  // "" for a number outside the table
    int indent;
    const char* message;
  } cases[] = {
      {1, "V10", 7, "Could not find adapter."},
      {2, "V20", 6, "Adapter not initialized."},
      {3, "V30", 6, "Could not open KORAX.RAW"},
      {4, "V40", 6, "Could not read KORAX.RAW"},
      {5, "V50", 2, "Error reading adapter registers."},
      {6, "V60", 7, "Error IIC BUS failure."},
      {7, "V70", 7, "Error no Video Source."},
      {10, "V100", 7, "Error VGA pass through."},
      {11, "V100", 7, "Error VGA pass through."},
      {20, "V200", 10, "Video RAM Error."},
      {30, "V300", 5, "Error Video Buffer output."},
      {31, "V300", 5, "Error Video Buffer output."},
      {40, "V400", 6, "Error displaying stripes."},
      {50, "V500", 5, "Error Black level sample."},
      {60, "V600", 2, "Error displaying Black and White"},
      {67, "V600", 2, "Error displaying Black and White"},
      {68, "V600", 2, "Error displaying Black and White"},
      {69, "V600", 2, "Error displaying Black and White"},
      {690, "V600", 2, "Error displaying Black and White"},
      {691, "V600", 2, "Error displaying Black and White"},
      {692, "V600", 2, "Error displaying Black and White"},
      {693, "V600", 2, "Error displaying Black and White"},
      {61, "V610", 7, "Error displaying video."},
      {62, "V620", 1, "Error displaying video 640 by 350."},
      {63, "V630", 1, "Error displaying video 320 by 200."},
      {64, "V640", 1, "Error displaying video 360 by 350."},
      {65, "V650", 1, "Error displaying video 360 by 400."},
      {66, "V660", 3, "Error displaying video Mode 13."},
      {70, "V700", 1, "Error displaying Compressed video."},
      {71, "V710", 10, "Pattern RAM Error"},
      {80, "V800", 7, "Error on Video Protect."},
      {81, "V800", 7, "Error on Video Protect."},
      {90, "V900", 6, "Error on Graphic Protect."},
      {91, "V910", 3, "Tablix Compatibility Error"},
      {210, "A1000", 0, "Right Playback Digitized Audio Error"},
      {211, "A1001", 1, "Left Playback Digitized Audio Error"},
      {212, "A1002", 10, "Interrupt Failure"},
      {220, "A1010", 12, "No Line Audio"},
      {221, "A1020", 2, "Recording Digitized Audio Error"},
      {230, "A1030", 5, "Audio Loop Back Error-1kHz"},
      {231, "A1031", 5, "Audio Loop Back Error-52Hz"},
      {232, "A1032", 5, "Audio Loop Back Error-3kHz"},
      {233, "A1033", 3, "Audio Loop Back Error-LOW LEVEL"},
      {234, "A1034", 5, "Audio Loop Back Error-NOISE"},
      // Outside the table: no code, "Unknown Error.".
      {0, "", 11, "Unknown Error."},
      {8, "", 11, "Unknown Error."},
      {9, "", 11, "Unknown Error."},
      {12, "", 11, "Unknown Error."},
      {100, "", 11, "Unknown Error."},
      {235, "", 11, "Unknown Error."},
      {-1, "", 11, "Unknown Error."},
      {-32768, "", 11, "Unknown Error."},
  };
  for (const auto& c : cases) {
    // A fresh rig for each number, because a nonzero `error` survives later calls and would let
    // the check for 1 below pass on an earlier case's result.
    Rig rig({}, {kEnter});
    rig.program.disp_err(c.numb);
    const Screen s = Screen::of(rig.pc());
    EXPECT_EQ(s.text(11, 20, 39), inside(std::string("              ERROR #") + c.code))
        << "error number " << c.numb;
    // The message starts at column 21 plus its indent: number 1, indented by 7, begins at column
    // 28, while 210 stands right against the border.
    EXPECT_EQ(s.text(13, 20, 39), inside(std::string(c.indent, ' ') + c.message))
        << "error number " << c.numb;
    // Column 42 is the cell just after the "#", where the code begins, or a blank for an unknown
    // number; it must be red either way.
    EXPECT_EQ(s.attr(11, 42), 0x47);
    EXPECT_EQ(rig.program.error, 1);
  }
}

TEST(ErrorBox, MarksTheRunFailedButKeepsAValueTheCallerSet) {
  Rig rig({}, {kEnter, kEnter});
  rig.program.disp_err(20);
  EXPECT_EQ(rig.program.error, 1);
  // 5 is neither 0 nor the 1 that the box sets itself, so an overwrite would show.
  rig.program.error = 5;
  rig.program.disp_err(6);
  EXPECT_EQ(rig.program.error, 5);
}

TEST(ErrorBox, WaitsForAWholeConsoleLine) {
  // A key without Enter does not end the wait: the program is still waiting when the operator
  // has nothing more to type.
  Rig rig({}, {key('y')});
  EXPECT_THROW(rig.program.disp_err(7), Halt);
  // One wait was answered by the "y", and the second found no key left.
  EXPECT_EQ(rig.op.waits.size(), 2u);
}

// Enter, "x" and F1 are no answers and must be swallowed without ending the question; only the "y"
// does that, and it clears `error`.
TEST(ErrorBox, FactoryModeAsksToContinueAfterABringUpError) {
  Rig rig({}, {kEnter, key('x'), extended(machine::scan::F1), key('y')});
  rig.program.advanced = 1;
  rig.program.morv = 1;
  rig.program.disp_err(7);
  EXPECT_EQ(rig.program.error, 0);  // Y: carry on as if the step had worked
  // An empty queue proves that the three wrong keys were read and passed over.
  EXPECT_TRUE(rig.op.keys.empty());
  ASSERT_FALSE(rig.op.waits.empty());
  // The first recorded wait holds the screen before any key was taken, so the question was already
  // in place of the Enter prompt.
  EXPECT_EQ(rig.op.waits[0].text(21, 20, 39), inside("          Continue? (Y/N)."));
  EXPECT_EQ(rig.op.waits[0].text(13, 20, 39), inside("       Error no Video Source."));
}

TEST(ErrorBox, FactoryModeNoLeavesTheRunFailed) {
  for (char answer : {'n', 'N'}) {
    Rig rig({}, {key(answer)});
    // `morv` alone brings up the question; `advanced` is not set here.
    rig.program.morv = 1;
    // 3 differs from both the error number 4 and the default 1, so the final check shows that "no"
    // leaves the value untouched.
    rig.program.error = 3;
    rig.program.disp_err(4);
    EXPECT_EQ(rig.program.error, 3);
  }
}

// 10 is the lowest table number after 7, which still gets the Y/N question above. Had 10 been
// given the question too, the "y" would have cleared `error`.
TEST(ErrorBox, FactoryModeWaitsForEnterFromErrorNumber10On) {
  Rig rig({}, {key('y'), kEnter});
  rig.program.morv = 1;
  rig.program.disp_err(10);
  EXPECT_EQ(rig.program.error, 1);  // the "y" was only part of the console line
  EXPECT_EQ(rig.op.waits[0].text(21, 20, 39), inside("      Press Enter to Continue."));
}

}  // namespace
}  // namespace korax::diag::testing
