#pragma once
// The screen vocabulary of KORAX, in one place: the text attributes the screens are drawn in, the
// boxes (one builder for every box of single or double lines), and the rows and columns each
// screen is laid out by. Everything here is written with printext straight into the 80 × 25 text
// memory, rows 0 to 24 and columns 0 to 79 counted from 0. The screens' recurring elements (a
// test's title, a bring-up step's label and result, the end-of-run verdict, boxes) are drawn by
// the program's drawing operations (Korax::title, bringup_step … in shell/screen.cpp), which take
// their places from here: a caller names the element, never its row and column.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korax::diag::screen {

// ---- Attributes: background in the high nibble (bit 7 blinks), foreground in the low ---------
inline constexpr std::uint8_t kNormal = 0x17;   // light grey on blue: text and background
inline constexpr std::uint8_t kLegend = 0x71;   // blue on light grey: highlight, question, legend
inline constexpr std::uint8_t kWarning = 0x47;  // light grey on red: error boxes and warnings
inline constexpr std::uint8_t kHelp = 0x2F;     // bright white on green: help box, current input
inline constexpr std::uint8_t kMoment = 0xF0;   // black on light grey, blinking
inline constexpr std::uint8_t kTest = 0x07;     // light grey on black: the video shows through
inline constexpr std::uint8_t kChoice = 0x3F;   // bright white on cyan: the audio sources offered
// Test 1's sample lines and test 4's lower stripes.
inline constexpr std::uint8_t kBright = 0x0F;      // intensified
inline constexpr std::uint8_t kReverse = 0x71;     // reversed video
inline constexpr std::uint8_t kBlinking = 0x87;    // blinking
inline constexpr std::uint8_t kDarkOnGrey = 0x70;  // black on light grey

// ---- Characters of code page 437 ------------------------------------------------------------
inline constexpr char kHorizontal = '\xC4';
inline constexpr char kVertical = '\xB3';
inline constexpr char kCross = '\xC5';
inline constexpr char kTeeDown = '\xC2';  // the top end of test 24's scales
inline constexpr char kTeeUp = '\xC1';    // their bottom end
inline constexpr char kTeeRight = '\xC3';  // the left end of test 10's scales
inline constexpr char kTeeLeft = '\xB4';   // their right end
inline constexpr char kLowerHalfBlock = '\xDC';
inline constexpr char kUpperHalfBlock = '\xDF';
inline constexpr char kFullBlock = '\xDB';
inline constexpr char kUpArrow = '\x18';

// ---- Boxes ------------------------------------------------------------------------------------
struct BoxLines {
  char top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};
inline constexpr BoxLines kSingle{'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'};
inline constexpr BoxLines kDouble{'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'};

// A box: its lines, its top row and left column, and its width between the sides. Each of its
// rows is one printext of side, text padded with spaces to the width, side.
struct Box {
  BoxLines lines;
  std::int16_t top;
  std::int16_t col;
  std::size_t inside;

  std::string top_edge() const { return edge(lines.top_left, lines.top_right); }
  std::string bottom_edge() const { return edge(lines.bottom_left, lines.bottom_right); }
  std::string row(std::string_view text) const {
    std::string out(1, lines.vertical);
    out += text;
    out.resize(1 + inside, ' ');
    out += lines.vertical;
    return out;
  }

 private:
  std::string edge(char left, char right) const {
    std::string out(1, left);
    out.append(inside, lines.horizontal);
    out += right;
    return out;
  }
};

// ---- Where the screens put things -----------------------------------------------------------

inline constexpr std::int16_t kLastRow = 24;  // questions and key legends

// "TEST  #n" (two blanks before a one-digit number, one before two digits) at the top of a test
// screen.
namespace title {
inline constexpr std::int16_t kRow = 0, kCol = 36;
}  // namespace title

// The sign-on screen: the logo, the double-line box with the adapter's name, the notices.
namespace signon {
inline constexpr std::int16_t kLogoRow = 2, kLogoCol = 18;
inline constexpr Box kBox{kDouble, 12, 18, 40};
inline constexpr std::int16_t kNoticeRow = 20, kPromptRow = 23, kPromptCol = 28;
}  // namespace signon

// The bring-up: one step a row, its label from column 22 and its result at column 54.
namespace bringup {
inline constexpr std::int16_t kTitleRow = 1, kTitleCol = 23;
inline constexpr std::int16_t kLabelCol = 22, kResultCol = 54;
// The steps in the order of their rows, 5 to 12: the logic, the adapter, the pattern RAM, the
// buffer, the interrupt, then the inputs V1, V2 and V3.
enum class Step : std::int16_t { Pla, Adapter, Pattern, Buffer, Interrupt, V1, V2, V3 };
inline constexpr std::int16_t kFirstStepRow = 5;
constexpr std::int16_t row(Step step) {
  return static_cast<std::int16_t>(kFirstStepRow + static_cast<std::int16_t>(step));
}
// The step of input 0 (V1), 1 (V2) or 2 (V3).
constexpr Step input_step(std::int16_t input) {
  return static_cast<Step>(static_cast<std::int16_t>(Step::V1) + input);
}
}  // namespace bringup

// The end-of-run screen.
namespace endrun {
inline constexpr std::int16_t kVerdictRow = 2, kPassedCol = 21, kFailedCol = 27;
inline constexpr std::int16_t kTextRow = 5, kTextCol = 5, kAgainCol = 27;
}  // namespace endrun

