// The rules of tests 1, 3 and 4: the colour list and its bands, the colour bars, the vertical
// stripes.

#include "host/operator/rules.h"

#include <array>
#include <cstring>

#include "host/operator/measures.h"
#include "host/operator/screen_map.h"

namespace korax::op {
namespace {

using machine::Rgb;
using machine::RgbImage;
namespace list = screen::colour_list;
namespace colour_bars = screen::colour_bars;

// ---- Test 1 ----------------------------------------------------------------------------------

// The text colour named on a row of the colour list (columns 27 to 43), or -1 if none reads.
// Each name stands in the middle of 17 places padded with underscores; only its letters count,
// read in their places, so that a letter or two lost to the picture still leaves the name.
int colour_named(const Seen& s, int row) {
  if (row >= static_cast<int>(s.text.size())) return -1;
  const std::string field =
      s.text[static_cast<std::size_t>(row)].substr(list::kNameColumn, list::kNameWidth);
  int best = -1;
  double best_share = 0.6;
  for (int k = 0; k < 16; ++k) {
    const std::string_view name = kTextColourNames[k];
    const std::size_t at = (list::kNameWidth - name.size()) / 2;
    std::size_t same = 0, letters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == ' ') continue;
      ++letters;
      same += at + i < field.size() && field[at + i] == name[i];
    }
    const double share = static_cast<double>(same) / static_cast<double>(letters);
    if (share > best_share) best = k, best_share = share;
  }
  return best;
}

// The nearest text colour of the lower half of a text row's cells between dots x0 and x1.
int row_colour(const RgbImage& m, int row, int x0, int x1) {
  const int y = screen::row_top(row);
  return nearest_text_colour(
      average(m, x0, x1, y + list::kLowerHalfTop, y + list::kLowerHalfBottom));
}

// The colour named on each row 7 + k of the list (-1 where the name cannot be read), and how
// many names could be read. A name that cannot be read is not assumed: a person cannot confirm
// a colour against it.
int colours_named(Seen& s, std::array<int, 16>& named) {
  int read = 0;
  for (int k = 0; k < list::kRows; ++k) {
    named[static_cast<std::size_t>(k)] = colour_named(s, list::kFirstRow + k);
    read += named[static_cast<std::size_t>(k)] >= 0;
  }
  return read;
}

bool left_colours_match_names(Seen& s) {
  s.regions.push_back(region(list::kSampleLeft, list::kSampleRight,
                             screen::row_top(list::kFirstRow),
                             screen::row_top(list::kFirstRow + list::kRows), "the sample lines"));
  std::array<int, 16> named{};
  colours_named(s, named);
  for (int k = 0; k < list::kRows; ++k) {
    const int want = named[static_cast<std::size_t>(k)];
    if (want < 0) {
      s.note = format("the name beside sample %d (row %d) cannot be read", k, list::kFirstRow + k);
      return false;
    }
    const int got = row_colour(s.first, list::kFirstRow + k, list::kSampleLeft, list::kSampleRight);
    if (got != want) {
      s.note = format("sample %d nearest %s, named %s", k, kTextColourNames[got],
                      kTextColourNames[want]);
      return false;
    }
  }
  s.note = "all 16 samples (rows 7-22) nearest the colour named beside them";
  return true;
}

// A band's colour as a person sees it: the colour of the band itself, its dots that are not the
// black around it averaged (a band moved or shortened is still its colour), where they make at
// least an eighth of the place; else the place's average (a band gone black).
int band_colour(const RgbImage& m, int row) {
  const int y0 = screen::row_top(row) + list::kLowerHalfTop, y1 = screen::row_top(row) + list::kLowerHalfBottom;
  int x0 = list::kBandLeft, x1 = list::kBandRight, ya = y0, yb = y1;
  clip(m.width, m.height, x0, x1, ya, yb);
  long r = 0, g = 0, b = 0, n = 0, all = 0;
  for (int y = ya; y < yb; ++y)
    for (int x = x0; x < x1; ++x, ++all) {
      const Rgb c = m.at(x, y);
      if (black(c)) continue;
      r += c.r, g += c.g, b += c.b, ++n;
    }
  if (n == 0 || n * 8 < all) return row_colour(m, row, list::kBandLeft, list::kBandRight);
  return nearest_text_colour({static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
                              static_cast<std::uint8_t>(b / n)});
}

