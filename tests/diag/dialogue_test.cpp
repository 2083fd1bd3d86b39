// The operator dialogue on the machine: questions and their keys, the help boxes, the test
// screens and the questions on graphics screens, read back from the screen and the pixels.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "machine/vga.h"
#include "tests/diag/diag_fixture.h"
#include "tests/diag/screen_expect.h"

namespace korax::diag::testing {
namespace {

using machine::scan::F1;
using machine::scan::F5;

// Drives the operator dialogue with scripted keys and compares what it leaves on the screen. Each
// test starts a fresh Rig per case, so nothing drawn for one step can leak into the next. The
// operator stores the screen before handing over a key, so waits[k] is what stood there when key k
// was asked for, and a call that asks for more keys than were listed ends in a Halt. Text screens
// are compared with an ExpectedScreen built up by successive puts, where a later put covers an
// earlier one; questions on graphics screens are compared pixel by pixel with the machine's own
// font.
constexpr char kV = '\xB3';

// An operator who, after each look at the screen, scribbles over the bottom row, so that a
// question found there at the next key was written again.
class ScribblingOperator : public ScriptedOperator {
 public:
  // The copy has to be taken before the scribbling, or the '#' characters would be recorded
  // instead of the question. Only the even byte of each cell is overwritten, so the attributes of
  // the row stay as the program left them. Column 79 gets a '#' too, which is why the test using
  // this operator compares the text of columns 0 to 78 only.
  void key_needed(Pc& pc) override {
    waits.push_back(Screen::of(pc));
    for (std::uint32_t c = 0; c < 80; ++c) pc.poke_text((24 * 80 + c) * 2, '#');
    if (keys.empty()) throw Halt{Halt::Reason::KeysUsedUp};
    pc.type_key(keys.front(), true);
    keys.pop_front();
  }
};

// Row 24 as a question leaves it: 79 characters, the question over the start of the legend.
std::string question_line(std::string_view question) {
  // 72 blanks and the 7 characters of the legend make 79. The replacement is one for one, so the
  // length stays 79 and the legend stays in columns 72 to 78 as long as a question has at most 72
  // characters. The question of step 80 has exactly 72 and runs right up to "F1=HELP"; a longer
  // one would cover the legend here.
  std::string line = std::string(72, ' ') + "F1=HELP";
  line.replace(0, question.size(), question);
  return line;
}

// ---- query -----------------------------------------------------------------------------------

TEST(Query, AnswersYesOrNoInEitherCaseAndAsksAgainAfterAnyOtherKey) {
  // The answer is 0 for yes and 1 for no. The last key of each list is the one that answers; those
  // before it must each bring the question back. F5 and F10 arrive as extended keys with a zero
  // character byte, so they also check that a scan code is not taken for a letter.
  const struct {
    std::vector<Key> keys;
    std::int16_t answer;
  } cases[] = {
      {{key('Y')}, 0},
      {{key('y')}, 0},
      {{key('N')}, 1},
      {{key('n')}, 1},
      {{key('x'), kEnter, kEsc, extended(F5), key(' '), key('y')}, 0},
      {{extended(machine::scan::F10), key('1'), key('n')}, 1},
  };
  for (const auto& c : cases) {
    Rig rig;
    ScribblingOperator op;
    op.keys.assign(c.keys.begin(), c.keys.end());
    // Replaces the operator that the Rig installed for itself, so the screens and the remaining
    // keys are found in this op and not in rig.op.
    rig.pc().set_frontend(&op);
    EXPECT_EQ(rig.program.query(40), c.answer);
    // One question, and one beep, per key read.
    ASSERT_EQ(op.waits.size(), c.keys.size());
    EXPECT_EQ(rig.pc().bells(), static_cast<int>(c.keys.size()));
    for (const Screen& s : op.waits) {
      EXPECT_EQ(s.text(24, 0, 79), question_line("Is the display correct? (Y/N)"));
      for (int col = 0; col < 79; ++col) EXPECT_EQ(s.attr(24, col), 0x71);
      EXPECT_EQ(s.attr(24, 79), 0x07);  // the line is 79 characters long
    }
  }
}

TEST(Query, F1ShowsTheHelpThenRedrawsTheTestScreenAndAsksAgainWithoutABeep) {
  // Five keys give five screens: waits[0] is the first question, waits[1] to waits[3] the help box
  // before Enter, x and Esc, and waits[4] the question asked again, which 'y' answers.
  Rig rig({}, {extended(F1), kEnter, key('x'), kEsc, key('y')});
  // Text that belongs to no test screen, put there before the question. It is missing from the
  // expected screen below, so the comparison fails if the redraw after the help does not clear
  // first.
  rig.program.printext("LEFT OVER", 0x17, 12, 40);
  EXPECT_EQ(rig.program.query(10), 0);
  ASSERT_EQ(rig.op.waits.size(), 5u);
  // The box has its left border in column 14 and its first line of text in row 6, below the top
  // line, the heading, the number and an empty row. The title is indented by 14, so it starts in
  // column 14 + 1 + 14 = 29.
  EXPECT_EQ(rig.op.waits[1].text(6, 29, 21), "VGA PASS THROUGH TEST");
  EXPECT_EQ(rig.op.waits[3].text(6, 29, 21), "VGA PASS THROUGH TEST");  // Enter and x: no end

  // After Esc: the screen cleared to light grey on black, test 1's text and the question.
  ExpectedScreen want = ExpectedScreen::filled(' ', 0x07);
  // Row 4 is left out on purpose: it has to be blank. The attributes carry the point of these
  // lines: 0x0F sets the intensity bit and 0x87 the blink bit of the normal 0x07.
  want.put("TEST #1 VGA Pass Through Test", 0x07, 0, 25)
      .put("This line is at normal intensity.", 0x07, 1, 0)
      .put("This line is intensified.", 0x0F, 2, 0)
      .put("This line is in reversed video.", 0x71, 3, 0)
      .put("The line below is blinking", 0x07, 5, 0)
      .put("This line is blinking.", 0x87, 6, 0);
  const char* names[16] = {"______Black______", "______Blue_______", "______Green______",
                           "______Cyan_______", "_______Red_______", "_____Magenta_____",
                           "______Brown______", "______White______", "____Dark Gray____",
                           "___Light Blue____", "___Light Green___", "___Light Cyan____",
                           "____Light Red____", "__Light Magenta__", "_____Yellow______",
                           "Intensified White"};
  // Colour k stands in row 7 + k, so the sixteen rows are 7 to 22 and row 23 stays blank above the
  // question. The loop value itself is the attribute: foreground k on black with the blink bit
  // clear, so k = 8 gives row 15 in attribute 0x08. The blocks fill columns 0 to 24 and the names
  // start in column 27, always in 0x07.
  for (int k = 0; k < 16; ++k) {
    want.put(std::string(25, '\xDC'), static_cast<std::uint8_t>(k), 7 + k, 0);
    want.put(names[k], 0x07, 7 + k, 27);
  }
  want.put(question_line("Do the colors on the left match the adjacent description? (Y/N)"), 0x71,
           24, 0);
  EXPECT_TRUE(SameScreen(rig.op.waits[4], want));
  EXPECT_EQ(rig.pc().bells(), 1);  // the first question only
}

TEST(Query, AKeyAfterTheHelpBeepsAgain) {
  // The beeps belong to the first question and to the one after 'x'. The question that follows Esc
  // is silent, so three showings of the question give two beeps.
  Rig rig({}, {extended(F1), kEsc, key('x'), key('n')});
  EXPECT_EQ(rig.program.query(11), 1);
  EXPECT_EQ(rig.pc().bells(), 2);
  EXPECT_EQ(rig.op.waits.back().text(24, 0, 62),
            "Do the colors on the right match the colors on the left? (Y/N)");
}

TEST(Query, F1OnAStepWithoutHelpAsksAgainWithABeepAndDrawsNothing) {
  // help returns 0 for these steps, and F1 then counts like any other key that is no answer: the
  // question is asked again with its beep, which makes two. The steps belong to graphics screens
  // but are asked here in text mode, where a stray box row would show as characters.
  for (std::int16_t step : {31, 62, 66, 68, 69, 690, 691, 692, 693}) {
    Rig rig({}, {extended(F1), key('y')});
    EXPECT_EQ(rig.program.query(step), 0) << step;
    ASSERT_EQ(rig.op.waits.size(), 2u);
    EXPECT_EQ(rig.pc().bells(), 2) << step;
    // Nothing but the legend row of the text screen changed: no help box rows.
    for (int r = 0; r < 24; ++r) EXPECT_TRUE(rig.op.waits[1].blank_row(r)) << step << " row " << r;
  }
}

TEST(Query, AStepWithoutAQuestionStillWaitsForYOrN) {
  Rig rig({}, {key('q'), key('Y')});
  EXPECT_EQ(rig.program.query(12), 0);
  // With an empty question the row is 72 blanks and the legend. The extra blank stands for column
  // 79, which the 79-character line does not reach, so that all 80 columns can be compared.
  EXPECT_EQ(rig.op.waits[0].text(24, 0, 80), question_line("") + " ");
  EXPECT_EQ(rig.pc().bells(), 2);
}

TEST(Query, EveryTextScreenQuestionStandsOnTheBottomRow) {
  // The texts are compared character by character, including the two blanks before "(Y/N)" in step
  // 211 and the missing one in step 80. Steps 90 and 91 share one wording although their screens
  // differ.
  const std::pair<std::int16_t, std::string_view> questions[] = {
      {10, "Do the colors on the left match the adjacent description? (Y/N)"},
      {11, "Do the colors on the right match the colors on the left? (Y/N)"},
      {30, "Do all the color bars match their description? (Y/N)"},
      {40, "Is the display correct? (Y/N)"},
      {60, "Do you see full screen Black & White video? (Y/N)"},
      {61, "Do you see full screen color video? (Y/N) (MODE 02)"},
      {70, "Do you see 4 compressed video images? (Y/N)"},
      {71, "Does each image exactly fit inside 3 sides of the grid? (Y/N)"},
      {80, "Do you see full screen live video & a frozen image near the center?(Y/N)"},
      {81, "Do you see full screen live video & a parrot near the center? (Y/N)"},
      {90, "Does the screen match the description in the above message? (Y/N)"},
      {91, "Does the screen match the description in the above message? (Y/N)"},
      {210, "Did you hear Right Channel audio? (Y/N)"},
      {211, "Did you hear Left Channel audio?  (Y/N)"},
      {220, "Did you hear line audio? (Y/N)"},
      {221, "Did you hear the same audio from the previous step? (Y/N)"},
  };
  for (const auto& [step, text] : questions) {
    Rig rig({}, {key('y')});
    rig.program.query(step);
    // waits.at(0) is the screen at the only key read. Using at() makes a step that never asked for
    // a key fail with an exception instead of reading past the end of the list.
    EXPECT_EQ(rig.op.waits.at(0).text(24, 0, 80), question_line(text) + " ") << step;
  }
}

// ---- help ------------------------------------------------------------------------------------

struct Line {
  // Blanks between the left border and the text. The text of a line therefore starts in screen
  // column 15 + indent.
  int indent;
  std::string_view text;
};
// The running text of a box: lines set to at most 48 characters with one blank on the left, so a
// full line leaves one blank on the right within the inner width of 50.
constexpr Line body(std::string_view t) { return {1, t}; }
// A row without text; it still has both borders, because it goes through inside() like the others.
constexpr Line kBlank{0, ""};

struct HelpCase {
  // Steps that must show the same box, such as 10 and 11 for the two questions of test 1. The text
  // then stands once and is checked for each of them.
  std::vector<std::int16_t> steps;
  std::string_view number;
  std::vector<Line> lines;
};

// Built on the first call and kept until the process ends, so the reference stays valid. The
// doubled blanks inside the lines are part of what the box shows: they stretch the text to the
// full width, and tidying them up here would make the comparison fail.
const std::vector<HelpCase>& help_cases() {
  static const std::vector<HelpCase> cases = {
      {{0}, "0",
       {{14, "RUN TESTS 1 THROUGH 9"}, kBlank, {2, "This will run test 1 through test 9.  It will"},
        {2, "then stop unless loop was set on."}}},
      {{10, 11}, "1",
       {{14, "VGA PASS THROUGH TEST"}, kBlank,
        body("This  test  shows the standard VGA character and"),
        body("colors on the left hand  side  of  the  display."),
        body("On  the  right hand side are the color bars from"),
        body("the video  buffer.   The  colors  on  the  right"),
        body("should match the colors on the left. Differences"),
        body("in brightness between the left and right  colors"),
        body("may  occur because of adjustments of the bright-"), body("ness controls.")}},
      {{20}, "2",
       {{12, "TEST THE VIDEO RAM"}, kBlank,
        body("This test will check the video memory.  The test"),
        body("returns an error code if an error occurs.    The"),
        body("display just shows that the test is running.")}},
      {{30}, "3",
       {{13, "VERTICAL COLOR BARS TEST"}, kBlank,
        body("This test displays vertical color bars. Starting"),
        body("at the left hand side of the display; you should"),
        body("see  a white color bar, then a yellow color bar,"),
        body("a cyan color bar, a green color bar,  a  magenta"),
        body("color  bar,  a  red color bar, a blue color bar,"), body("and a black color bar.")}},
      {{40}, "4",
       {{15, "VERTICAL STRIPE TEST"}, kBlank,
        body("This  test  checks  the  switching  between  VGA"),
        body("graphics  and the Video memory. Horizontal color"),
        body("bars transition from color  to  a  2  pel  white"),
        body("(gray)  band  on  the top half of the screen and"),
        body("reverse on the bottom half of the screen.  If  a"),
        body("black  stripe equal to or greater than the 2 pel"),
        body("band appears, then an error has occurred.")}},
      {{50}, "5",
       {{12, "CHECK BLACK LEVEL SAMPLING"}, kBlank,
        body("This  test  changes  to a  video input line that"),
        body("does not have any video.  Then will load a value"),
        body("into the video memory and  turn  video  sampling"),
        body("on.   The  video RAM is then checked that a near"),
        body("black level color has been stored.")}},
      {{60, 61}, "6",
       {{18, "SHOW VIDEO"}, kBlank, body("This test shows full screen video in black and"),
        body("white, then will show the video in color.")}},
      {{70, 71}, "7",
       {{17, "WINDOW VIDEO"}, kBlank, body("This  test will show four small video boxes on a"),
        body("blue background.  The boxes will be shown across"),
        body("the display one at a time. There should  be  two"),
        body("near  the  top  of  the display and two near the"), body("middle of the display.")}},
      {{80, 81}, "8",
       {{17, "INPUT PROTECT"}, kBlank, body("This  test  will  display a small video box near"),
        body("center of the display.  This will  be  protected"),
        body("from  being  overwritten  when full screen video"), body("is displayed next.")}},
      {{90, 91}, "9",
       {{14, "TEST GRAPHICS PROTECT"}, kBlank,
        body("This  test  will show a full screen video with a"),
        body("black box showing in  approximately  the  center"),
        body("of  the  display.  This forces VGA graphics (the"),
        body("black box) to be shown even if it is the overlay"), body("color.")}},
      {{100}, "10",
       {{17, "VIDEO CONTROLS"}, kBlank, body("The top three arrows control the color bar shown"),
        body("on the line beneath the third arrow."), kBlank,
        body("The next three arrows control the video display"),
        body("shown in the bottom half of the display.")}},
      {{200}, "20",
       {{13, "RUN TESTS 20 THROUGH 23"}, kBlank,
        {2, "This will run test 20 through test 23.  It will"},
        {2, "then stop unless loop was set on."}}},
      {{210, 211, 212}, "21",
       {{8, "PLAYBACK & RECORD DIGITIZED AUDIO"}, kBlank,
        body("This  test  will  playback a previously recorded"),
        body("digitized audio.  (Keystone Cops).")}},
      {{220, 221}, "22",
       {body("This  test  will  record  the audio from a audio"),
        body("source and then play it back."), kBlank,
        body("An Audio source on the audio inputs 1L-1R or 2L-"),
        body("2R is necessary to  (digitize) then playback.")}},
      {{230}, "23",
       {{17, "AUDIO LOOP BACK"}, kBlank, body("This test creates a digitized sine wave of 1 kHz"),
        body("52Hz, and 3 kHz.   These signals are looped back"),
        body("and read.  The looped backed signals are checked"),
        body("for  proper  gain.   A low level 1 kHz signal is"),
        body("also looped back and checked  for  proper  gain."),
        body("A zero signal is then looped to check for noise.")}},
      {{240}, "24",
       {{18, "AUDIO CONTROLS"}, kBlank, body("Here  you  can  set  the volume, bass and treble"),
        body("controls.  You can also select the audio source.")}},
  };
  return cases;
}

// One row of the box, border to border. The inner width of 50 equals the run of '\xC4' in the top
// and bottom lines, so with the left border in column 14 the right one falls in column 65, below
// the corner.
std::string inside(int indent, std::string_view text) {
  return kV + padded(std::string(static_cast<std::size_t>(indent), ' ') + std::string(text), 50) +
         kV;
}

// The help box over an otherwise untouched screen of the attribute 0x07.
ExpectedScreen help_screen(const HelpCase& h) {
  // The row counter starts at 2 and the height of the box follows from the number of lines. Test 4
  // has nine of them, in rows 6 to 14, which puts the request for Esc in row 16 and the bottom
  // line in row 18.
  ExpectedScreen e = ExpectedScreen::filled(' ', 0x07);
  int r = 2;
  e.put("\xDA" + std::string(50, '\xC4') + "\xBF", 0x2F, r++, 14);
  e.put(inside(8, "QUORVANE VIDEO ADAPTER DIAGNOSTICS"), 0x2F, r++, 14);
  // The number is a second put on the same row, so r must not advance until both are done. "TEST
  // #" takes columns 37 to 43 (14 + 1 + 22 onwards) and the number replaces the padding from
  // column 44; a number with two digits ends in column 45.
  e.put(inside(22, "TEST  #"), 0x2F, r, 14).put(h.number, 0x2F, r, 44);
  ++r;
  e.put(inside(0, ""), 0x2F, r++, 14);
  for (const Line& l : h.lines) e.put(inside(l.indent, l.text), 0x2F, r++, 14);
  e.put(inside(0, ""), 0x2F, r++, 14);
  e.put(inside(10, "PRESS THE ESC KEY TO CONTINUE."), 0x2F, r++, 14);
  e.put(inside(0, ""), 0x2F, r++, 14);
  e.put("\xC0" + std::string(50, '\xC4') + "\xD9", 0x2F, r++, 14);
  return e;
}

TEST(Help, EveryHelpScreenAsTheBoxShowsIt) {
  for (const HelpCase& h : help_cases()) {
    for (std::int16_t step : h.steps) {
      Rig rig({}, {kEsc});
      // A result of 1 means that a box was shown and closed. Since the single key is Esc, the one
      // stored screen is the finished box just before it closes.
      EXPECT_EQ(rig.program.help(step), 1) << step;
      ASSERT_EQ(rig.op.waits.size(), 1u) << step;
      EXPECT_TRUE(SameScreen(rig.op.waits[0], help_screen(h))) << "step " << step;
    }
  }
}

TEST(Help, OnlyEscClosesTheBox) {
  // The first five keys must leave the box open and the sixth closes it, which gives six reads.
  // Ctrl-C is among them to show that it neither closes the box nor ends the program.
  Rig rig({}, {kEnter, key('y'), key('n'), extended(F1), ctrl('C'), kEsc, key('z')});
  EXPECT_EQ(rig.program.help(40), 1);
  EXPECT_EQ(rig.op.waits.size(), 6u);
  ASSERT_EQ(rig.op.keys.size(), 1u);  // the key after Esc is left for whoever reads next
}

TEST(Help, StepsWithoutAHelpScreen) {
  // Steps asked on graphics screens draw nothing at all.
  for (std::int16_t step : {31, 62, 63, 64, 65, 66, 67, 68, 69, 690, 691, 692, 693}) {
    // No keys are listed, so a help call that waited for one would throw Halt out of the test. The
    // 0 returned is how a caller learns that nothing was there to be closed.
    Rig rig;
    EXPECT_EQ(rig.program.help(step), 0);
    for (int r = 0; r < 25; ++r) EXPECT_TRUE(Screen::of(rig.pc()).blank_row(r)) << step;
  }
  // Any other number leaves the four top rows of the box, without a number, and reads no key.
  for (std::int16_t step : {1, 12, 92, 101, 213, 250, -10}) {
    Rig rig;
    EXPECT_EQ(rig.program.help(step), 0);
    // The screen is read back from the machine after the call, as no key wait stored a copy. The
    // rows expected are 2 to 5: top line, heading, "TEST  #" with nothing after it and an empty
    // row, with no bottom line.
    ExpectedScreen want = ExpectedScreen::filled(' ', 0x07);
    want.put("\xDA" + std::string(50, '\xC4') + "\xBF", 0x2F, 2, 14)
        .put(inside(8, "QUORVANE VIDEO ADAPTER DIAGNOSTICS"), 0x2F, 3, 14)
        .put(inside(22, "TEST  #"), 0x2F, 4, 14)
        .put(inside(0, ""), 0x2F, 5, 14);
    EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), want)) << step;
    EXPECT_TRUE(rig.op.waits.empty());
  }
}

