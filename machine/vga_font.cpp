// The VGA's built-in character font.
//
// The glyphs are drawn once, on an 8 × 8 grid with strokes two pixels wide: capitals and digits
// stand on rows 0 to 6, small letters on rows 2 to 6, descenders reach row 7, and column 7 is
// the gap to the next character. The taller cells repeat the rows: every row twice in 16-line
// cells; in 14-line cells every row twice except rows 1 and 5, which carry few horizontal
// strokes, so the bars keep their weight.
//
// The shades, line-drawing and block characters (0xB0 to 0xDF) are drawn for each cell height
// from their description (which arms leave the centre, single or double), so that lines run on
// from cell to cell: single lines two pixels thick, double lines two one-pixel lines.

#include <array>
#include <cstdint>
#include <string_view>

#include "machine/vga.h"

namespace korax::machine {
namespace {

// Glyphs 0x20 to 0x7E, eight rows of eight pixels each ('#' set), top row first.
constexpr std::string_view kAscii[95] = {
    // 0x20 ' '
    "........"
    "........"
    "........"
    "........"
    "........"
    "........"
    "........"
    "........",
    // 0x21 '!'
    "..##...."
    ".####..."
    ".####..."
    "..##...."
    "..##...."
    "........"
    "..##...."
    "........",
    // 0x22 '"'
    ".##.##.."
    ".##.##.."
    ".##.##.."
    "........"
    "........"
    "........"
    "........"
    "........",
    // 0x23 '#'
    ".##.##.."
    ".##.##.."
    "#######."
    ".##.##.."
    "#######."
    ".##.##.."
    ".##.##.."
    "........",
    // 0x24 '$'
    "..##...."
    ".#####.."
    "##......"
    ".####..."
    "....##.."
    "#####..."
    "..##...."
    "........",
    // 0x25 '%'
    "........"
    "##...##."
    "##..##.."
    "...##..."
    "..##...."
    ".##..##."
    "##...##."
    "........",
    // 0x26 '&'
    "..###..."
    ".##.##.."
    "..###..."
    ".###.##."
    "##.###.."
    "##..##.."
    ".###.##."
    "........",
    // 0x27 '''
    "..##...."
    "..##...."
    ".##....."
    "........"
    "........"
    "........"
    "........"
    "........",
    // 0x28 '('
    "...##..."
    "..##...."
    ".##....."
    ".##....."
    ".##....."
    "..##...."
    "...##..."
    "........",
    // 0x29 ')'
    ".##....."
    "..##...."
    "...##..."
    "...##..."
    "...##..."
    "..##...."
    ".##....."
    "........",
    // 0x2A '*'
    "........"
    ".##..##."
    "..####.."
    "########"
    "..####.."
    ".##..##."
    "........"
    "........",
    // 0x2B '+'
    "........"
    "..##...."
    "..##...."
    "######.."
    "..##...."
    "..##...."
    "........"
    "........",
    // 0x2C ','
    "........"
    "........"
    "........"
    "........"
    "........"
    "..##...."
    "..##...."
    ".##.....",
    // 0x2D '-'
    "........"
    "........"
    "........"
    "######.."
    "........"
    "........"
    "........"
    "........",
    // 0x2E '.'
    "........"
    "........"
    "........"
    "........"
    "........"
    "..##...."
    "..##...."
    "........",
    // 0x2F '/'
    ".....##."
    "....##.."
    "...##..."
    "..##...."
    ".##....."
    "##......"
    "#......."
    "........",
    // 0x30 '0'
    ".#####.."
    "##...##."
    "##..###."
    "##.####."
    "####.##."
    "###..##."
    ".#####.."
    "........",
    // 0x31 '1'
    "..##...."
    ".###...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "######.."
    "........",
    // 0x32 '2'
    ".####..."
    "##..##.."
    "....##.."
    "..###..."
    ".##....."
    "##..##.."
    "######.."
    "........",
    // 0x33 '3'
    ".####..."
    "##..##.."
    "....##.."
    "..###..."
    "....##.."
    "##..##.."
    ".####..."
    "........",
    // 0x34 '4'
    "...###.."
    "..####.."
    ".##.##.."
    "##..##.."
    "#######."
    "....##.."
    "...####."
    "........",
    // 0x35 '5'
    "######.."
    "##......"
    "#####..."
    "....##.."
    "....##.."
    "##..##.."
    ".####..."
    "........",
    // 0x36 '6'
    "..###..."
    ".##....."
    "##......"
    "#####..."
    "##..##.."
    "##..##.."
    ".####..."
    "........",
    // 0x37 '7'
    "######.."
    "##..##.."
    "....##.."
    "...##..."
    "..##...."
    "..##...."
    "..##...."
    "........",
    // 0x38 '8'
    ".####..."
    "##..##.."
    "##..##.."
    ".####..."
    "##..##.."
    "##..##.."
    ".####..."
    "........",
    // 0x39 '9'
    ".####..."
    "##..##.."
    "##..##.."
    ".#####.."
    "....##.."
    "...##..."
    ".###...."
    "........",
    // 0x3A ':'
    "........"
    "..##...."
    "..##...."
    "........"
    "........"
    "..##...."
    "..##...."
    "........",
    // 0x3B ';'
    "........"
    "..##...."
    "..##...."
    "........"
    "........"
    "..##...."
    "..##...."
    ".##.....",
    // 0x3C '<'
    "...##..."
    "..##...."
    ".##....."
    "##......"
    ".##....."
    "..##...."
    "...##..."
    "........",
    // 0x3D '='
    "........"
    "........"
    "######.."
    "........"
    "........"
    "######.."
    "........"
    "........",
    // 0x3E '>'
    ".##....."
    "..##...."
    "...##..."
    "....##.."
    "...##..."
    "..##...."
    ".##....."
    "........",
    // 0x3F '?'
    ".####..."
    "##..##.."
    "....##.."
    "...##..."
    "..##...."
    "........"
    "..##...."
    "........",
    // 0x40 '@'
    ".#####.."
    "##...##."
    "##.####."
    "##.####."
    "##.####."
    "##......"
    ".####..."
    "........",
    // 0x41 'A'
    "..##...."
    ".####..."
    "##..##.."
    "##..##.."
    "######.."
    "##..##.."
    "##..##.."
    "........",
    // 0x42 'B'
    "#####..."
    "##..##.."
    "##..##.."
    "#####..."
    "##..##.."
    "##..##.."
    "#####..."
    "........",
    // 0x43 'C'
    ".####..."
    "##..##.."
    "##......"
    "##......"
    "##......"
    "##..##.."
    ".####..."
    "........",
    // 0x44 'D'
    "####...."
    "##.##..."
    "##..##.."
    "##..##.."
    "##..##.."
    "##.##..."
    "####...."
    "........",
    // 0x45 'E'
    "######.."
    "##......"
    "##......"
    "#####..."
    "##......"
    "##......"
    "######.."
    "........",
    // 0x46 'F'
    "######.."
    "##......"
    "##......"
    "#####..."
    "##......"
    "##......"
    "##......"
    "........",
    // 0x47 'G'
    ".####..."
    "##..##.."
    "##......"
    "##.###.."
    "##..##.."
    "##..##.."
    ".#####.."
    "........",
    // 0x48 'H'
    "##..##.."
    "##..##.."
    "##..##.."
    "######.."
    "##..##.."
    "##..##.."
    "##..##.."
    "........",
    // 0x49 'I'
    ".####..."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    ".####..."
    "........",
    // 0x4A 'J'
    "...###.."
    "....##.."
    "....##.."
    "....##.."
    "##..##.."
    "##..##.."
    ".####..."
    "........",
    // 0x4B 'K'
    "##..##.."
    "##.##..."
    "####...."
    "###....."
    "####...."
    "##.##..."
    "##..##.."
    "........",
    // 0x4C 'L'
    "##......"
    "##......"
    "##......"
    "##......"
    "##......"
    "##......"
    "######.."
    "........",
    // 0x4D 'M'
    "##...##."
    "###.###."
    "#######."
    "##.#.##."
    "##...##."
    "##...##."
    "##...##."
    "........",
    // 0x4E 'N'
    "##...##."
    "###..##."
    "####.##."
    "##.####."
    "##..###."
    "##...##."
    "##...##."
    "........",
    // 0x4F 'O'
    ".####..."
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    ".####..."
    "........",
    // 0x50 'P'
    "#####..."
    "##..##.."
    "##..##.."
    "#####..."
    "##......"
    "##......"
    "##......"
    "........",
    // 0x51 'Q'
    ".####..."
    "##..##.."
    "##..##.."
    "##..##.."
    "##.###.."
    ".####..."
    "...###.."
    "........",
    // 0x52 'R'
    "#####..."
    "##..##.."
    "##..##.."
    "#####..."
    "####...."
    "##.##..."
    "##..##.."
    "........",
    // 0x53 'S'
    ".####..."
    "##..##.."
    "##......"
    ".####..."
    "....##.."
    "##..##.."
    ".####..."
    "........",
    // 0x54 'T'
    "######.."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "........",
    // 0x55 'U'
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    ".####..."
    "........",
    // 0x56 'V'
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    ".####..."
    "..##...."
    "........",
    // 0x57 'W'
    "##...##."
    "##...##."
    "##...##."
    "##.#.##."
    "#######."
    "###.###."
    "##...##."
    "........",
    // 0x58 'X'
    "##..##.."
    "##..##.."
    ".####..."
    "..##...."
    ".####..."
    "##..##.."
    "##..##.."
    "........",
    // 0x59 'Y'
    "##..##.."
    "##..##.."
    "##..##.."
    ".####..."
    "..##...."
    "..##...."
    "..##...."
    "........",
    // 0x5A 'Z'
    "######.."
    "....##.."
    "...##..."
    "..##...."
    ".##....."
    "##......"
    "######.."
    "........",
    // 0x5B '['
    ".####..."
    ".##....."
    ".##....."
    ".##....."
    ".##....."
    ".##....."
    ".####..."
    "........",
    // 0x5C '\'
    "##......"
    ".##....."
    "..##...."
    "...##..."
    "....##.."
    ".....##."
    "......#."
    "........",
    // 0x5D ']'
    ".####..."
    "...##..."
    "...##..."
    "...##..."
    "...##..."
    "...##..."
    ".####..."
    "........",
    // 0x5E '^'
    "...#...."
    "..###..."
    ".##.##.."
    "##...##."
    "........"
    "........"
    "........"
    "........",
    // 0x5F '_'
    "........"
    "........"
    "........"
    "........"
    "........"
    "........"
    "........"
    "########",
    // 0x60 '`'
    ".##....."
    ".##....."
    "..##...."
    "........"
    "........"
    "........"
    "........"
    "........",
    // 0x61 'a'
    "........"
    "........"
    ".####..."
    "....##.."
    ".#####.."
    "##..##.."
    ".#####.."
    "........",
    // 0x62 'b'
    "##......"
    "##......"
    "#####..."
    "##..##.."
    "##..##.."
    "##..##.."
    "#####..."
    "........",
    // 0x63 'c'
    "........"
    "........"
    ".####..."
    "##..##.."
    "##......"
    "##..##.."
    ".####..."
    "........",
    // 0x64 'd'
    "....##.."
    "....##.."
    ".#####.."
    "##..##.."
    "##..##.."
    "##..##.."
    ".#####.."
    "........",
    // 0x65 'e'
    "........"
    "........"
    ".####..."
    "##..##.."
    "######.."
    "##......"
    ".####..."
    "........",
    // 0x66 'f'
    "..###..."
    ".##....."
    ".##....."
    "####...."
    ".##....."
    ".##....."
    ".##....."
    "........",
    // 0x67 'g'
    "........"
    "........"
    ".#####.."
    "##..##.."
    "##..##.."
    ".#####.."
    "....##.."
    ".####...",
    // 0x68 'h'
    "##......"
    "##......"
    "#####..."
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    "........",
    // 0x69 'i'
    "..##...."
    "........"
    ".###...."
    "..##...."
    "..##...."
    "..##...."
    ".####..."
    "........",
    // 0x6A 'j'
    "....##.."
    "........"
    "...###.."
    "....##.."
    "....##.."
    "##..##.."
    "##..##.."
    ".####...",
    // 0x6B 'k'
    "##......"
    "##......"
    "##..##.."
    "##.##..."
    "####...."
    "##.##..."
    "##..##.."
    "........",
    // 0x6C 'l'
    ".###...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    ".####..."
    "........",
    // 0x6D 'm'
    "........"
    "........"
    "##.##..."
    "#######."
    "##.#.##."
    "##.#.##."
    "##...##."
    "........",
    // 0x6E 'n'
    "........"
    "........"
    "#####..."
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    "........",
    // 0x6F 'o'
    "........"
    "........"
    ".####..."
    "##..##.."
    "##..##.."
    "##..##.."
    ".####..."
    "........",
    // 0x70 'p'
    "........"
    "........"
    "#####..."
    "##..##.."
    "##..##.."
    "#####..."
    "##......"
    "##......",
    // 0x71 'q'
    "........"
    "........"
    ".#####.."
    "##..##.."
    "##..##.."
    ".#####.."
    "....##.."
    "....##..",
    // 0x72 'r'
    "........"
    "........"
    "##.###.."
    "###.##.."
    "##......"
    "##......"
    "##......"
    "........",
    // 0x73 's'
    "........"
    "........"
    ".#####.."
    "##......"
    ".####..."
    "....##.."
    "#####..."
    "........",
    // 0x74 't'
    "..##...."
    "..##...."
    "######.."
    "..##...."
    "..##...."
    "..##...."
    "...###.."
    "........",
    // 0x75 'u'
    "........"
    "........"
    "##..##.."
    "##..##.."
    "##..##.."
    "##..##.."
    ".#####.."
    "........",
    // 0x76 'v'
    "........"
    "........"
    "##..##.."
    "##..##.."
    "##..##.."
    ".####..."
    "..##...."
    "........",
    // 0x77 'w'
    "........"
    "........"
    "##...##."
    "##.#.##."
    "##.#.##."
    "#######."
    ".##.##.."
    "........",
    // 0x78 'x'
    "........"
    "........"
    "##..##.."
    ".####..."
    "..##...."
    ".####..."
    "##..##.."
    "........",
    // 0x79 'y'
    "........"
    "........"
    "##..##.."
    "##..##.."
    "##..##.."
    ".#####.."
    "....##.."
    ".####...",
    // 0x7A 'z'
    "........"
    "........"
    "######.."
    "...##..."
    "..##...."
    ".##....."
    "######.."
    "........",
    // 0x7B '{'
    "...###.."
    "..##...."
    "..##...."
    "###....."
    "..##...."
    "..##...."
    "...###.."
    "........",
    // 0x7C '|'
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "..##...."
    "........",
    // 0x7D '}'
    "###....."
    "..##...."
    "..##...."
    "...###.."
    "..##...."
    "..##...."
    "###....."
    "........",
    // 0x7E '~'
    ".###.##."
    "##.###.."
    "........"
    "........"
    "........"
    "........"
    "........"
    "........",
};

// A few more of code page 437's characters that the programs' screens use.
struct ExtraGlyph {
  std::uint8_t code;
  std::string_view art;
};
constexpr ExtraGlyph kExtra[] = {
    {0x18,  // up arrow
     "..##...."
     ".####..."
     "######.."
     "..##...."
     "..##...."
     "..##...."
     "..##...."
     "........"},
    {0x19,  // down arrow
     "..##...."
     "..##...."
     "..##...."
     "..##...."
     "######.."
     ".####..."
     "..##...."
     "........"},
    {0x1A,  // right arrow
     "........"
     "...##..."
     "....##.."
     "#######."
     "....##.."
     "...##..."
     "........"
     "........"},
    {0x1B,  // left arrow
     "........"
     "..##...."
     ".##....."
     "#######."
     ".##....."
     "..##...."
     "........"
     "........"},
    {0xFE,  // small square
     "........"
     "........"
     "..####.."
     "..####.."
     "..####.."
     "..####.."
     "........"
     "........"},
};

// Glyphs drawn for every character with an 8 × 8 design; a hollow box where there is none.
using Glyph8 = std::array<std::uint8_t, 8>;

constexpr Glyph8 from_art(std::string_view art) {
  Glyph8 g{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (art[static_cast<std::size_t>(r * 8 + c)] == '#') g[r] |= static_cast<std::uint8_t>(0x80 >> c);
  return g;
}

constexpr bool art_well_formed(std::string_view art) {
  if (art.size() != 64) return false;
  for (char c : art)
    if (c != '#' && c != '.') return false;
  return true;
}

constexpr bool all_art_well_formed() {
  for (std::string_view a : kAscii)
    if (!art_well_formed(a)) return false;
  for (const ExtraGlyph& e : kExtra)
    if (!art_well_formed(e.art)) return false;
  return true;
}
static_assert(all_art_well_formed(), "every glyph is 8 rows of 8 pixels");

constexpr Glyph8 kHollowBox = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};

struct Font8 {
  std::array<Glyph8, 256> glyph{};
};

constexpr Font8 make_font8() {
  Font8 f;
  for (int c = 0; c < 256; ++c) f.glyph[c] = kHollowBox;
  f.glyph[0x00] = Glyph8{};
  f.glyph[0xFF] = Glyph8{};
  for (int i = 0; i < 95; ++i) f.glyph[0x20 + i] = from_art(kAscii[i]);
  for (const ExtraGlyph& e : kExtra) f.glyph[e.code] = from_art(e.art);
  return f;
}

constexpr Font8 kFont8 = make_font8();

// Row of the 8 × 8 design shown on each line of a taller cell.
constexpr std::array<int, 14> kRowsOf14 = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7};

// ---- Line-drawing characters ------------------------------------------------------------------

// How a line-drawing character's arms leave the centre of its cell: 0 none, 1 single, 2 double;
// up, down, left, right.
struct Arms {
  std::uint8_t up, down, left, right;
};

constexpr Arms kBoxArms[0xDB - 0xB3] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0},  // B3 │ ┤ ╡ ╢ ╖
    {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0},  // B8 ╕ ╣ ║ ╗ ╝
    {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1},  // BD ╜ ╛ ┐ └ ┴
    {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // C2 ┬ ├ ─ ┼ ╞
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2},  // C7 ╟ ╚ ╔ ╩ ╦
    {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},  // CC ╠ ═ ╬ ╧ ╨
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},  // D1 ╤ ╥ ╙ ╘ ╒
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // D6 ╓ ╫ ╪ ┘ ┌
};

