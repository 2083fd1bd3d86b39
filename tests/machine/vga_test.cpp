// The VGA model and the graphics library, through the PC's interface: the modes and their
// geometry, text in windows, lines, the font, and the dialogue's question on a graphics screen
// read back from the pixels.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "machine/pc.h"
#include "machine/vga.h"

namespace korax::machine {
namespace {

// The character whose glyph the pixels of a text cell show (ink is any colour but 0), or '?'.
char read_cell(const Vga& vga, int row, int col) {
  const int h = vga.mode().cell_height;
  for (int ch = 0x20; ch <= 0x7E; ++ch) {
    bool same = true;
    for (int y = 0; y < h && same; ++y) {
      std::uint8_t bits = 0;
      for (int x = 0; x < 8; ++x)
        if (vga.pixel(col * 8 + x, row * h + y) != 0) bits |= static_cast<std::uint8_t>(0x80 >> x);
      same = bits == font_row(h, static_cast<std::uint8_t>(ch), y);
    }
    if (same) return static_cast<char>(ch);
  }
  return '?';
}

// A row of the graphics mode's text grid, read from the pixels; row counts from 0.
std::string read_row(const Vga& vga, int row, int first_col = 0, int cols = -1) {
  if (cols < 0) cols = vga.mode().cols - first_col;
  std::string s;
  for (int c = first_col; c < first_col + cols; ++c) s += read_cell(vga, row, c);
  return s;
}

TEST(VgaModes, EachModeHasItsKindSizeColoursAndTextGrid) {
  const struct {
    int mode, scan_lines;
    bool graphics;
    int width, height, colours, cols, rows;
  } cases[] = {
      {0x00, 400, false, 360, 400, 16, 40, 25}, {0x01, 350, false, 320, 350, 16, 40, 25},
      {0x01, 200, false, 320, 200, 16, 40, 25}, {0x02, 400, false, 720, 400, 16, 80, 25},
      {0x03, 350, false, 640, 350, 16, 80, 25}, {0x03, 200, false, 640, 200, 16, 80, 25},
      {0x04, 400, true, 320, 200, 4, 40, 25},   {0x06, 400, true, 640, 200, 2, 80, 25},
      {0x0D, 400, true, 320, 200, 16, 40, 25},  {0x0E, 400, true, 640, 200, 16, 80, 25},
      {0x10, 400, true, 640, 350, 16, 80, 25},  {0x11, 400, true, 640, 480, 2, 80, 30},
      {0x12, 400, true, 640, 480, 16, 80, 30},  {0x13, 400, true, 320, 200, 256, 40, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Pc pc;
    pc.bios_select_scan_lines(c.scan_lines == 200 ? 0 : c.scan_lines == 350 ? 1 : 2);
    EXPECT_EQ(pc._setvideomode(static_cast<std::int16_t>(c.mode)), c.rows);
    const Vga& vga = pc.vga();
    EXPECT_EQ(pc.video_mode(), c.mode);
    EXPECT_EQ(vga.graphics(), c.graphics);
    EXPECT_EQ(vga.mode().width, c.width);
    EXPECT_EQ(vga.mode().height, c.height);
    EXPECT_EQ(vga.mode().colours, c.colours);
    EXPECT_EQ(vga.mode().cols, c.cols);
    EXPECT_EQ(vga.mode().rows, c.rows);
    const VgaPicture picture = vga.picture();
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.index.size(), static_cast<std::size_t>(c.width * c.height));
    EXPECT_EQ(vga.pixels().size(), c.graphics ? picture.index.size() : 0u);
    if (!c.graphics) {
      EXPECT_EQ(pc.text_cols(), c.cols);
    }
  }
}

TEST(VgaModes, PalettesAreTheVgaDefaults) {
  Pc pc;
  auto palette = [&](int mode) {
    pc._setvideomode(static_cast<std::int16_t>(mode));
    return pc.vga().palette();
  };
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  EXPECT_EQ(palette(0x04)[1], (Rgb{0x55, 0xFF, 0xFF}));  // light cyan
  EXPECT_EQ(palette(0x04)[2], (Rgb{0xFF, 0x55, 0xFF}));  // light magenta
  EXPECT_EQ(palette(0x04)[3], white);
  EXPECT_EQ(palette(0x11)[1], white);
  EXPECT_EQ(palette(0x06)[1], white);
  const auto ega = palette(0x12);
  EXPECT_EQ(ega[1], (Rgb{0, 0, 0xAA}));
  EXPECT_EQ(ega[6], (Rgb{0xAA, 0x55, 0}));  // brown, not dark yellow
  EXPECT_EQ(ega[8], (Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(ega[15], white);
  const auto dac = palette(0x13);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dac[i], ega[i]) << i;
  EXPECT_EQ(dac[16], black);
  EXPECT_EQ(dac[31], white);
  EXPECT_EQ(dac[32], (Rgb{0, 0, 255}));       // the first ring starts at blue,
  EXPECT_EQ(dac[36], (Rgb{255, 0, 255}));     // runs through magenta,
  EXPECT_EQ(dac[40], (Rgb{255, 0, 0}));       // red,
  EXPECT_EQ(dac[44], (Rgb{255, 255, 0}));     // yellow,
  EXPECT_EQ(dac[48], (Rgb{0, 255, 0}));       // green
  EXPECT_EQ(dac[52], (Rgb{0, 255, 255}));     // and cyan
  EXPECT_EQ(dac[104], (Rgb{0, 0, 0x71}));     // the first ring of medium intensity
  EXPECT_EQ(dac[247], (Rgb{0x2C, 0x30, 0x41}));  // and the last of the low one
  for (int i = 248; i < 256; ++i) EXPECT_EQ(dac[i], black) << i;
}

TEST(VgaModes, AModeTheVgaLacksChangesNothing) {
  Pc pc;
  pc._setvideomode(0x12);
  pc._setcolor(4);
  pc._lineto(10, 0);
  const auto hash = pc.vga().pixel_hash();
  for (int mode : {0x05, 0x0F, 0x14, 0x7F, -1, 0x92}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(pc._setvideomode(static_cast<std::int16_t>(mode)), 0);
    EXPECT_EQ(pc.video_mode(), 0x12);
    EXPECT_EQ(pc.vga().pixel_hash(), hash);
  }
  pc.bios_set_mode(0x05);
  EXPECT_EQ(pc.video_mode(), 0x12);
  EXPECT_EQ(pc.vga().pixel(10, 0), 4);
  // The keep-memory bit keeps the pixels; a plain mode set clears them.
  pc.bios_set_mode(0x92);
  EXPECT_EQ(pc.vga().pixel(10, 0), 4);
  pc.bios_set_mode(0x12);
  EXPECT_EQ(pc.vga().pixel(10, 0), 0);
}

TEST(VgaModes, FortyColumnTextModesUseFortyCellsARow) {
  Pc pc;
  pc.bios_set_mode(1);
  // A store at offset (1 × 40 + 3) × 2 is row 1, column 3 of a 40-column screen.
  pc.poke_text((1 * 40 + 3) * 2, 'Q');
  pc.poke_text((1 * 40 + 3) * 2 + 1, 0x1E);
  EXPECT_EQ(pc.char_at(1, 3), 'Q');
  EXPECT_EQ(pc.attr_at(1, 3), 0x1E);
  EXPECT_EQ(pc.row_text(1).size(), 40u);
  // Console output wraps at column 40.
  pc.stdout_write(std::string(41, 'x'));
  EXPECT_EQ(pc.cursor_row(), 1);
  EXPECT_EQ(pc.cursor_col(), 1);
  // The picture draws the cell in its attribute's colours.
  const VgaPicture picture = pc.vga().picture();
  const int cw = 9, ch = 16;
  std::set<int> colours;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) colours.insert(picture.at(3 * cw + x, 1 * ch + y));
  EXPECT_EQ(colours, (std::set<int>{0x1, 0xE}));
  pc.bios_set_mode(3);
  EXPECT_EQ(pc.text_cols(), 80);
}

TEST(VgaText, TextPicturesUseTheFontOfTheScanLinesAndLineGraphicsFillTheNinthColumn) {
  Pc pc;
  pc.bios_set_mode(3);
  auto put = [&](int row, int col, std::uint8_t ch, std::uint8_t attr) {
    pc.poke_text(static_cast<std::uint32_t>((row * 80 + col) * 2), ch);
    pc.poke_text(static_cast<std::uint32_t>((row * 80 + col) * 2 + 1), attr);
  };
  put(0, 0, 0xC4, 0x1F);  // ─ white on blue
  put(0, 1, 0xDB, 0x9C);  // █ light red, blinking, on blue
  put(0, 2, 'A', 0x70);
  put(0, 3, 0xB3, 0x07);  // │: not a line-graphics code for the ninth column
  const VgaPicture p = pc.vga().picture();
  EXPECT_EQ(p.at(8, 8), 0xF);  // the ninth column carries the line on
  EXPECT_EQ(p.at(9 + 8, 0), 0xC);
  EXPECT_EQ(p.at(9 + 8, 15), 0xC);
  EXPECT_EQ(p.at(3 * 9 + 8, 8), 0x0);
  EXPECT_EQ(p.at(3 * 9 + 3, 0), 0x7);  // and │ runs from the top row
  EXPECT_EQ(p.at(3 * 9 + 3, 15), 0x7);  // to the bottom row
  // 'A' drawn from the font's rows, in black on light grey.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(p.at(18 + x, y), (font_row(16, 'A', y) & (0x80 >> x)) ? 0x0 : 0x7) << x << "," << y;
}

TEST(VgaFont, PrintableGlyphsDifferAndHaveInkAtEveryHeight) {
  for (int h : {8, 14, 16}) {
    SCOPED_TRACE(h);
    std::set<std::string> glyphs;
    for (int ch = 0x21; ch <= 0x7E; ++ch) {
      std::string g;
      for (int y = 0; y < h; ++y) g += static_cast<char>(font_row(h, static_cast<std::uint8_t>(ch), y));
      EXPECT_NE(g, std::string(static_cast<std::size_t>(h), '\0')) << ch;
      glyphs.insert(g);
    }
    EXPECT_EQ(glyphs.size(), 94u);
    for (int y = 0; y < h; ++y) EXPECT_EQ(font_row(h, ' ', y), 0);
  }
}

TEST(VgaFont, LineDrawingCharactersReachTheEdgesTheirArmsGoTo) {
  // Arms of 0xB3 … 0xDA: up, down, left, right (0 none).
  const char* arms[] = {"1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200", "0220",
                        "2020", "2010", "1020", "0110", "1001", "1011", "0111", "1101", "0011",
                        "1111", "1102", "2201", "2002", "0202", "2022", "0222", "2202", "0022",
                        "2222", "1022", "2011", "0122", "0211", "2001", "1002", "0102", "0201",
                        "2211", "1122", "1010", "0101"};
  for (int h : {8, 14, 16}) {
    for (int ch = 0xB3; ch <= 0xDA; ++ch) {
      SCOPED_TRACE(testing::Message() << "height " << h << " char " << std::hex << ch);
      const char* a = arms[ch - 0xB3];
      auto row = [&](int y) { return font_row(h, static_cast<std::uint8_t>(ch), y); };
      auto column_lines = [&](int x) {
        int n = 0;
        for (int y = 0; y < h; ++y) n += (row(y) >> (7 - x)) & 1;
        return n;
      };
      // An arm's lines reach its edge: one line of two pixels, or a double of two single ones.
      EXPECT_EQ(row(0), a[0] == '0' ? 0 : a[0] == '1' ? 0x18 : 0x24);
      EXPECT_EQ(row(h - 1), a[1] == '0' ? 0 : a[1] == '1' ? 0x18 : 0x24);
      EXPECT_EQ(column_lines(0), a[2] == '0' ? 0 : 2);
      EXPECT_EQ(column_lines(7), a[3] == '0' ? 0 : 2);
    }
  }
}

TEST(VgaText, OutputWrapsInsideTheWindowAndScrollsItOnlyWhenMoreComes) {
  Pc pc;
  pc._setvideomode(0x12);
  pc._settextcolor(14);
  pc._settextwindow(5, 10, 3, 14);  // given bottom first: rows 3 to 5, columns 10 to 14
  pc._outtext("ABCDEFGHIJKLMNO");   // exactly fills it
  const Vga& vga = pc.vga();
  EXPECT_EQ(read_row(vga, 2, 9, 5), "ABCDE");
  EXPECT_EQ(read_row(vga, 3, 9, 5), "FGHIJ");
  EXPECT_EQ(read_row(vga, 4, 9, 5), "KLMNO");
  pc._outtext("PQ");
  EXPECT_EQ(read_row(vga, 2, 9, 5), "FGHIJ");
  EXPECT_EQ(read_row(vga, 3, 9, 5), "KLMNO");
  EXPECT_EQ(read_row(vga, 4, 9, 5), "PQ   ");
  // Nothing outside the window is touched, and the text is in the text colour.
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 9 * 8 && x < 14 * 8 && y >= 2 * 16 && y < 5 * 16;
      const std::uint8_t p = vga.pixel(x, y);
      if (!inside) ASSERT_EQ(p, 0) << x << "," << y;
      else ASSERT_TRUE(p == 0 || p == 14) << x << "," << y;
    }
  }
  // A position beyond the window is its last row and column; a new line scrolls at the bottom.
  pc._settextposition(9, 99);
  pc._outtext("Z\nY");
  EXPECT_EQ(read_row(vga, 3, 9, 5), "PQ  Z");
  EXPECT_EQ(read_row(vga, 4, 9, 5), "Y    ");
}