// The bands on the right imitate the samples on the left of their rows: each band's nearest text
// colour is its left-hand sample's.
bool right_colours_match_left(Seen& s) {
  s.regions.push_back(region(list::kBandLeft, list::kBandRight,
                             screen::row_top(list::kFirstRow + list::kFirstBand),
                             screen::row_top(list::kFirstRow + list::kRows), "the bands"));
  std::string seen;
  for (int k = list::kFirstBand; k < list::kRows; ++k) {
    const int row = list::kFirstRow + k;
    const int want = row_colour(s.first, row, list::kSampleLeft, list::kSampleRight);
    const int got = band_colour(s.first, row);
    if (got != want) {
      s.note = format("band %d nearest %s, its sample on the left %s", k, kTextColourNames[got],
                      kTextColourNames[want]);
      return false;
    }
    if (k == 4)
      seen = format("band 4 nearest %s, its sample %s", kTextColourNames[got], kTextColourNames[want]);
  }
  s.note = seen + "; all 15 bands (rows 8-22) nearest their row's sample on the left";
  return true;
}

// ---- Test 3 ----------------------------------------------------------------------------------

// The bars of a picture from left to right along its middle: the colour of each run of at least
// kLeastBar dots, and whether they reach both edges with a bar. A stripe of 8 dots of another
// colour is plain to see inside a bar; the blend where two bars meet is 2 to 4 dots.
constexpr int kLeastBar = 6;
constexpr int kEdgeBar = 16;
std::vector<int> bar_runs(const RgbImage& m, bool& fills) {
  std::vector<std::pair<int, int>> runs;  // colour, length
  for (int x = 0; x < m.width; x += 2) {
    const int c = colour_class(average(m, x, x + 2, m.height / 2 - colour_bars::kMiddleHalfHeight,
                                       m.height / 2 + colour_bars::kMiddleHalfHeight));
    if (!runs.empty() && runs.back().first == c)
      runs.back().second += 2;
    else
      runs.push_back({c, 2});
  }
  std::vector<int> out;
  for (const auto& [c, n] : runs)
    if (n >= kLeastBar && (out.empty() || out.back() != c)) out.push_back(c);
  fills = !runs.empty() && runs.front().second >= kEdgeBar && runs.back().second >= kEdgeBar;
  return out;
}

std::string bar_list(const std::vector<int>& bars) {
  std::string out;
  for (const int b : bars) out += (out.empty() ? "" : " ") + std::string(kBarNames[b]);
  return out;
}

bool bars_match_description(Seen& s) {
  // The names under the bars, each read as a word of row 23: the bar above each has its colour.
  // A name that cannot be read is not assumed: a person cannot confirm its bar, and answers N.
  const std::string names =
      s.text.size() > colour_bars::kNamesRow ? s.text[colour_bars::kNamesRow] : std::string();
  int read = 0;
  std::string unread;
  for (int c = kWhite; c <= kBlk; ++c) {
    const std::size_t at = names.find(kBarNames[c]);
    if (at == std::string::npos) {
      unread += (unread.empty() ? "" : ", ") + std::string(kBarNames[c]);
      continue;
    }
    ++read;
    const int centre =
        static_cast<int>((at * 2 + std::strlen(kBarNames[c])) * screen::kCellWidth / 2);
    const int above = colour_class(average(s.first, centre - colour_bars::kBarHalfWidth,
                                           centre + colour_bars::kBarHalfWidth,
                                           colour_bars::kBarTop, colour_bars::kBarBottom));
    if (above != c) {
      s.note = std::string("the bar above ") + kBarNames[c] + " looks " + kBarNames[above];
      return false;
    }
  }
  bool fills = false;
  s.memory.bars = bar_runs(s.first, fills);
  s.regions.push_back(region(0, s.first.width, s.first.height / 2 - colour_bars::kMiddleHalfHeight,
                             s.first.height / 2 + colour_bars::kMiddleHalfHeight,
                             "along the middle"));
  const std::vector<int> described = {kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlk};
  s.note = "bars " + bar_list(s.memory.bars) +
           (fills ? " across the width" : " not across the width") +
           format(" (%d names read, each over its bar", read) +
           (unread.empty() ? std::string(")") : "; cannot read " + unread + ")");
  return fills && s.memory.bars == described && unread.empty();
}

