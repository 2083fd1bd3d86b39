// The error box: layout, the table of codes and messages, what it does to `error`, and how it
// waits in normal and factory mode.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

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

// What a box shows for an error number: the code after "ERROR #" ("" for none) and the whole
// inside of the message row, on one rig that is given an Enter for each box.
struct Shown {
  std::string code;
  std::string message_row;  // columns 21 to 57, between the box's sides
};
Shown show(Rig& rig, std::int16_t numb) {
  rig.pc().bios_set_mode(3);  // the cursor home: the echoed Enters never scroll the screen
  rig.op.keys.push_back(kEnter);
  rig.program.disp_err(numb);
  const Screen s = Screen::of(rig.pc());
  std::string code = s.text(11, 42, 16);
  code.erase(code.find_last_not_of(' ') + 1);
  EXPECT_EQ(s.text(11, 20, 22), "\xB3              ERROR #") << numb;
  EXPECT_EQ(s.text(13, 58, 1), "\xB3") << numb;
  return {code, s.text(13, 21, 37)};
}

// A line of the box: `indent` spaces, the text, padding to the 37 columns inside.
std::string padded(int indent, const std::string& text) {
  std::string line = std::string(indent, ' ') + text;
  line.resize(37, ' ');
  return line;
}

TEST(ErrorBox, ErrorNumbersShowTheirCodesAndMessages) {
  const struct {
    std::vector<std::int16_t> numbers;
    const char* code;
    std::string message_row;
  } cases[] = {
      {{2}, "V20", padded(6, "Adapter not initialized.")},
      {{10, 11}, "V100", padded(7, "Error VGA pass through.")},
      {{60, 67, 68, 69, 690, 691, 692, 693}, "V600", padded(2, "Error displaying Black and White")},
      {{66}, "V660", padded(3, "Error displaying video Mode 13.")},
      {{91}, "V910", padded(3, "Tablix Compatibility Error")},
      {{210}, "A1000", padded(0, "Right Playback Digitized Audio Error")},
      // Reported by the bring-up, and an audio code: the codes follow no rule from the numbers.
      {{212}, "A1002", padded(10, "Interrupt Failure")},
      {{220}, "A1010", padded(12, "No Line Audio")},
      {{234}, "A1034", padded(5, "Audio Loop Back Error-NOISE")},
      {{0, 8, 9, 12, 100, 200, 235, -1, -32768, 32767}, "", padded(11, "Unknown Error.")},
  };
  Rig rig;
  for (const auto& c : cases) {
    for (const std::int16_t numb : c.numbers) {
      const Shown shown = show(rig, numb);
      EXPECT_EQ(shown.code, c.code) << "error number " << numb;
      EXPECT_EQ(shown.message_row, c.message_row) << "error number " << numb;
    }
  }
  EXPECT_EQ(rig.program.error, 1);
}

// What the table must be, over every number a caller could pass near the ones in use: each
// number the program passes has a code; a code stands for one message and a message for one
// code, so the manual's entry is found from either; the audio tests' numbers (200 to 299, test
// 21 to 23's steps) give A codes, the video tests' and the bring-up's V codes; every message fits
// inside the box (show checks its edge).
TEST(ErrorBox, TheTableGivesEachCodeOneMessageAndEveryNumberInUseACode) {
  Rig rig;
  std::map<std::string, std::string> message_of;
  std::map<std::string, std::string> code_of;
  std::set<int> known;
  for (int numb = -20; numb <= 1000; ++numb) {
    const Shown shown = show(rig, static_cast<std::int16_t>(numb));
    const std::size_t first = shown.message_row.find_first_not_of(' ');
    ASSERT_NE(first, std::string::npos) << numb;
    const std::string message = shown.message_row.substr(first);
    if (shown.code.empty()) {
      EXPECT_EQ(shown.message_row, padded(11, "Unknown Error.")) << numb;
      continue;
    }
    known.insert(numb);
    EXPECT_EQ(shown.code[0], numb >= 200 && numb < 300 ? 'A' : 'V') << numb << " " << shown.code;
    EXPECT_EQ(shown.code.find_first_not_of("0123456789", 1), std::string::npos) << shown.code;
    EXPECT_EQ(message_of.emplace(shown.code, message).first->second, message)
        << shown.code << " shows two messages";
    EXPECT_EQ(code_of.emplace(message, shown.code).first->second, shown.code)
        << message << " stands for two codes";
  }
  // The numbers the bring-up, the sequence, the test menu and the tests pass.
  for (const int numb : {1, 2, 3, 4, 5, 6, 7, 212, 10, 20, 30, 40, 50, 60, 61, 62, 63, 64, 65, 66,
                         67, 68, 69, 70, 80, 90, 210, 211, 220, 221, 230, 231, 232, 233, 234})
    EXPECT_TRUE(known.contains(numb)) << "error number " << numb << " has no code";
  EXPECT_EQ(message_of.size(), code_of.size());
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