// ---- disp_body --------------------------------------------------------------------------------

// A screen of dots on 0x1E, so that what a test screen leaves alone shows.
constexpr std::uint8_t kDot = '.';
// Differs from 0x07, 0x17 and 0x70, the attributes used by the test screens, so a cell that was
// written or cleared cannot pass for one left alone, even where only its attribute changed.
constexpr std::uint8_t kDotAttr = 0x1E;

// Each cell takes two bytes of text memory, the character at the even offset and its attribute at
// the odd one after it.
void fill_dots(Pc& pc) {
  for (std::uint32_t i = 0; i < 80 * 25; ++i) {
    pc.poke_text(i * 2, kDot);
    pc.poke_text(i * 2 + 1, kDotAttr);
  }
}

// Rows of a grid: horizontal lines across columns 0 to `right` with crossings at `verticals` in
// the two line rows; vertical lines and spaces up to the last vertical in the others.
void put_grid(ExpectedScreen& e, int line1, int line2, int right, std::vector<int> verticals) {
  // The list must not be empty and its last column must be the largest, since that one sets the
  // length of the ordinary rows and the others are used as indexes into them. With {9, 64} and
  // right = 74, the two line rows reach column 74 while the other rows end at column 64, and
  // everything beyond keeps what the screen held before.
  for (int r = 0; r < 25; ++r) {
    std::string row;
    if (r == line1 || r == line2) {
      row.assign(static_cast<std::size_t>(right) + 1, '\xC4');
      for (int c : verticals) row[static_cast<std::size_t>(c)] = '\xC5';
    } else {
      row.assign(static_cast<std::size_t>(verticals.back()) + 1, ' ');
      for (int c : verticals) row[static_cast<std::size_t>(c)] = kV;
    }
    e.put(row, 0x07, r, 0);
  }
}

