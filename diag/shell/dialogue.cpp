// The operator dialogue: the tests cannot see their pictures or hear their sounds, so they ask.
// query puts a test step's Y/N question on the bottom row (or on a graphics screen, through the
// graphics library), help draws the green box that explains a test, disp_body draws the fixed
// text of a test's screen, and printgrph writes a question on a graphics screen. All four are
// keyed by the step number: ten times the test number plus the step's index.

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diag/korax.h"
#include "diag/shell/screen.h"

namespace korax::diag {

namespace {

using namespace screen;


// ---- Questions ------------------------------------------------------------------------------

// A question on a text screen stands at row 24, column 0; one on a graphics screen is written
// by printgrph at its row, column 0, for a picture of its width and height.
struct Question {
  // The step number is the whole key and is compared as it stands, so 690 to 693 can name further
  // picture steps of test 6 beside 60 to 69 without clashing with another test.
  std::int16_t step;
  // Picks the output routine in query: printgrph when true, printext when false.
  bool graphics;
  // Read only for graphics questions. The row counts from 0; width and height are in pixels, and
  // printgrph derives its column count and the number of blanking lines from them.
  std::int16_t row, width, height;
  std::string_view text;
};

// The row and the zero sizes are fillers here: query puts each text question at kLastRow itself
// and does not read these three fields.
constexpr Question text_q(std::int16_t step, std::string_view text) {
  return {step, false, 24, 0, 0, text};
}
// The row goes with the picture height: 30 for the 480-line pictures, 24 for the lower ones.
constexpr Question graphics_q(std::int16_t step, std::int16_t row, std::int16_t width,
                              std::int16_t height, std::string_view text) {
  return {step, true, row, width, height, text};
}

// The order is free, but a step may appear only once, since the search stops at its first match. A
// text question may have at most 72 characters: query puts F1=HELP at column 72, and the longest
// one here, step 80, fills columns 0 to 71 exactly.
constexpr std::array kQuestions = {
    text_q(10, "Do the colors on the left match the adjacent description? (Y/N)"),
    text_q(11, "Do the colors on the right match the colors on the left? (Y/N)"),
    text_q(30, "Do all the color bars match their description? (Y/N)"),
    graphics_q(31, 24, 320, 400, "Does this display match the 1ST? (Y/N)"),
    text_q(40, "Is the display correct? (Y/N)"),
    text_q(60, "Do you see full screen Black & White video? (Y/N)"),
    text_q(61, "Do you see full screen color video? (Y/N) (MODE 02)"),
    graphics_q(62, 24, 640, 350, "Do you see full screen color video? (Y/N) (MODE 16)"),
    graphics_q(63, 24, 320, 200, "See color video? (Y/N) (320 by 200 mode)"),
    graphics_q(64, 24, 320, 350, "See color video? (Y/N) (320 by 350 mode)"),
    graphics_q(65, 24, 360, 400, "See color video? (Y/N) (360 by 400 mode)"),
    graphics_q(66, 24, 320, 400, "See color video? (Y/N)    (MODE 19)"),
    graphics_q(67, 24, 360, 400, "See color video? (Y/N)    (MODE 03)"),
    graphics_q(68, 24, 320, 400, "See color video? (Y/N)    (MODE 05)"),
    graphics_q(69, 24, 640, 400, "Do you see full screen color video? (Y/N) (MODE 06)"),
    text_q(70, "Do you see 4 compressed video images? (Y/N)"),
    text_q(71, "Does each image exactly fit inside 3 sides of the grid? (Y/N)"),
    text_q(80, "Do you see full screen live video & a frozen image near the center?(Y/N)"),
    text_q(81, "Do you see full screen live video & a parrot near the center? (Y/N)"),
    text_q(90, "Does the screen match the description in the above message? (Y/N)"),
    text_q(91, "Does the screen match the description in the above message? (Y/N)"),
    text_q(210, "Did you hear Right Channel audio? (Y/N)"),
    text_q(211, "Did you hear Left Channel audio?  (Y/N)"),
    text_q(220, "Did you hear line audio? (Y/N)"),
    text_q(221, "Did you hear the same audio from the previous step? (Y/N)"),
    graphics_q(690, 24, 320, 400, "See color video? (Y/N)    (MODE 13)"),
    graphics_q(691, 30, 640, 480, "Do you see full screen color video? (Y/N) (MODE 17)"),
    graphics_q(692, 30, 640, 480, "Do you see full screen color video? (Y/N) (MODE 18)"),
    graphics_q(693, 30, 640, 480, "Do you see full screen color video? (Y/N) (MODE 14)"),
};

// Returns a pointer into the constant table, so it stays valid and the caller owns nothing. A null
// result is a normal answer for a step with no question; query then shows only the help legend and
// still waits for Y or N.
const Question* find_question(std::int16_t step) {
  for (const Question& q : kQuestions)
    if (q.step == step) return &q;
  return nullptr;
}

// ---- Help screens -----------------------------------------------------------------------------

// One line inside the box: its indent in spaces after the left edge, and its text.
struct HelpLine {
  // Kept apart from the text so that the tables stay readable; help_text turns it into real spaces
  // when the box is built.
  std::uint8_t indent;
  std::string_view text;
};
// Builds the same value as indented. The name only marks the heading in the tables; it gets no
// colour of its own, because help draws the whole box with one attribute.
constexpr HelpLine title(std::uint8_t indent, std::string_view text) { return {indent, text}; }
// Running text starts one space in from the left edge, so that it does not touch the frame.
constexpr HelpLine body(std::string_view text) { return {1, text}; }
constexpr HelpLine indented(std::uint8_t indent, std::string_view text) { return {indent, text}; }
// An empty text still becomes an entry in the list of rows, which is how a screen gets its blank
// lines.
constexpr HelpLine kEmpty{0, ""};

// Shown for step 0, which the menu asks for when F1 is pressed on the run-all item of the video
// menu.
constexpr HelpLine kHelpRunVideo[] = {
    title(14, "RUN TESTS 1 THROUGH 9"),
    kEmpty,
    indented(2, "This will run test 1 through test 9.  It will"),
    indented(2, "then stop unless loop was set on."),
};
// The double spaces are deliberate: they pad the full lines to 48 characters so that both margins
// are straight. Keep that length when a word changes, or the right margin becomes ragged.
constexpr HelpLine kHelp1[] = {
    title(14, "VGA PASS THROUGH TEST"),
    kEmpty,
    body("This  test  shows the standard VGA character and"),
    body("colors on the left hand  side  of  the  display."),
    body("On  the  right hand side are the color bars from"),
    body("the video  buffer.   The  colors  on  the  right"),
    body("should match the colors on the left. Differences"),
    body("in brightness between the left and right  colors"),
    body("may  occur because of adjustments of the bright-"),
    body("ness controls."),
};
constexpr HelpLine kHelp2[] = {
    title(12, "TEST THE VIDEO RAM"),
    kEmpty,
    body("This test will check the video memory.  The test"),
    body("returns an error code if an error occurs.    The"),
    body("display just shows that the test is running."),
};
constexpr HelpLine kHelp3[] = {
    title(13, "VERTICAL COLOR BARS TEST"),
    kEmpty,
    body("This test displays vertical color bars. Starting"),
    body("at the left hand side of the display; you should"),
    body("see  a white color bar, then a yellow color bar,"),
    body("a cyan color bar, a green color bar,  a  magenta"),
    body("color  bar,  a  red color bar, a blue color bar,"),
    body("and a black color bar."),
};
constexpr HelpLine kHelp4[] = {
    title(15, "VERTICAL STRIPE TEST"),
    kEmpty,
    body("This  test  checks  the  switching  between  VGA"),
    body("graphics  and the Video memory. Horizontal color"),
    body("bars transition from color  to  a  2  pel  white"),
    body("(gray)  band  on  the top half of the screen and"),
    body("reverse on the bottom half of the screen.  If  a"),
    body("black  stripe equal to or greater than the 2 pel"),
    body("band appears, then an error has occurred."),
};
constexpr HelpLine kHelp5[] = {
    title(12, "CHECK BLACK LEVEL SAMPLING"),
    kEmpty,
    body("This  test  changes  to a  video input line that"),
    body("does not have any video.  Then will load a value"),
    body("into the video memory and  turn  video  sampling"),
    body("on.   The  video RAM is then checked that a near"),
    body("black level color has been stored."),
};
constexpr HelpLine kHelp6[] = {
    title(18, "SHOW VIDEO"),
    kEmpty,
    body("This test shows full screen video in black and"),
    body("white, then will show the video in color."),
};
constexpr HelpLine kHelp7[] = {
    title(17, "WINDOW VIDEO"),
    kEmpty,
    body("This  test will show four small video boxes on a"),
    body("blue background.  The boxes will be shown across"),
    body("the display one at a time. There should  be  two"),
    body("near  the  top  of  the display and two near the"),
    body("middle of the display."),
};
constexpr HelpLine kHelp8[] = {
    title(17, "INPUT PROTECT"),
    kEmpty,
    body("This  test  will  display a small video box near"),
    body("center of the display.  This will  be  protected"),
    body("from  being  overwritten  when full screen video"),
    body("is displayed next."),
};
constexpr HelpLine kHelp9[] = {
    title(14, "TEST GRAPHICS PROTECT"),
    kEmpty,
    body("This  test  will show a full screen video with a"),
    body("black box showing in  approximately  the  center"),
    body("of  the  display.  This forces VGA graphics (the"),
    body("black box) to be shown even if it is the overlay"),
    body("color."),
};
constexpr HelpLine kHelp10[] = {
    title(17, "VIDEO CONTROLS"),
    kEmpty,
    body("The top three arrows control the color bar shown"),
    body("on the line beneath the third arrow."),
    kEmpty,
    body("The next three arrows control the video display"),
    body("shown in the bottom half of the display."),
};
constexpr HelpLine kHelpRunAudio[] = {
    title(13, "RUN TESTS 20 THROUGH 23"),
    kEmpty,
    indented(2, "This will run test 20 through test 23.  It will"),
    indented(2, "then stop unless loop was set on."),
};
constexpr HelpLine kHelp21[] = {
    title(8, "PLAYBACK & RECORD DIGITIZED AUDIO"),
    kEmpty,
    body("This  test  will  playback a previously recorded"),
    body("digitized audio.  (Keystone Cops)."),
};
constexpr HelpLine kHelp22[] = {  // the one screen without a title line
    body("This  test  will  record  the audio from a audio"),
    body("source and then play it back."),
    kEmpty,
    body("An Audio source on the audio inputs 1L-1R or 2L-"),
    body("2R is necessary to  (digitize) then playback."),
};
constexpr HelpLine kHelp23[] = {
    title(17, "AUDIO LOOP BACK"),
    kEmpty,
    body("This test creates a digitized sine wave of 1 kHz"),
    body("52Hz, and 3 kHz.   These signals are looped back"),
    body("and read.  The looped backed signals are checked"),
    body("for  proper  gain.   A low level 1 kHz signal is"),
    body("also looped back and checked  for  proper  gain."),
    body("A zero signal is then looped to check for noise."),
};
constexpr HelpLine kHelp24[] = {
    title(18, "AUDIO CONTROLS"),
    kEmpty,
    body("Here  you  can  set  the volume, bass and treble"),
    body("controls.  You can also select the audio source."),
};

// Steps first to last share one help screen, which shows `number` after "TEST  #".
struct HelpScreen {
  // Both ends are included, so {10, 11} serves steps 10 and 11. The ranges must not overlap, since
  // help keeps the last match it finds.
  std::int16_t first, last;
  // Text rather than a number because it is printed as it stands; audio entries show 20 to 24,
  // while their steps run from 200 to 240.
  std::string_view number;
  std::span<const HelpLine> lines;
};

// The menu computes its steps as 10 times the item for video (0 to 100) and 200 plus 10 times the
// item for audio (200 to 240), so each of those values needs an entry. The wider ranges serve F1
// pressed at a later question of the same test, such as 71.
constexpr HelpScreen kHelpScreens[] = {
    {0, 0, "0", kHelpRunVideo},    {10, 11, "1", kHelp1},       {20, 20, "2", kHelp2},
    {30, 30, "3", kHelp3},         {40, 40, "4", kHelp4},       {50, 50, "5", kHelp5},
    {60, 61, "6", kHelp6},         {70, 71, "7", kHelp7},       {80, 81, "8", kHelp8},
    {90, 91, "9", kHelp9},         {100, 100, "10", kHelp10},   {200, 200, "20", kHelpRunAudio},
    {210, 212, "21", kHelp21},     {220, 221, "22", kHelp22},   {230, 230, "23", kHelp23},
    {240, 240, "24", kHelp24},
};

// Steps whose questions are asked on graphics screens, where a text box cannot be seen: F1 there
// draws nothing. Decided: 64 to 68 join the list (66 and 68 are asked on graphics screens too, and
// 64, 65, 67 would be), rather than leave four box rows in the text memory behind the picture.
constexpr std::int16_t kNoHelp[] = {31, 62, 63, 64, 65, 66, 67, 68, 69, 690, 691, 692, 693};

// A help row's text after its indent.
std::string help_text(std::uint8_t blanks, std::string_view text) {
  // The round brackets matter: with braces the two arguments would be taken as a list of
  // characters, not as a count and a fill character.
  return std::string(blanks, ' ') + std::string(text);
}

// ---- Test screens -------------------------------------------------------------------------------

constexpr std::string_view kColourNames[16] = {
    "______Black______", "______Blue_______", "______Green______", "______Cyan_______",
    "_______Red_______", "_____Magenta_____", "______Brown______", "______White______",
    "____Dark Gray____", "___Light Blue____", "___Light Green___", "___Light Cyan____",
    "____Light Red____", "__Light Magenta__", "_____Yellow______", "Intensified White",
};

// A grid of single lines over rows 0 to 24: `lines` rows hold a horizontal line over columns 0
// to `right` with crossings at `verticals`; every other row holds the vertical lines and spaces
// from column 0 to the last vertical.
template <std::size_t N>
std::array<std::string, 25> grid(const std::array<std::int16_t, 2>& lines, std::int16_t right,
                                 const std::array<std::int16_t, N>& verticals) {
  std::array<std::string, 25> rows;
  for (std::int16_t r = 0; r < 25; ++r) {
    // Expects both lines within rows 0 to 24, and the verticals in ascending order with the last
    // one no greater than `right`, because the crossings are written by index with no range check.
    if (r == lines[0] || r == lines[1]) {
      rows[r].assign(static_cast<std::size_t>(right) + 1, kHorizontal);
      for (std::int16_t c : verticals) rows[r][c] = kCross;
    } else {
      // Only as long as the last vertical needs: with verticals ending at 67 the row has 68
      // characters, and columns 68 to 79 of the screen are not written.
      rows[r].assign(static_cast<std::size_t>(verticals[N - 1]) + 1, ' ');
      for (std::int16_t c : verticals) rows[r][c] = kVertical;
    }
  }
  return rows;
}

// Writes all 25 rows from column 0, spaces included, so anything already standing under the grid
// is lost. Titles and texts must therefore be drawn afterwards.
void draw_rows(Korax& k, const std::array<std::string, 25>& rows) {
  for (std::int16_t i = 0; i < 25; ++i) k.printext(rows[i], kTest, i, 0);
}

// A test screen's fixed text, keyed by the step number like the questions. Each body is drawn in
// one order: the screen cleared (for the bodies that clear it), a grid or the stripes, the
// title, the texts, and last test 1's colour samples with their names.
struct BodyText {
  std::string_view text;
  std::uint8_t attr;
  std::int16_t row, col;
};
// Names the part of a screen that cannot be given as plain text entries; disp_body has one case
// for each value.
enum class Drawing { None, ColourSamples, Stripes, WindowGrid, ProtectGrid, ExpandedGrid };
struct Body {
  std::int16_t first, last;
  // The attribute to clear the screen with. Without a value the body is drawn over what is already
  // there, which differs from clearing with attribute 0.
  std::optional<std::uint8_t> clear;
  Drawing drawing;
  // Step 10's body has 0 because its first text line already carries the test number and name.
  std::int16_t title;  // the test's number after "TEST  #", or 0 for none
  std::uint8_t title_attr;
  // Refers to the constant arrays above, which live as long as the program. An empty span means
  // that the body has no texts.
  std::span<const BodyText> texts;
};

// These lines end at row 6 because the colour samples of the same body start at row 7.
constexpr BodyText kBody1[] = {
    {"TEST #1 VGA Pass Through Test", kTest, 0, 25},
    {"This line is at normal intensity.", kTest, 1, 0},
    {"This line is intensified.", kBright, 2, 0},
    {"This line is in reversed video.", kReverse, 3, 0},
    {"The line below is blinking", kTest, 5, 0},
    {"This line is blinking.", kBlinking, 6, 0},
};
constexpr BodyText kBody3[] = {
    {"  WHITE    YELLOW       CYAN      GREEN     MAGENTA      RED        BLUE     BLK", kTest,
     23, 0},
};
constexpr BodyText kBody5[] = {
    {"Searching for an input with no video....", kNormal, tst5::kSearchRow, tst5::kSearchCol},
};
constexpr BodyText kBody6[] = {{"MODE 02", kTest, tst6::kModeRow, title::kCol}};
// Rows 13 to 16 from column 16 lie inside the centre block of the ProtectGrid drawing, whose
// borders are rows 9 and 21 and columns 9 and 64. Move the text and the grid together.
constexpr BodyText kBody90[] = {
    {"This message should be located in a black", kTest, 13, 16},
    {"rectangle surrounded by live video.   The", kTest, 14, 16},
    {"black  rectangle  should  exactly fit the", kTest, 15, 16},
    {"center block of the white grid.", kTest, 16, 16},
};
// The larger block runs from row 10 to row 23 and from column 10 to column 69, so these lines sit
// two rows lower than those of step 90.
constexpr BodyText kBody91[] = {
    {"This message should be located in a larger black", kTest, 15, 16},
    {"rectangle  surrounded  by live video.  The black", kTest, 16, 16},
    {"rectangle should exactly fit the center block of", kTest, 17, 16},
    {"the white grid.", kTest, 18, 16},
};
constexpr BodyText kBody21[] = {{"Playing back previously digitized audio", kNormal, 2, 20}};
// Test 22: only the background is blue; the texts keep the test screens' light grey on black.
constexpr BodyText kDigitize = {"Digitize and Play Audio", kTest, 2, 28};
constexpr BodyText kDigitizeOther = {"Digitize and Play Audio from OTHER audio input", kTest, 2, 17};
constexpr BodyText kDigitizing = {"Digitizing the audio that is now playing", kTest, 4, 20};
constexpr BodyText kPlayingBack = {"Playing back the audio that was digitized in the previous step",
                                   kTest, 4, 9};
// Steps 220 to 223 pair two headings with two status lines: digitizing on the even steps, playing
// back on the odd ones, with the OTHER input heading from 222 on.
constexpr BodyText kBody220[] = {kDigitize, kDigitizing};
constexpr BodyText kBody221[] = {kDigitize, kPlayingBack};
constexpr BodyText kBody222[] = {kDigitizeOther, kDigitizing};
constexpr BodyText kBody223[] = {kDigitizeOther, kPlayingBack};
constexpr BodyText kBody23[] = {{"Audio Loop Back", kTest, 0, 32}};  // covers the title

// As with the help screens, ranges include both ends and must not overlap, since the last match
// wins. Steps 60 to 65 share one body, while 70 and 71 are separate because only 71 has the grid.
constexpr Body kBodies[] = {
    {10, 11, std::nullopt, Drawing::ColourSamples, 0, kTest, kBody1},
    {20, 20, std::nullopt, Drawing::None, 2, kTest, {}},
    {30, 30, std::nullopt, Drawing::None, 3, kTest, kBody3},
    {40, 40, std::nullopt, Drawing::Stripes, 4, kTest, {}},
    {50, 50, kNormal, Drawing::None, 5, kNormal, kBody5},
    {60, 65, std::nullopt, Drawing::None, 6, kTest, kBody6},
    {70, 70, std::nullopt, Drawing::None, 7, kTest, {}},
    {71, 71, std::nullopt, Drawing::WindowGrid, 7, kTest, {}},
    {80, 80, std::nullopt, Drawing::None, 8, kTest, {}},
    {90, 90, std::nullopt, Drawing::ProtectGrid, 9, kTest, kBody90},
    {91, 91, kTest, Drawing::ExpandedGrid, 9, kTest, kBody91},
    {210, 211, kNormal, Drawing::None, 21, kNormal, kBody21},
    {220, 220, kNormal, Drawing::None, 22, kTest, kBody220},
    {221, 221, kNormal, Drawing::None, 22, kTest, kBody221},
    {222, 222, kNormal, Drawing::None, 22, kTest, kBody222},
    {223, 223, kNormal, Drawing::None, 22, kTest, kBody223},
    {230, 230, kNormal, Drawing::None, 23, kTest, kBody23},
};

}  // namespace

// Returns 0 for Y and 1 for N, so a test can pass the answer on as its own result: the standard
// sequence takes any nonzero value as a failure. Only these two keys end the loop; any other key
// brings the question up again.
std::int16_t Korax::query(std::int16_t test) {
  // Nonzero for the pass that follows a closed help box, so that the repeated question does not
  // beep a second time.
  std::int16_t nobeep = 0;
  const Question* question = find_question(test);
  for (;;) {
    // Has to come before the question: the 72 spaces wipe the old bottom line and put F1=HELP at
    // columns 72 to 78. Written afterwards, they would erase a text question.
    printext(std::string(72, ' ') + "F1=HELP", kLegend, kLastRow, 0);
    if (question != nullptr) {
      if (question->graphics)
        printgrph(question->text, question->row, 0, question->width, question->height);
      else
        printext(question->text, kLegend, kLastRow, 0);
    }
    // Sounds once the question is up, so the beep calls the operator to something that can already
    // be read.
    if (nobeep == 0) beep(1);

    std::uint8_t acode = 0;
    std::uint8_t scode = 0;
    getkey(acode, scode);
    // Lets y and n count as Y and N. An extended key arrives with acode 0, which toupper leaves at
    // 0 for the F1 check below.
    acode = static_cast<std::uint8_t>(std::toupper(acode));
    if (acode == 'N') return 1;
    if (acode == 0 && scode == key::F1) {
      // A result of 0 means that no box was shown and closed. nobeep then keeps its value and
      // nothing is redrawn.
      if (help(test) == 1) {
        // The help box has covered part of the test screen, so it is rebuilt here when advanced is
        // 0. The clear is needed because some bodies, such as that of step 10, do not clear the
        // screen themselves.
        if (advanced == 0) {
          clear(kTest);
          disp_body(test);
        }
        nobeep = 1;
      }
    } else {
      // A wrong key turns the beep back on, so the repeated question sounds again even if help was
      // read before. Y also passes here, harmlessly, since the next check returns.
      nobeep = 0;
    }
    if (acode == 'Y') return 0;
  }
}

std::int16_t Korax::help(std::int16_t test) {
  for (std::int16_t step : kNoHelp)
    if (step == test) return 0;

  // The box's top: its edge, the heading, "TEST  #" and an empty row, drawn before the step is
  // looked up; a step without a help screen leaves them on the screen, unclosed.
  const Box& box = helpbox::kBox;
  std::int16_t r = box.top;
  printext(box.top_edge(), kHelp, r++, box.col);
  for (const std::string& text : {help_text(8, "QUORVANE VIDEO ADAPTER DIAGNOSTICS"),
                                  help_text(22, "TEST  #"), std::string()})
    printext(box.row(text), kHelp, r++, box.col);

  const HelpScreen* shown = nullptr;
  for (const HelpScreen& s : kHelpScreens)
    if (test >= s.first && test <= s.last) shown = &s;
  if (shown == nullptr) return 0;

  // The test number after "TEST  #", then the screen's lines and the box's closing rows.
  printext(shown->number, kHelp, helpbox::kNumberRow, helpbox::kNumberCol);
  for (const HelpLine& line : shown->lines)
    printext(box.row(help_text(line.indent, line.text)), kHelp, r++, box.col);
  for (const std::string& text :
       {std::string(), help_text(10, "PRESS THE ESC KEY TO CONTINUE."), std::string()})
    printext(box.row(text), kHelp, r++, box.col);
  printext(box.bottom_edge(), kHelp, r, box.col);

  while (read_key_no_echo() != key::Esc) {
  }
  return 1;
}

void Korax::disp_body(std::int16_t test) {
  const Body* body = nullptr;
  for (const Body& b : kBodies)
    if (test >= b.first && test <= b.last) body = &b;
  if (body == nullptr) return;

  if (body->clear) clear(*body->clear);
  switch (body->drawing) {
    case Drawing::None:
    case Drawing::ColourSamples:  // after the texts
      break;
    case Drawing::Stripes: {
      std::string stripes;
      for (int k = 0; k < 40; ++k) {
        stripes += ' ';
        stripes += kVertical;
      }
      for (std::int16_t i = 0; i < 25; ++i) printext(stripes, i <= 12 ? kTest : kDarkOnGrey, i, 0);
      break;
    }
    case Drawing::WindowGrid:
      draw_rows(*this, grid<4>({7, 22}, 79, {8, 27, 48, 67}));
      break;
    case Drawing::ProtectGrid:
      draw_rows(*this, grid<2>({9, 21}, 74, {9, 64}));
      break;
    case Drawing::ExpandedGrid:
      draw_rows(*this, grid<2>({10, 23}, 79, {10, 69}));
      break;
  }
  if (body->title != 0) title(body->title, body->title_attr);
  for (const BodyText& t : body->texts) printext(t.text, t.attr, t.row, t.col);

  if (body->drawing == Drawing::ColourSamples) {
    // Rows 7 to 22: the sixteen samples, colour i on black, then their names beside them.
    const std::string sample(25, kLowerHalfBlock);
    for (std::int16_t i = 0; i < 16; ++i)
      printext(sample, static_cast<std::uint8_t>(i), static_cast<std::int16_t>(7 + i), 0);
    for (std::int16_t i = 0; i < 16; ++i)
      printext(kColourNames[i], kTest, static_cast<std::int16_t>(7 + i), 27);
  }
}

// r and c are the text row and column counted from 0; tr and tc are the picture's width and height
// in pixels, in the order in which query passes them.
void Korax::printgrph(std::string_view str1, std::int16_t r, std::int16_t c, std::int16_t tr,
                      std::int16_t tc) {
  // The library counts text rows and columns from 1.
  ++r;
  ++c;
  // Widths of 320 and 360 give 40 columns, 640 gives 80.
  const std::int16_t cols = tr > 360 ? 80 : 40;
  // Whole lines only, since the division drops the remainder: a height of 400 gives 25, 350 gives
  // 21 and 200 gives 12.
  const std::int16_t blank_lines = static_cast<std::int16_t>(tc / 16);

  // The window starts at 1, 1, so positions inside it equal screen positions, and it ends at the
  // question's row: row 24 has become 25 by now. Row 30 becomes 31, which relies on the limit
  // noted at the end of this line.
  pc_._settextwindow(1, 1, r, cols);  // the library keeps the window on the screen

  // Blank the upper part of the window: each output continues where the last one ended.
  const std::string line(static_cast<std::size_t>(cols - 1), ' ');
  pc_._settextposition(1, 1);
  for (std::int16_t i = 0; i < blank_lines; ++i) pc_._outtext(line);

  // The blanking has moved the output position, so it must be set again before the question is
  // written.
  pc_._settextposition(r, c);
  // The colour applies to output that follows it, so it has to be set before the question goes
  // out.
  pc_._settextcolor(1);
  pc_._outtext(str1);
}

}  // namespace korax::diag