TEST(VgaText, TheWindowIsLimitedToTheScreen) {
  Pc pc;
  pc._setvideomode(0x13);  // 40 × 25
  pc._settextwindow(0, -5, 31, 99);
  pc._settextposition(40, 1);
  pc._outtext("bottom");
  EXPECT_EQ(read_row(pc.vga(), 24, 0, 7), "bottom ");
  pc._settextposition(1, 38);
  pc._outtext("wrap");  // columns 38 to 40, then the next row
  EXPECT_EQ(read_row(pc.vga(), 0, 37, 3), "wra");
  EXPECT_EQ(read_row(pc.vga(), 1, 0, 2), "p ");
}

TEST(VgaText, InTextModesTheLibraryWritesTextMemoryAtTheCursor) {
  Pc pc;
  pc._setvideomode(3);
  pc._settextwindow(2, 3, 3, 6);  // rows 2 and 3, columns 3 to 6
  pc._settextcolor(13);
  pc._outtext("abcd");
  pc._settextcolor(16 + 2);  // green, blinking
  pc._outtext("ef");
  EXPECT_EQ(pc.row_text(1).substr(0, 8), "  abcd  ");
  EXPECT_EQ(pc.row_text(2).substr(0, 8), "  ef    ");
  EXPECT_EQ(pc.attr_at(1, 2), 0x0D);
  EXPECT_EQ(pc.attr_at(2, 3), 0x82);
  EXPECT_EQ(pc.cursor_row(), 2);
  EXPECT_EQ(pc.cursor_col(), 4);
  // The factory stripe screen's full blocks fill every row, the last cell without a scroll.
  pc._settextwindow(1, 1, 25, 80);
  for (int row = 1; row <= 25; ++row) {
    pc._settextposition(static_cast<std::int16_t>(row), 80);
    pc._outtext("\xDB");
  }
  for (int row = 0; row < 25; ++row) EXPECT_EQ(pc.char_at(row, 79), 0xDB) << row;
  EXPECT_EQ(pc.row_text(1).substr(0, 8), "  abcd  ");
  EXPECT_TRUE(pc.vga().pixels().empty());
}