TEST(DispBody, TestScreensDrawTheirTextsOverWhatIsThereOrOnAClearedScreen) {
  // Two starting points tell the two kinds of screen apart: dots must survive around the text of a
  // screen that draws over what is there, while a screen that clears first must leave none.
  const auto dots = [] { return ExpectedScreen::filled(kDot, kDotAttr); };
  const auto cleared = [](std::uint8_t attr) { return ExpectedScreen::filled(' ', attr); };
  struct Case {
    std::vector<std::int16_t> steps;
    ExpectedScreen want;
  };
  std::vector<Case> cases;

  cases.push_back({{20}, dots().put("TEST  #2", 0x07, 0, 36)});
  cases.push_back(
      {{30},
       dots().put("TEST  #3", 0x07, 0, 36)
           .put("  WHITE    YELLOW       CYAN      GREEN     MAGENTA      RED        BLUE     BLK",
                0x07, 23, 0)});
  {
    ExpectedScreen e = dots();
    std::string stripes;
    // Forty pairs of a blank and a vertical line fill the 80 columns, with the lines in the odd
    // ones.
    for (int k = 0; k < 40; ++k) stripes += std::string(" ") + kV;
    // Rows 0 to 12 are normal and rows 13 to 24 reversed, so the change comes after 13 of the 25
    // rows.
    for (int r = 0; r < 25; ++r) e.put(stripes, r <= 12 ? 0x07 : 0x70, r, 0);
    // The label goes on after the stripes, because row 0 is striped as well and would cover it.
    e.put("TEST  #4", 0x07, 0, 36);
    cases.push_back({{40}, e});
  }
  cases.push_back({{50}, cleared(0x17)
                             .put("TEST  #5", 0x17, 0, 36)
                             .put("Searching for an input with no video....", 0x17, 4, 15)});
  cases.push_back({{60, 61, 62, 63, 64, 65},
                   dots().put("TEST  #6", 0x07, 0, 36).put("MODE 02", 0x07, 1, 36)});
  cases.push_back({{70}, dots().put("TEST  #7", 0x07, 0, 36)});
  {
    ExpectedScreen e = dots();
    // The grid comes first: its ordinary rows write blanks from column 0 to the last vertical, row
    // 0 included, and would wipe out a label already put in columns 36 to 43. The same order holds
    // for the grids of test 9.
    put_grid(e, 7, 22, 79, {8, 27, 48, 67});
    e.put("TEST  #7", 0x07, 0, 36);
    cases.push_back({{71}, e});
  }
  cases.push_back({{80}, dots().put("TEST  #8", 0x07, 0, 36)});
  {
    ExpectedScreen e = dots();
    put_grid(e, 9, 21, 74, {9, 64});
    e.put("TEST  #9", 0x07, 0, 36)
        .put("This message should be located in a black", 0x07, 13, 16)
        .put("rectangle surrounded by live video.   The", 0x07, 14, 16)
        .put("black  rectangle  should  exactly fit the", 0x07, 15, 16)
        .put("center block of the white grid.", 0x07, 16, 16);
    cases.push_back({{90}, e});
  }
  {
    ExpectedScreen e = cleared(0x07);
    // Unlike the grid of step 90 this one stands on a cleared screen, so the cells to the right of
    // column 69 are blanks and not dots.
    put_grid(e, 10, 23, 79, {10, 69});
    e.put("TEST  #9", 0x07, 0, 36)
        .put("This message should be located in a larger black", 0x07, 15, 16)
        .put("rectangle  surrounded  by live video.  The black", 0x07, 16, 16)
        .put("rectangle should exactly fit the center block of", 0x07, 17, 16)
        .put("the white grid.", 0x07, 18, 16);
    cases.push_back({{91}, e});
  }
  cases.push_back({{210, 211}, cleared(0x17)
                                   .put("TEST #21", 0x17, 0, 36)
                                   .put("Playing back previously digitized audio", 0x17, 2, 20)});
  // The texts are in 0x07 on a screen cleared to 0x17, so they stand out from their surroundings
  // by attribute, which the screen of step 210 does not do. The columns centre each text: the
  // longer title has 46 characters and starts in column (80 - 46) / 2 = 17, and the 62 characters
  // of the playback line start in column 9.
  const auto test22 = [&](std::string_view title, int title_col, std::string_view line,
                          int line_col) {
    return cleared(0x17)
        .put("TEST #22", 0x07, 0, 36)
        .put(title, 0x07, 2, title_col)
        .put(line, 0x07, 4, line_col);
  };
  const std::string_view digitizing = "Digitizing the audio that is now playing";
  const std::string_view playing = "Playing back the audio that was digitized in the previous step";
  cases.push_back({{220}, test22("Digitize and Play Audio", 28, digitizing, 20)});
  cases.push_back({{221}, test22("Digitize and Play Audio", 28, playing, 9)});
  cases.push_back(
      {{222}, test22("Digitize and Play Audio from OTHER audio input", 17, digitizing, 20)});
  cases.push_back(
      {{223}, test22("Digitize and Play Audio from OTHER audio input", 17, playing, 9)});
  // "Audio Loop Back" at columns 32 to 46 covers "TEST #23".
  cases.push_back({{230}, cleared(0x17).put("Audio Loop Back", 0x07, 0, 32)});
  // For these steps disp_body has to leave the whole screen as it was, neither clearing it nor
  // writing a label. Among them are steps asked on graphics screens and numbers such as 12 that
  // have no screen.
  cases.push_back({{0, 12, 31, 66, 69, 100, 200, 212, 240, 690, 693}, dots()});

  for (const Case& c : cases) {
    for (std::int16_t step : c.steps) {
      Rig rig;
      fill_dots(rig.pc());
      rig.program.disp_body(step);
      EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), c.want)) << "step " << step;
    }
  }
}

