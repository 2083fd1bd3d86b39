#include "host/operator/screen_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "machine/text_font.h"

namespace korax::op {

namespace {

using machine::Rgb;
using machine::RgbImage;

// The printable letters' glyphs in the fonts of 8, 14 and 16 lines, looked up once, with the
// number of dots each letter inks.
struct Glyphs {
  std::array<std::array<std::array<std::uint8_t, 16>, 128>, 3> rows{};
  std::array<std::array<int, 128>, 3> inked{};
};

const Glyphs& glyphs() {
  static const Glyphs g = [] {
    Glyphs out;
    const int heights[3] = {8, 14, 16};
    for (std::size_t f = 0; f < 3; ++f)
      for (std::size_t c = 0; c < 128; ++c)
        for (int r = 0; r < heights[f]; ++r) {
          const std::uint8_t row = machine::font_row(heights[f], static_cast<std::uint8_t>(c), r);
          out.rows[f][c][static_cast<std::size_t>(r)] = row;
          out.inked[f][c] += std::popcount(row);
        }
    return out;
  }();
  return g;
}

std::size_t font_index(int font) { return font == 8 ? 0 : font == 14 ? 1 : 2; }

// The dots set in a byte. A table: the reader asks it for every letter it tries in every cell.
constexpr std::array<std::uint8_t, 256> kDotsIn = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(std::popcount(v));
  return t;
}();

// How badly the cell, seen as the dots of colour `ink` (one bit a font pixel, row by row), shows
// the letter (0: exactly), or -1 when it does not or fits no better than `beaten`: the dots
// outside the letter's shape that have the ink's colour (a stray dot of video may), and the dots
// of its shape that do not (a card that blackens dots where it switches between the VGA and
// video eats into letters standing on video; a person still reads them as long as half the
// letter stands). It gives up on a letter as soon as the count rules it out.
int misfit(const std::array<std::uint8_t, 16>& ink, int font, std::uint8_t ch, int beaten) {
  const Glyphs& g = glyphs();
  const std::size_t f = font_index(font);
  const auto& glyph = g.rows[f][ch & 127];
  const int inked_dots = g.inked[f][ch & 127];
  int strays = 0, eaten = 0;
  for (std::size_t gy = 0; gy < static_cast<std::size_t>(font); ++gy) {
    const unsigned shape = glyph[gy], seen = ink[gy];
    strays += kDotsIn[seen & ~shape & 0xFFu];
    eaten += kDotsIn[shape & ~seen & 0xFFu];
    if (strays > 2 || 2 * eaten > inked_dots || strays + eaten >= beaten) return -1;
  }
  if (inked_dots - eaten < 4) return -1;
  return strays + eaten;
}
// The letter a cell's dots show (8 across, `font` rows), when they are not all one colour.
char read_cell_dots(const std::array<std::uint32_t, 128>& dots, int font);

// The letter that fits a cell's ink best (one bit a font pixel, row by row) and how badly (a
// space and kNoFit where none does). It depends on the ink's shape alone, and a screen repeats its
// letters from row to row and from one look to the next: each shape is tried against the font
// once, and kept by its bits (at most kShapesKept of them, a few screens' worth of letters).
constexpr int kNoFit = 1 << 20;
struct Fit {
  char letter = ' ';
  int misfit = kNoFit;
};
struct Shape {
  std::uint64_t top = 0, bottom = 0;  // rows 0-7 and 8-15, a byte each
  int font = 0;
  bool operator==(const Shape&) const = default;
};
struct ShapeHash {
  std::size_t operator()(const Shape& s) const {
    const std::uint64_t h = (s.top * 0x9E3779B97F4A7C15ull) ^ (s.bottom + 0x632BE59BD9B4E019ull +
                                                                static_cast<std::uint64_t>(s.font));
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
constexpr std::size_t kShapesKept = 1 << 14;
std::unordered_map<Shape, Fit, ShapeHash>& shapes_read() {
  thread_local std::unordered_map<Shape, Fit, ShapeHash> known;
  return known;
}

Fit best_fit(const std::array<std::uint8_t, 16>& ink, int font) {
  Shape key{0, 0, font};
  for (std::size_t r = 0; r < 8; ++r) key.top = key.top << 8 | ink[r];
  for (std::size_t r = 8; r < 16; ++r) key.bottom = key.bottom << 8 | ink[r];
  auto& known = shapes_read();
  if (const auto it = known.find(key); it != known.end()) return it->second;
  // The letter that fits best: a letter whose shape lies inside another's (c in o) fits the
  // other's cell too, but with strays; one whose shape covers another's, with dots eaten. Of
  // equal fits the first in the font's order.
  Fit fit;
  for (int ch = 0x21; ch < 0x7F && fit.misfit > 0; ++ch) {
    const int bad = misfit(ink, font, static_cast<std::uint8_t>(ch), fit.misfit);
    if (bad >= 0 && bad < fit.misfit) fit = {static_cast<char>(ch), bad};
  }
  if (known.size() >= kShapesKept) known.clear();
  known.emplace(key, fit);
  return fit;
}

// Whether a colour is of the VGA's own levels, each channel 0x00, 0x55, 0xAA or 0xFF.
// (Each of the four levels is one pair of bits four times over.)
bool vga_level(std::uint32_t c) { return c == (c & 0x030303u) * 0x55u; }

std::string read_row(const RgbImage& m, const TextGrid& g, int row) {
  std::string out;
  for (int col = 0; col < g.cols(m); ++col) out.push_back(read_cell(m, g, row, col));
  return out;
}

// The letters that stand in words of three or more: what tells text from a stray dot of video
// that happens to look like a full stop.
std::size_t letters_in_words(const std::string& row) {
  std::size_t n = 0, run = 0;
  bool alnum = false;  // a word has a letter or a digit (a run of underscores is none)
  for (std::size_t i = 0; i <= row.size(); ++i) {
    if (i < row.size() && row[i] != ' ') {
      ++run;
      alnum = alnum || std::isalnum(static_cast<unsigned char>(row[i]));
      continue;
    }
    if (run >= 3 && alnum) n += run;
    run = 0;
    alnum = false;
  }
  return n;
}

}  // namespace

char read_cell(const RgbImage& m, const TextGrid& g, int row, int col) {
  const int x0 = col * g.w, y0 = row * g.h;
  if (x0 < 0 || y0 < 0 || g.font > 16 || x0 + 8 * g.sx > m.width || y0 + g.font * g.sy > m.height)
    return ' ';
  // Text is drawn in two colours, ink and background, whatever they are (a VGA with a colour
  // channel stuck draws its text in colours of its own; live video may stand behind the ink):
  // the letter is read by its shape in one of the cell's most common colours.
  std::array<std::uint32_t, 128> dots{};
  // The dots of a font pixel all share its colour; the first stands for them.
  const std::size_t step = static_cast<std::size_t>(g.sx) * 3;
  bool one_colour = true;
  for (int gy = 0; gy < g.font; ++gy) {
    const std::uint8_t* p = m.rgb.data() + (static_cast<std::size_t>(y0 + gy * g.sy) *
                                                static_cast<std::size_t>(m.width) +
                                            static_cast<std::size_t>(x0)) * 3;
    for (std::size_t gx = 0; gx < 8; ++gx, p += step) {
      const std::uint32_t d = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
      dots[static_cast<std::size_t>(gy) * 8 + gx] = d;
      one_colour = one_colour && d == dots[0];
    }
  }
  // A cell of one colour holds no letter (most of a text screen): no need to try them.
  if (one_colour) return ' ';
  return read_cell_dots(dots, g.font);
}

namespace {

// The three most common colours of a cell's `n` dots, each with its count (0 where the cell has
// fewer colours).
std::array<std::pair<std::uint32_t, int>, 3> common_colours(
    const std::array<std::uint32_t, 128>& dots, int n) {
  // The three most common colours: ink and ground, and a third where something stands beside
  // the ink (a card that blackens the video next to the letters standing on it). Counted in a
  // small table (a cell of video has as many colours as dots); of equal counts the lower colour
  // comes first.
  constexpr std::uint32_t kFree = 0xFFFFFFFFu;  // no colour: colours have 24 bits
  std::array<std::uint32_t, 256> colours;
  std::array<std::uint8_t, 256> counts{};
  std::array<std::uint8_t, 128> used;  // the slots taken, in the order they were (one a dot at most)
  std::size_t colours_seen = 0;
  colours.fill(kFree);
  for (int i = 0; i < n; ++i) {
    const std::uint32_t c = dots[static_cast<std::size_t>(i)];
    std::size_t slot = (c * 2654435761u) >> 24;
    while (colours[slot] != kFree && colours[slot] != c) slot = (slot + 1) & 255;
    if (colours[slot] == kFree) used[colours_seen++] = static_cast<std::uint8_t>(slot);
    colours[slot] = c;
    ++counts[slot];
  }
  // The order is the counts' and colours' own, whichever order the slots are visited in.
  std::array<std::pair<std::uint32_t, int>, 3> common{};
  for (std::size_t k = 0; k < colours_seen; ++k) {
    const std::size_t slot = used[k];
    std::pair<std::uint32_t, int> run{colours[slot], counts[slot]};
    for (auto& c : common)
      if (run.second > c.second || (run.second == c.second && c.second > 0 && run.first < c.first))
        std::swap(run, c);
  }
  return common;
}

char read_cell_dots(const std::array<std::uint32_t, 128>& dots, int font) {
  const int n = 8 * font;
  // A letter's ink is of the VGA's own levels, each channel 0x00, 0x55, 0xAA or 0xFF (a letter
  // on live video; a colour channel stuck off or full on keeps to them too), or one of two
  // colours that make up the cell nearly whole, one of them the VGA's (a letter on a plain
  // ground). A cell of live video has neither: fewer than four dots of the VGA's levels, and no
  // colour on more than half of it. Such a cell is none of the letters, whatever its colours.
  int vga_dots = 0, matched = 0;
  for (int i = 0; i < n; ++i) vga_dots += vga_level(dots[static_cast<std::size_t>(i)]);
  // A colour on more than half the dots takes both dots of at least one pair of any pairing of
  // them: pairing each dot with the one half a cell below rarely finds one on live video.
  for (int i = 0; i < n / 2; ++i)
    matched += dots[static_cast<std::size_t>(i)] == dots[static_cast<std::size_t>(i + n / 2)];
  if (vga_dots < 4 && matched == 0) return ' ';
  if (vga_dots < 4) {
    std::uint32_t candidate = 0;  // the colour on more than half the dots, if one is
    int votes = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint32_t c = dots[static_cast<std::size_t>(i)];
      if (votes == 0) candidate = c;
      votes += c == candidate ? 1 : -1;
    }
    if (std::count(dots.begin(), dots.begin() + n, candidate) * 2 <= n) return ' ';
  }