TEST(VgaLines, LinesRunFromTheCurrentPointToTheEndBothIncluded) {
  const struct {
    int x0, y0, x1, y1;
  } cases[] = {
      {0, 0, 639, 0},      {0, 479, 639, 479}, {5, 5, 5, 100},   {10, 10, 40, 20},
      {40, 20, 10, 10},    {3, 90, 7, 2},      {100, 100, 100, 100}, {639, 0, 0, 479},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
    Pc pc;
    pc._setvideomode(0x12);
    pc._setcolor(4);
    pc._moveto(static_cast<std::int16_t>(c.x0), static_cast<std::int16_t>(c.y0));
    pc._lineto(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1));
    const Vga& vga = pc.vga();
    EXPECT_EQ(vga.pixel(c.x0, c.y0), 4);
    EXPECT_EQ(vga.pixel(c.x1, c.y1), 4);
    // One pixel for each step along the longer axis, each touching the one before.
    int count = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (vga.pixel(x, y) != 0) {
          ++count;
          ASSERT_EQ(vga.pixel(x, y), 4);
          bool neighbour = (x == c.x0 && y == c.y0);
          for (int dy = -1; dy <= 1 && !neighbour; ++dy)
            for (int dx = -1; dx <= 1 && !neighbour; ++dx)
              neighbour = (dx || dy) && vga.pixel(x + dx, y + dy) != 0;
          ASSERT_TRUE(neighbour) << x << "," << y;
        }
    EXPECT_EQ(count, std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0)) + 1);
  }
}