// ---- printgrph, through query on graphics screens ----------------------------------------------

// The question is drawn in the pixels of the picture's bottom text row, in colour 1, from the
// left edge; nothing of it stands anywhere else.
TEST(Printgrph, QuestionsOnGraphicsScreensStandOnTheBottomRowsOfThePicture) {
  // The mode is set by the test before the step is asked, so the pairs must fit together. A
  // picture 320 pixels wide has room for 40 characters of 8 pixels, hence the shorter wording
  // there; the question of step 63 uses all 40.
  const struct {
    std::uint8_t mode;
    std::int16_t step;
    int width, height;
    std::string_view question;
  } cases[] = {
      {0x12, 692, 640, 480, "Do you see full screen color video? (Y/N) (MODE 18)"},
      {0x11, 691, 640, 480, "Do you see full screen color video? (Y/N) (MODE 17)"},
      {0x10, 62, 640, 350, "Do you see full screen color video? (Y/N) (MODE 16)"},
      {0x0E, 693, 640, 200, "Do you see full screen color video? (Y/N) (MODE 14)"},
      {0x06, 69, 640, 200, "Do you see full screen color video? (Y/N) (MODE 06)"},
      {0x13, 66, 320, 200, "See color video? (Y/N)    (MODE 19)"},
      {0x0D, 690, 320, 200, "See color video? (Y/N)    (MODE 13)"},
      {0x04, 68, 320, 200, "See color video? (Y/N)    (MODE 05)"},
      {0x0D, 63, 320, 200, "See color video? (Y/N) (320 by 200 mode)"},
      {0x13, 31, 320, 200, "Does this display match the 1ST? (Y/N)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode 0x" << std::hex << int{c.mode} << std::dec
                                    << ", step " << c.step);
    Rig rig({}, {key('y')});
    ASSERT_NE(rig.pc()._setvideomode(c.mode), 0);
    const machine::Vga& vga = rig.pc().vga();
    ASSERT_EQ(vga.mode().width, c.width);
    ASSERT_EQ(vga.mode().height, c.height);
    // Something drawn across the top of the picture first, as a test's label would be.
    rig.pc()._setcolor(3);
    // The line lies in pixel row 2, inside the top character cell. The comparison below expects
    // colour 0 in that cell, so it passes only if asking the question has blanked the line.
    rig.pc()._moveto(0, 2);
    rig.pc()._lineto(c.width - 1, 2);

    EXPECT_EQ(rig.program.query(c.step), 0);
    EXPECT_EQ(rig.pc().bells(), 1);

    const int cell_h = vga.mode().cell_height;
    // A cell height of 16 in a picture of 480 rows gives 464, one of 8 in 200 rows gives 192. It
    // is worked out from the mode in use, so one formula serves every case.
    const int top = c.height - cell_h;  // the bottom text row's first pixel row
    int differing = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::uint8_t want = 0;
        // The character column of the pixel. Past the end of the question, and in rows above top,
        // the expected colour stays 0, so the rest of the bottom row has to be blank too.
        const std::size_t k = static_cast<std::size_t>(x / 8);
        if (y >= top && k < c.question.size()) {
          const std::uint8_t bits =
              machine::font_row(cell_h, static_cast<std::uint8_t>(c.question[k]), y - top);
          // The high bit of a font row is its leftmost pixel. For x = 10 the character is number 1
          // and x % 8 is 2, so the mask is 0x80 >> 2 = 0x20.
          want = (bits & (0x80 >> (x % 8))) ? 1 : 0;
        }
        // The blanking reaches the top of the picture in every case; further down it may not.
        const bool checked = y >= top || y < cell_h;
        // Mismatches are counted and reported once per case, since a question shifted by one pixel
        // would otherwise bring a failure for a great many pixels. The rows between the top cell
        // and the bottom one are left to the loop that follows, which only rules out colour 1
        // there.
        if (checked && vga.pixel(x, y) != want) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
    // No colour-1 pixel of the question anywhere above its row.
    for (int y = cell_h; y < top; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_NE(vga.pixel(x, y), 1) << x << "," << y;
  }
}

}  // namespace
}  // namespace korax::diag::testing