// The prerequisites screen.
namespace oview {
inline constexpr std::int16_t kTitleRow = 0, kTitleCol = 23;
inline constexpr std::int16_t kTextRow = 2, kTextCol = 10;
inline constexpr std::int16_t kNotesRow = 11, kHelpRowNormal = 17, kHelpRowAdvanced = 11;
inline constexpr std::int16_t kPromptCol = 28;
}  // namespace oview

// "ONE MOMENT PLEASE", and the no-source message that shares its row.
namespace moment {
inline constexpr std::int16_t kRow = 22, kCol = 31;
inline constexpr std::int16_t kNoSourceCol = 23, kNoSourceDigitCol = 56, kNoSourceBlankCol = 22;
}  // namespace moment

// The reconnect note of reset_vexil.
namespace note {
inline constexpr Box kBox{kSingle, 10, 20, 39};
}  // namespace note

// The test menu.
namespace menu {
inline constexpr std::int16_t kTitleRow = 1;
inline constexpr std::int16_t kLabelRow = 6, kOnceCol = 25, kLoopCol = 45;
inline constexpr std::int16_t kFirstItemRow = 8, kItemCol = 22;
inline constexpr std::int16_t kNoteRow = 23;
inline constexpr std::int16_t kInputCols[3] = {31, 51, 71};  // after "F2=V1", "F3=V2", "F4=V3"
}  // namespace menu

// The error box: the code right after "ERROR #", the message line, the prompt.
namespace errbox {
inline constexpr Box kBox{kSingle, 10, 20, 37};
inline constexpr std::int16_t kCodeRow = 11, kCodeCol = 42;
}  // namespace errbox

// The help box: the test's number right after "TEST  #".
namespace helpbox {
inline constexpr Box kBox{kSingle, 2, 14, 50};
inline constexpr std::int16_t kNumberRow = 4, kNumberCol = 44;
}  // namespace helpbox

// Test 2's progress line.
namespace tst2 {
inline constexpr std::int16_t kProgressRow = 2, kProgressCol = 24, kPassedCol = 53;
}  // namespace tst2

// Test 5: the search line, the prompt for a cable, the verdict, the connector box.
namespace tst5 {
inline constexpr std::int16_t kSearchRow = 4, kSearchCol = 15, kFoundCol = 54;
inline constexpr std::int16_t kPromptRow = 6, kPromptCol = 17, kPromptWidth = 43;
inline constexpr std::int16_t kTestingRow = 6, kTestingCol = 28, kVerdictCol = 51;
inline constexpr Box kConnectorBox{kSingle, 10, 20, 38};
}  // namespace tst5

// Test 6's labels: on the graphics screens at the graphics library's row 0 and its columns
// (counted from 1) of 80 or 40 columns; on the factory screens' 40-column text at row 0.
namespace tst6 {
inline constexpr std::int16_t kWideCol = 33, kNarrowCol = 13;  // the library's
inline constexpr std::int16_t kFactoryLabelCol = 13;
inline constexpr std::int16_t kModeRow = 1;  // "MODE 02" under the title
}  // namespace tst6

// Test 8's box for a missing picture file.
namespace tst8 {
inline constexpr Box kFileBox{kSingle, 8, 30, 21};
}  // namespace tst8

// Test 21: one line a channel, its result at the end of the line; the alarm boxes' places.
namespace tst21 {
inline constexpr std::int16_t kRightRow = 3, kLeftRow = 4, kLabelCol = 15, kDoneCol = 61;
inline constexpr std::int16_t kMemoryRow = 3, kMemoryCol = 31;  // "Not enough memory!"
inline constexpr std::int16_t kFileRow = 3, kFileCol = 30;      // "Could not open File"
}  // namespace tst21

// Test 23: the warning, then one line a step from row 3: its label, the frequency, the result.
namespace tst23 {
inline constexpr std::int16_t kWarningRow = 1, kWarningCol = 26;
inline constexpr std::int16_t kAdviceRow = 2, kAdviceCol = 15;
inline constexpr std::int16_t kFirstStepRow = 3, kLabelCol = 19, kFrequencyCol = 46,
                              kPassedCol = 52;
}  // namespace tst23

// Test 24: the panel of scales on the right, the instructions' box at the top left, the sources
// on row 23.
namespace tst24 {
inline constexpr std::int16_t kPanelCol = 60, kPanelWidth = 19;
inline constexpr std::int16_t kTopRow = 7, kBottomRow = 22;  // the scales' ends
inline constexpr std::int16_t kMarkerCols[4] = {62, 66, 71, 76};  // LH VOL, RH VOL, BASS, TREBLE
inline constexpr std::int16_t kTickCols[4] = {61, 65, 70, 75};
inline constexpr Box kInstructionBox{kSingle, 0, 1, 43};
inline constexpr std::int16_t kSourceRow = 23;
}  // namespace tst24

// Test 10: six sliders, a label and scale row and a value and arrow row each; row 7 is left for
// the colour bar.
namespace tst10 {
inline constexpr std::int16_t kTitleCol = 22;
inline constexpr std::int16_t kScaleCol = 10;     // the scale, and the arrow at 10 + value
inline constexpr std::int16_t kValueBlankCol = 5;  // the value row is blanked from here
inline constexpr std::int16_t kBarRow = 7;
inline constexpr std::int16_t kLabelRows[6] = {1, 3, 5, 8, 10, 12};
inline constexpr std::int16_t kValueRows[6] = {2, 4, 6, 9, 11, 13};
inline constexpr std::int16_t kLastPaintedRow = 13;
}  // namespace tst10

}  // namespace korax::diag::screen