TEST(VgaLines, LinesGoOnFromTheLastEndAreClippedAndTakeTheModesColours) {
  Pc pc;
  pc._setvideomode(0x11);  // two colours: 3 is 1, 2 is 0
  pc._setcolor(3);
  pc._moveto(-10, -10);
  pc._lineto(10, 10);
  pc._lineto(10, 20);
  pc._setcolor(2);
  pc._lineto(20, 20);
  const Vga& vga = pc.vga();
  EXPECT_EQ(vga.pixel(0, 0), 1);
  EXPECT_EQ(vga.pixel(10, 10), 1);
  EXPECT_EQ(vga.pixel(10, 15), 1);  // the second line goes on from the first one's end
  EXPECT_EQ(vga.pixel(15, 20), 0);  // the third is in colour 0
  // After a mode set lines start at (0, 0) in the brightest colour.
  pc._setvideomode(0x12);
  pc._lineto(639, 479);
  EXPECT_EQ(vga.pixel(0, 0), 15);
  // In a text mode a line draws nothing.
  pc._setvideomode(3);
  const std::string screen = pc.screen_text();
  pc._moveto(0, 0);
  pc._lineto(30, 30);
  EXPECT_EQ(pc.screen_text(), screen);
  EXPECT_TRUE(vga.pixels().empty());
}