bool display_matches_first(Seen& s) {
  bool fills = false;
  const std::vector<int> bars = bar_runs(s.first, fills);
  s.regions.push_back(region(0, s.first.width, s.first.height / 2 - colour_bars::kMiddleHalfHeight,
                             s.first.height / 2 + colour_bars::kMiddleHalfHeight,
                             "along the middle"));
  s.note = "bars " + bar_list(bars) + (fills ? " across the width" : " not across the width") +
           "; the first: " + bar_list(s.memory.bars);
  return fills && bars == s.memory.bars && !bars.empty();
}

// ---- Test 4 ----------------------------------------------------------------------------------

// The colour bands' rows that are black but for the grid's lines: a healthy display has one
// black band of its eight (an eighth of the rows); more than a quarter is colour gone black.
constexpr double kBlackRowsMost = 0.25;

bool stripes_correct(Seen& s) {
  // In the top half, where the colour bands show between the VGA's grey lines, no black stripe
  // of two dots or more; a row black whole (the black band's) has no stripes to see, but the
  // bands are not black whole.
  const RgbImage& m = s.first;
  s.regions.push_back(region(0, m.width, screen::stripes::kBandsTop, screen::stripes::kBandsBottom,
                             "the colour bands"));
  int black_rows = 0, rows = 0;
  for (int y = screen::stripes::kBandsTop; y < screen::stripes::kBandsBottom && y < m.height; ++y) {
    ++rows;
    const double lines = share(m, 0, m.width, y, y + 1, [](Rgb c) { return c == kVgaGrey; });
    if (share(m, 0, m.width, y, y + 1, black) >= 0.98 * (1 - lines)) {
      ++black_rows;
      continue;
    }
    int run = 0;
    for (int x = 0; x < m.width; ++x) {
      run = black(m.at(x, y)) ? run + 1 : 0;
      if (run >= 2) {
        s.note = format("a black stripe of 2 dots or more at (%d, %d)", x - 1, y);
        return false;
      }
    }
  }
  const double part = rows == 0 ? 1.0 : static_cast<double>(black_rows) / rows;
  if (part > kBlackRowsMost) {
    s.note = format("%.2f of the bands' rows (dot rows 16-207) black but for the grid", part);
    return false;
  }
  s.note = format("no black run of 2 dots in the bands (dot rows 16-207); %.2f of the rows black "
                  "but for the grid",
                  part);
  return true;
}
}  // namespace

// The measures are the README's table too.
std::span<const Rule> rules_tests_1_to_4() {
  static const Rule rules[] = {
    {{10, "Do the colors on the left match the adjacent description? (Y/N)", "",
      "each sample line on rows 7-22 (the lower half of its cells, dots 4-219) is, nearest of the "
      "16 text colours, the colour named beside it (a name that cannot be read: N)"},
     left_colours_match_names},
    {{11, "Do the colors on the right match the colors on the left? (Y/N)", "",
      "each band beside row 8 + k (dots 430-629, the lower half of the row; its own dots, not the "
      "black around it, where they make an eighth of the place) is, nearest of the 16 text "
      "colours, the colour of the sample on the left of its row (dots 4-219)"},
     right_colours_match_left},
    {{30, "Do all the color bars match their description? (Y/N)", "",
      "the bar above each name on row 23 has that name's hue (60° sectors; white, grey and black "
      "by saturation below 0.15; a name that cannot be read: N); along the middle, eight bars in "
      "the named order from edge to edge (a run of 6 dots or more of one colour is a bar: a "
      "stripe of another colour inside a bar shows)"},
     bars_match_description},
    {{31, "Does this display match the 1ST? (Y/N)", "",
      "along the middle, the same eight bars as on the first screen, from edge to edge", false},
     display_matches_first},
    {{40, "Is the display correct? (Y/N)", "",
      "in the colour bands (dot rows 16-207) no run of 2 or more black dots, rows black but for "
      "the grid aside, and at most a quarter of the rows so (one band of eight: 0.13)"},
     stripes_correct},
  };
  return rules;
}

}  // namespace korax::op