// Where lines sit across one axis of the cell: a single line covers [single_lo, single_hi]; a
// double line is the two one-pixel lines at double_lo and double_hi; centre is where an arm
// that meets nothing ends.
struct Band {
  int single_lo, single_hi, double_lo, double_hi, centre;
  // The low and the high edge of a line of `style` in this band.
  int low_edge(int style) const { return style == 2 ? double_lo : single_lo; }
  int high_edge(int style) const { return style == 2 ? double_hi : single_hi; }
};

constexpr Band kColumns = {3, 4, 2, 5, 4};  // across the 8 columns: where vertical strokes are
constexpr Band rows_band(int h) { return {h / 2 - 1, h / 2, h / 2 - 2, h / 2 + 1, h / 2}; }

using Cell = std::array<std::uint8_t, 16>;

void set_px(Cell& cell, int x, int y) { cell[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x); }

// Draws one arm. `along` is the axis the arm runs on (rows for up/down, columns for left/right),
// `across` the band its own strokes sit in, `perp` the band of the perpendicular arms. The arm
// runs from the cell's edge (`from_low`: the low edge, row 0 or column 0) toward the centre.
// `side_lo` and `side_hi` are the styles of the perpendicular arms on the low and high side
// of the arm (left/right of a vertical arm, up/down of a horizontal one); `opposite` is the
// style of the arm leaving the other way.
void draw_arm(Cell& cell, bool vertical, int style, bool from_low, int length, const Band& across,
              const Band& perp, int side_lo, int side_hi, int opposite) {
  if (style == 0) return;
  const int perp_style = side_lo ? side_lo : side_hi;
  // The far and near edges of the perpendicular band, seen from this arm.
  auto near_edge = [&](int s) { return from_low ? perp.low_edge(s) : perp.high_edge(s); };
  auto far_edge = [&](int s) { return from_low ? perp.high_edge(s) : perp.low_edge(s); };
  auto line = [&](int at, int end) {
    const int lo = from_low ? 0 : end;
    const int hi = from_low ? end : length - 1;
    for (int t = lo; t <= hi; ++t) {
      if (vertical) set_px(cell, at, t);
      else set_px(cell, t, at);
    }
  };
  if (style == 1) {
    int end = perp.centre;
    if (opposite == 0 && perp_style != 0) {
      // The arm ends here: it joins the perpendicular line, or the nearer of a double line
      // that runs on through on both sides.
      if (perp_style == 1) end = far_edge(1);
      else end = (side_lo && side_hi) ? near_edge(2) : far_edge(2);
    }
    for (int at = across.single_lo; at <= across.single_hi; ++at) line(at, end);
    return;
  }
  // Double: each of the two lines stops at the perpendicular arm on its own side, or runs on
  // to the far side of the perpendicular band when there is none on that side.
  auto end_for = [&](int side) {
    if (perp_style == 0) return perp.centre;
    return side ? near_edge(side) : far_edge(perp_style);
  };
  line(across.double_lo, end_for(side_lo));
  line(across.double_hi, end_for(side_hi));
}