// The dialogue's question on a graphics screen, as the diagnostics write it: a window from the
// top to the question's row, blanked by lines of spaces, then the question in colour 1.
void printgrph(Pc& pc, const std::string& str1, int r, int c, int tr, int tc) {
  ++r;
  ++c;
  const int cols = tr > 360 ? 80 : 40;
  const int blank_lines = tc / 16;
  pc._settextwindow(1, 1, static_cast<std::int16_t>(r), static_cast<std::int16_t>(cols));
  const std::string line(static_cast<std::size_t>(cols - 1), ' ');
  pc._settextposition(1, 1);
  for (int i = 0; i < blank_lines; ++i) pc._outtext(line);
  pc._settextposition(static_cast<std::int16_t>(r), static_cast<std::int16_t>(c));
  pc._settextcolor(1);
  pc._outtext(str1);
}

TEST(VgaDialogue, TheQuestionEndsUpOnTheBottomRowsInEveryModeOfTheQuestionTable) {
  const struct {
    int mode, row, tr, tc;
    const char* question;
  } cases[] = {
      {0x12, 30, 640, 480, "Do you see full screen color video? (Y/N) (MODE 18)"},
      {0x11, 30, 640, 480, "Do you see full screen color video? (Y/N) (MODE 17)"},
      {0x0E, 30, 640, 480, "Do you see full screen color video? (Y/N) (MODE 14)"},
      {0x10, 24, 640, 350, "Do you see full screen color video? (Y/N) (MODE 16)"},
      {0x06, 24, 640, 400, "Do you see full screen color video? (Y/N) (MODE 06)"},
      {0x13, 24, 320, 400, "See color video? (Y/N)    (MODE 19)"},
      {0x13, 24, 320, 400, "Does this display match the 1ST? (Y/N)"},
      {0x04, 24, 320, 400, "See color video? (Y/N)    (MODE 05)"},
      {0x0D, 24, 320, 400, "See color video? (Y/N)    (MODE 13)"},
      {0x13, 24, 320, 200, "See color video? (Y/N) (320 by 200 mode)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << c.mode << ": " << c.question);
    Pc pc;
    pc._setvideomode(static_cast<std::int16_t>(c.mode));
    const Vga& vga = pc.vga();
    const int width = vga.mode().width, height = vga.mode().height;
    // A picture all over the screen first, in colour 1's neighbour so the question stands out.
    pc._setcolor(2);
    for (int y = 0; y < height; y += 3) {
      pc._moveto(0, static_cast<std::int16_t>(y));
      pc._lineto(static_cast<std::int16_t>(width - 1), static_cast<std::int16_t>(y));
    }
    printgrph(pc, c.question, c.row, 0, c.tr, c.tc);

    const int bottom = vga.mode().rows - 1;
    const std::string q = c.question;
    EXPECT_EQ(read_row(vga, bottom, 0, static_cast<int>(q.size())), q);
    // Every pixel of the question's colour is on the bottom text row.
    const int cell_h = vga.mode().cell_height;
    int ink = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (vga.pixel(x, y) == 1) {
          ++ink;
          ASSERT_GE(y, height - cell_h) << x << "," << y;
        }
    EXPECT_GT(ink, 0);
    // The rows above it were blanked to the top of the window.
    EXPECT_EQ(read_row(vga, 0), std::string(static_cast<std::size_t>(vga.mode().cols), ' '));
  }
}

TEST(VgaDialogue, ModeSetsAndDrawingChangeTheHashTextMemoryDoesNot) {
  Pc pc;
  pc._setvideomode(0x12);
  const std::uint64_t blank = pc.vga().pixel_hash();
  const std::uint64_t version = pc.vga().version();
  // FNV-1a over 640 × 480 zero bytes.
  std::uint64_t expected = 0xcbf29ce484222325ull;
  for (int i = 0; i < 640 * 480; ++i) expected *= 0x100000001b3ull;
  EXPECT_EQ(blank, expected);
  pc.poke_text(0, 'X');
  EXPECT_EQ(pc.vga().pixel_hash(), blank);
  pc._moveto(1, 1);
  pc._lineto(1, 1);
  EXPECT_NE(pc.vga().pixel_hash(), blank);
  EXPECT_GT(pc.vga().version(), version);
  pc._setvideomode(0x12);
  EXPECT_EQ(pc.vga().pixel_hash(), blank);
}

TEST(VgaBios, TheBiosScrollInAGraphicsModeMovesCellRowsOfPixels) {
  Pc pc;
  pc._setvideomode(0x10);  // 8 × 14 cells
  pc._settextposition(2, 1);
  pc._outtext("up");
  pc.bios_scroll_up(1, 0, 0, 0, 24, 79);
  EXPECT_EQ(read_row(pc.vga(), 0, 0, 3), "up ");
  EXPECT_EQ(read_row(pc.vga(), 1, 0, 3), "   ");
  pc.bios_scroll_up(0, 5, 0, 0, 0, 0);  // blank one cell in colour 5
  EXPECT_EQ(pc.vga().pixel(0, 0), 5);
  EXPECT_EQ(pc.vga().pixel(7, 13), 5);
  EXPECT_EQ(pc.vga().pixel(8, 0), 0);
}

}  // namespace
}  // namespace korax::machine

