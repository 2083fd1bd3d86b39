#pragma once
// Every place on the diagnostics' screens the operator knows, in dots of the monitor picture:
// where each test's screen has what its question points to (the colour list, the bars and their
// names, the bands, the grid, the live video and its frozen window), and where the test menu's
// rows are. The rules and the hands look there and nowhere else; a screen that moves a thing
// moves it here.
//
// The text screens are 80 × 25 cells of 9 × 16 dots (720 × 400); text row r is dots 16r to
// 16r + 15.

namespace korax::op::screen {

// ---- The text screen ---------------------------------------------------------------------------
inline constexpr int kWidth = 720, kHeight = 400;  // in dots
inline constexpr int kColumns = 80;                // text columns
inline constexpr int kCellWidth = 9, kCellHeight = 16;
// The first dot row of text row `row`.
constexpr int row_top(int row) { return row * kCellHeight; }

// ---- Test 1: the colour list -------------------------------------------------------------------
namespace colour_list {
// The sixteen sample lines, one a row from row 7, each on the lower half of its cells (dots 10 to
// 14 of the row), the name of its colour beside it.
inline constexpr int kFirstRow = 7, kRows = 16;
inline constexpr int kLowerHalfTop = 10, kLowerHalfBottom = 15;
inline constexpr int kSampleLeft = 4, kSampleRight = 220;  // the samples' dots [left, right)
// The name: in the middle of 17 columns from column 27, padded with underscores.
inline constexpr int kNameColumn = 27, kNameWidth = 17;
// The bands on the right, beside rows 8 to 22 (the first row has none).
inline constexpr int kBandLeft = 430, kBandRight = 630;
inline constexpr int kFirstBand = 1;  // the row k of the list (7 + k) where bands begin
}  // namespace colour_list

// ---- Test 3: the colour bars -------------------------------------------------------------------
namespace colour_bars {
inline constexpr int kNamesRow = 23;                // the bars' names
inline constexpr int kBarTop = 150, kBarBottom = 250;  // where a bar above its name is sampled
inline constexpr int kBarHalfWidth = 4;             // dots each side of the name's centre
inline constexpr int kMiddleHalfHeight = 20;        // the band along the picture's middle
}  // namespace colour_bars

// ---- Test 4: the vertical stripes --------------------------------------------------------------
namespace stripes {
inline constexpr int kBandsTop = 16, kBandsBottom = 208;  // the colour bands' dot rows
}  // namespace stripes

// ---- The grid (tests 7 and 9) and the live video under it (tests 8 and 9) --------------------
namespace live {
// Rows 1 to 23: the video between the title row and the question's.
inline constexpr int kTop = 16, kBottom = 384;
inline constexpr int kGridBottom = 384;  // the grid's lines are looked for above this row
// Left and right of test 9's grid, the video is compared down to this row.
inline constexpr int kSidesBottom = 368;
// The middle a frozen image or a still patch stands near.
inline constexpr int kCentreX = 360, kCentreY = 192;
inline constexpr int kNearX = 120, kNearY = 90;
}  // namespace live

// ---- Test 7: the four compressed images --------------------------------------------------------
namespace images {
inline constexpr int kTop = 16, kMiddle = 200, kBottom = 384;  // the quarters' dot rows
inline constexpr int kQuarterWidth = 360;
inline constexpr int kBackgroundX = 2, kBackgroundY = 200;  // a dot of the background
inline constexpr int kWidth = 180, kHeight = 120;            // an image's size on a healthy card
}  // namespace images

// ---- Test 8: the frozen window -----------------------------------------------------------------
namespace frozen {
// The frozen image's corner, within kReach dots (looked at in steps of kStep), and its size; it
// shows the live picture a pixel in four, compared over kCompareWidth × kCompareHeight dots.
inline constexpr int kLeft = 185, kTop = 118;
inline constexpr int kReach = 12, kStep = 6;
inline constexpr int kWidth = 180, kHeight = 120;
inline constexpr int kCompareWidth = 176, kCompareHeight = 112;
// How far from the still patch's corner the parrot is looked for.
inline constexpr int kParrotReach = 12;
}  // namespace frozen

// ---- The test menu -----------------------------------------------------------------------------
namespace menu {
inline constexpr int kFirstRow = 8, kEndRow = 21;       // its items' rows [first, end)
inline constexpr int kGroundFrom = 50, kGroundTo = 60;  // the columns whose ground is compared
}  // namespace menu

}  // namespace korax::op::screen
