#include "host/operator/screen_reader.h"

#include <algorithm>
#include <array>

#include "machine/text_font.h"

namespace korax::op {

namespace {

using machine::Rgb;
using machine::RgbImage;

// The rows of the printable letters' glyphs in the fonts of 8, 14 and 16 lines, looked up once.
std::uint8_t glyph_row(int font, std::uint8_t ch, int row) {
  static const auto glyphs = [] {
    std::array<std::array<std::array<std::uint8_t, 16>, 128>, 3> g{};
    const int heights[3] = {8, 14, 16};
    for (int f = 0; f < 3; ++f)
      for (int c = 0; c < 128; ++c)
        for (int r = 0; r < heights[f]; ++r)
          g[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] =
              machine::font_row(heights[f], static_cast<std::uint8_t>(c), r);
    return g;
  }();
  const std::size_t f = font == 8 ? 0 : font == 14 ? 1 : 2;
  return glyphs[f][ch & 127][static_cast<std::size_t>(row)];
}

// The dots of a font pixel all share its colour; the first stands for them.
Rgb dot(const RgbImage& m, const TextGrid& g, int x0, int y0, int gx, int gy) {
  return m.at(x0 + gx * g.sx, y0 + gy * g.sy);
}

// How badly the cell shows the letter (0: exactly), or -1 when it does not: the dots outside
// the letter's shape that share its ink's colour (a stray dot of video may), and the dots of its
// shape that are black (a card that blackens dots where it switches between the VGA and video
// eats into the letters standing on video; a person still reads them).
int misfit(const RgbImage& m, const TextGrid& g, int x0, int y0, std::uint8_t ch) {
  constexpr Rgb kBlack{0, 0, 0};
  // The ink's colour: the first inked pixel's that is not black; black if all are (a letter
  // blackened whole still shows its shape against the picture around it).
  Rgb ink = kBlack;
  bool found = false;
  for (int gy = 0; gy < g.font && !found; ++gy) {
    const std::uint8_t bits = glyph_row(g.font, ch, gy);
    for (int gx = 0; gx < 8; ++gx)
      if ((bits & (0x80 >> gx)) && !(dot(m, g, x0, y0, gx, gy) == kBlack)) {
        ink = dot(m, g, x0, y0, gx, gy);
        found = true;
        break;
      }
  }
  // Text is drawn in one of the VGA's sixteen colours; a patch of video that happens to be
  // even is not a letter.
  const auto& colours = machine::ega_colours();
  if (found && std::find(colours.begin(), colours.end(), ink) == colours.end()) return -1;
  int strays = 0, eaten = 0, inked_dots = 0;
  for (int gy = 0; gy < g.font; ++gy) {
    const std::uint8_t bits = glyph_row(g.font, ch, gy);
    for (int gx = 0; gx < 8; ++gx) {
      const bool inked = (bits & (0x80 >> gx)) != 0;
      const Rgb c = dot(m, g, x0, y0, gx, gy);
      const bool same = c == ink;
      if (inked) {
        ++inked_dots;
        if (!same && !(c == kBlack)) return -1;
        eaten += !same;
      } else if ((same || (c == kBlack && !found)) && ++strays > 2) {
        return -1;
      }
    }
  }
  if (2 * eaten > inked_dots) return -1;
  return strays + eaten;
}

std::string read_row(const RgbImage& m, const TextGrid& g, int row) {
  std::string out;
  for (int col = 0; col < g.cols(m); ++col) out.push_back(read_cell(m, g, row, col));
  return out;
}

// The letters that stand in words of three or more: what tells text from a stray dot of video
// that happens to look like a full stop.
std::size_t letters_in_words(const std::string& row) {
  std::size_t n = 0, run = 0;
  for (std::size_t i = 0; i <= row.size(); ++i) {
    if (i < row.size() && row[i] != ' ') {
      ++run;
      continue;
    }
    if (run >= 3) n += run;
    run = 0;
  }
  return n;
}

}  // namespace

char read_cell(const RgbImage& m, const TextGrid& g, int row, int col) {
  const int x0 = col * g.w, y0 = row * g.h;
  if (x0 + 8 * g.sx > m.width || y0 + g.font * g.sy > m.height) return ' ';
  // A letter's dots are of its ink, one of the sixteen colours, or black where they were eaten:
  // a cell without a dot of those colours (live video) holds none. Their channels are all 0x00,
  // 0x55, 0xAA or 0xFF, which is quick to see.
  const auto text_channel = [](std::uint8_t v) { return v == 0 || v == 0x55 || v == 0xAA || v == 0xFF; };
  const auto& colours = machine::ega_colours();
  bool any = false;
  for (int gy = 0; gy < g.font && !any; ++gy)
    for (int gx = 0; gx < 8 && !any; ++gx) {
      const Rgb c = dot(m, g, x0, y0, gx, gy);
      any = text_channel(c.r) && text_channel(c.g) && text_channel(c.b) &&
            std::find(colours.begin(), colours.end(), c) != colours.end();
    }
  if (!any) return ' ';
  // The letter that fits best: a letter whose shape lies inside another's (c in o) fits the
  // other's cell too, but with strays; one whose shape covers another's, with black ink.
  char best = ' ';
  int fewest = 1 << 20;
  for (int ch = 0x21; ch < 0x7F && fewest > 0; ++ch) {
    const int bad = misfit(m, g, x0, y0, static_cast<std::uint8_t>(ch));
    if (bad >= 0 && bad < fewest) best = static_cast<char>(ch), fewest = bad;
  }
  return best;
}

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