namespace korax::machine {
namespace {

TEST(VgaPicture, TheMonitorShowsEveryModeAtDotAndScanLineResolution) {
  const struct {
    std::uint8_t mode;
    int dots, lines;
  } cases[] = {{0x03, 720, 400}, {0x01, 720, 400}, {0x13, 640, 400}, {0x0E, 640, 400},
               {0x10, 640, 350}, {0x12, 640, 480}};
  for (const auto& c : cases) {
    Pc pc;
    pc._setvideomode(c.mode);
    const VgaPicture vga = pc.vga().picture();
    const RgbImage m = plain_monitor(vga);
    EXPECT_EQ(m.width, c.dots) << int(c.mode);
    EXPECT_EQ(m.height, c.lines) << int(c.mode);
  }
  // A 320 × 200 pixel is two dots wide and two scan lines high.
  Pc pc;
  pc._setvideomode(0x13);
  pc._setcolor(40);
  pc._moveto(5, 3);
  pc._lineto(5, 3);
  const RgbImage m = plain_monitor(pc.vga().picture());
  for (const auto& [x, y] : {std::pair{10, 6}, {11, 6}, {10, 7}, {11, 7}})
    EXPECT_EQ(m.at(x, y), default_dac()[40]);
  EXPECT_EQ(m.at(12, 6), default_dac()[0]);
  EXPECT_EQ(m.at(10, 8), default_dac()[0]);
}

}  // namespace
}  // namespace korax::machine