Cell box_cell(std::uint8_t ch, int h) {
  Cell cell{};
  const Arms a = kBoxArms[ch - 0xB3];
  const Band rows = rows_band(h);
  draw_arm(cell, true, a.up, true, h, kColumns, rows, a.left, a.right, a.down);
  draw_arm(cell, true, a.down, false, h, kColumns, rows, a.left, a.right, a.up);
  draw_arm(cell, false, a.left, true, 8, rows, kColumns, a.up, a.down, a.right);
  draw_arm(cell, false, a.right, false, 8, rows, kColumns, a.up, a.down, a.left);
  return cell;
}

Cell block_cell(std::uint8_t ch, int h) {
  Cell cell{};
  for (int y = 0; y < h; ++y) {
    std::uint8_t bits = 0;
    switch (ch) {
      case 0xB0: bits = (y % 2) ? 0x22 : 0x88; break;          // light shade
      case 0xB1: bits = (y % 2) ? 0x55 : 0xAA; break;          // medium shade
      case 0xB2: bits = (y % 2) ? 0xDD : 0x77; break;          // dark shade
      case 0xDB: bits = 0xFF; break;                           // full block
      case 0xDC: bits = y >= h / 2 ? 0xFF : 0x00; break;       // lower half
      case 0xDD: bits = 0xF0; break;                           // left half
      case 0xDE: bits = 0x0F; break;                           // right half
      case 0xDF: bits = y < h / 2 ? 0xFF : 0x00; break;        // upper half
      default: break;
    }
    cell[static_cast<std::size_t>(y)] = bits;
  }
  return cell;
}