  const std::array<std::pair<std::uint32_t, int>, 3> common = common_colours(dots, n);
  // A letter has at least a few dots of its ink (a full stop is four of the 16-line font's, one
  // of the 8-line font's); live video's colours rarely repeat that often in a cell.
  Fit best;
  const bool plain = 10 * (common[0].second + common[1].second) >= 9 * n;
  // On a plain ground one of the two is the VGA's (a flat patch of video is no letter).
  const bool ground_vga = plain && (vga_level(common[0].first) || vga_level(common[1].first));
  for (const auto& [colour, count] : common) {
    if (best.misfit == 0) break;
    if (count < 4 || !(ground_vga || vga_level(colour))) continue;
    std::array<std::uint8_t, 16> ink{};
    for (int gy = 0; gy < font; ++gy)
      for (int gx = 0; gx < 8; ++gx)
        if (dots[static_cast<std::size_t>(gy * 8 + gx)] == colour)
          ink[static_cast<std::size_t>(gy)] |= static_cast<std::uint8_t>(0x80 >> gx);
    // The colour whose ink fits a letter best; of equal fits the more common colour's.
    const Fit fit = best_fit(ink, font);
    if (fit.misfit < best.misfit) best = fit;
  }
  return best.letter;
}

}  // namespace

void forget_cells_read() { shapes_read().clear(); }

std::vector<std::string> read_screen(const RgbImage& m) {
  std::vector<TextGrid> grids;
  if (m.width == 720) grids = {{9, 16, 16, 1, 1}};
  if (m.width == 640 && m.height == 400) grids = {{8, 16, 8, 1, 2}, {16, 16, 8, 2, 2}};
  if (m.width == 640 && m.height == 350) grids = {{8, 14, 14, 1, 1}};
  if (m.width == 640 && m.height == 480) grids = {{8, 16, 16, 1, 1}};
  std::vector<std::string> best;
  std::size_t best_letters = 0;
  for (const TextGrid& g : grids) {
    std::vector<std::string> rows;
    std::size_t letters = 0;
    for (int r = 0; r < g.rows(m); ++r) {
      rows.push_back(read_row(m, g, r));
      letters += letters_in_words(rows.back());
    }
    if (best.empty() || letters > best_letters) best = std::move(rows), best_letters = letters;
  }
  return best;
}

}  // namespace korax::op