struct DrawnFont {
  std::array<Cell, 0xE0 - 0xB0> cells{};
};

DrawnFont draw_font(int h) {
  DrawnFont f;
  for (int ch = 0xB0; ch < 0xE0; ++ch) {
    const bool box = ch >= 0xB3 && ch <= 0xDA;
    f.cells[ch - 0xB0] = box ? box_cell(static_cast<std::uint8_t>(ch), h)
                             : block_cell(static_cast<std::uint8_t>(ch), h);
  }
  return f;
}

const DrawnFont& drawn(int h) {
  static const DrawnFont f8 = draw_font(8), f14 = draw_font(14), f16 = draw_font(16);
  return h == 8 ? f8 : h == 14 ? f14 : f16;
}

}  // namespace

std::uint8_t font_row(int cell_height, std::uint8_t ch, int row) {
  if (cell_height != 8 && cell_height != 14 && cell_height != 16) cell_height = 16;
  if (row < 0 || row >= cell_height) return 0;
  if (ch >= 0xB0 && ch < 0xE0) return drawn(cell_height).cells[ch - 0xB0][static_cast<std::size_t>(row)];
  const Glyph8& g = kFont8.glyph[ch];
  switch (cell_height) {
    case 8: return g[static_cast<std::size_t>(row)];
    case 14: return g[static_cast<std::size_t>(kRowsOf14[static_cast<std::size_t>(row)])];
    default: return g[static_cast<std::size_t>(row / 2)];
  }
}

}  // namespace korax::machine
