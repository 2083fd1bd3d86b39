#include "host/operator/automatic_operator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <string_view>

#include "host/disk/parrot.h"
#include "host/operator/picture.h"
#include "host/operator/screen_reader.h"
#include "host/operator/source_match.h"

namespace korax::op {

namespace {

using machine::Nanos;
using machine::Rgb;
using machine::RgbImage;

constexpr double kGlance = 1.0;      // how long the operator looks at a new screen first
constexpr double kSecondLook = 0.5;  // then again, to see what moves
// Arrow keys towards one item of the test menu before the operator gives up on its highlight
// (the menu has 13 rows), and keys to one unchanged screen before it stops (decided: more than
// any screen of the diagnostics takes, the test menu's way across included).
constexpr int kMenuMoves = 26;
constexpr int kUnchangedKeys = 40;

// printf into a std::string, for the reasons the rules give.
template <class... Args>
std::string format(const char* f, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// ---- What a person tells apart ------------------------------------------------------------

// The VGA's light grey of the test screens' text and lines, which video never draws exactly.
constexpr Rgb kVgaGrey{0xAA, 0xAA, 0xAA};

bool black(Rgb c) { return std::max({c.r, c.g, c.b}) < 48; }
// Video as a person sees it: anything but the black of an empty screen and the VGA's grey.
bool video(Rgb c) { return !black(c) && !(c == kVgaGrey); }

constexpr const char* kTextColourNames[16] = {
    "Black",     "Blue",        "Green",      "Cyan",      "Red",           "Magenta",
    "Brown",     "White",       "Dark Gray",  "Light Blue", "Light Green",  "Light Cyan",
    "Light Red", "Light Magenta", "Yellow",   "Intensified White"};

// The eight colours the colour bars are named by, and "other".
enum Colour { kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlk, kOther };
constexpr const char* kBarNames[] = {"WHITE", "YELLOW", "CYAN", "GREEN", "MAGENTA",
                                     "RED",   "BLUE",   "BLK",  "other"};

// By hue in 60° sectors, grey and black by low saturation.
int colour_class(Rgb c) {
  const double sat = saturation(c);
  const int lum = (c.r + c.g + c.b) / 3;
  if (sat < 0.15) return lum > 150 ? kWhite : lum < 60 ? kBlk : kOther;
  if (lum < 40) return kBlk;
  const double h = hue(c);
  const struct {
    double centre;
    int colour;
  } sectors[] = {{0, kRed},    {60, kYellow},   {120, kGreen}, {180, kCyan},
                 {240, kBlue}, {300, kMagenta}, {360, kRed}};
  for (const auto& s : sectors)
    if (std::abs(h - s.centre) <= 30) return s.colour;
  return kOther;
}

// The share of [x0, x1) × [y0, y1) for which `pred` holds.
template <class Pred>
double share(const RgbImage& m, int x0, int x1, int y0, int y1, Pred pred) {
  clip(m.width, m.height, x0, x1, y0, y1);
  long n = 0, yes = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++n, yes += pred(m.at(x, y));
  return n == 0 ? 0.0 : static_cast<double>(yes) / static_cast<double>(n);
}

struct Box {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  long count = 0;
  bool empty() const { return count == 0; }
  int width() const { return empty() ? 0 : right - left + 1; }
  int height() const { return empty() ? 0 : bottom - top + 1; }
  long area() const { return static_cast<long>(width()) * height(); }
  double fill() const { return empty() ? 0.0 : static_cast<double>(count) / static_cast<double>(area()); }
};

template <class Pred>
Box box_where(const RgbImage& m, int x0, int x1, int y0, int y1, Pred pred) {
  clip(m.width, m.height, x0, x1, y0, y1);
  Box b;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (pred(x, y)) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
        ++b.count;
      }
  return b;
}

// The VGA's grey lines of a grid drawn with line characters: the columns (or rows) in which a
// long run of them stands, each as its first and last dot.
std::vector<std::pair<int, int>> grid_lines(const RgbImage& m, bool vertical, int y_limit) {
  y_limit = std::clamp(y_limit, 0, m.height);
  const int extent = vertical ? m.width : y_limit;
  std::vector<std::pair<int, int>> lines;
  for (int i = 0; i < extent; ++i) {
    int n = 0;
    const int across = vertical ? y_limit : m.width;
    for (int j = 0; j < across; ++j) n += (vertical ? m.at(i, j) : m.at(j, i)) == kVgaGrey;
    if (n < across * 6 / 10) continue;
    if (!lines.empty() && lines.back().second == i - 1)
      lines.back().second = i;
    else
      lines.push_back({i, i});
  }
  return lines;
}

// How far `at` lies from the nearest of the lines.
int distance_to(const std::vector<std::pair<int, int>>& lines, int at) {
  int best = 1 << 20;
  for (const auto& [a, b] : lines)
    best = std::min(best, at < a ? a - at : at > b ? at - b : 0);
  return best;
}

// How well `what` can be read somewhere in the text: the best share of its letters found in
// place, over every row and offset. A person reads a phrase through a few spoiled letters.
double legible(const std::vector<std::string>& text, std::string_view what) {
  if (what.empty()) return 0;
  std::size_t best = 0;  // the most letters found in place
  for (const std::string& row : text) {
    if (row.size() < what.size()) continue;
    for (std::size_t at = 0; at + what.size() <= row.size() && best < what.size(); ++at) {
      std::size_t same = 0;
      for (std::size_t i = 0; i < what.size(); ++i) same += row[at + i] == what[i];
      best = std::max(best, same);
    }
  }
  return static_cast<double>(best) / static_cast<double>(what.size());
}

bool has(const std::vector<std::string>& text, std::string_view what) {
  return legible(text, what) >= 0.8;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The first row of the screen with any text on it, trimmed; empty for a blank screen.
std::string first_text_row(const std::vector<std::string>& text) {
  for (const std::string& row : text)
    if (!trimmed(row).empty()) return trimmed(row);
  return "";
}

// ---- What the operator is shown and has heard ---------------------------------------------------

struct Seen {
  const RgbImage& first;                 // the picture after a moment's glance
  const RgbImage& later;                 // half a second later
  const std::vector<std::string>& text;  // the text read on the first
  const Ears& ears;
  Nanos since;                 // when the key before the question went in
  Nanos asked;                 // when the question came up (the operator's glance began)
  Nanos now;                   // when the operator answers
  std::vector<int>& bars;      // test 3's first bars, remembered for its second question
  Nanos& line_heard;           // when the line audio question came up, remembered for the next
  Nanos& line_answered;        // and when it was answered: the playback comes after
  std::string note;            // what the rule found, for the record
  std::vector<Region> regions = {};  // where it looked, for the record (optional)
  const Senses* senses = nullptr;    // what it knows of the sources (none: nothing)
  // The sources' pictures at the moments compared, each made once for all the rule's comparisons.
  std::map<std::pair<int, Nanos>, std::optional<SourceLines>> frames = {};
};

// The picture the source on `input` sent at `t`, as the operator knows it; null where none with
// a picture is plugged in.
SourceLines* source_at(Seen& s, int input, Nanos t) {
  auto [it, made] = s.frames.try_emplace({input, t});
  if (made) {
    if (auto frame = s.senses->source(input, t)) it->second.emplace(std::move(*frame));
  }
  return it->second ? &*it->second : nullptr;
}

// The first look's time: half a second before the answer.
Nanos first_look(const Seen& s) {
  return s.now - static_cast<Nanos>(kSecondLook * static_cast<double>(machine::kSecond));
}

// Judged against the source known to be plugged in: its picture on at least this share of the
// screen's blocks, at a gain from its luminance that shows a picture (a fill has none; the card
// at its set contrast about 1.4); colour on at least half of the blocks where the source has
// colour, and colour in at least 2 % of the source's picture (a grey source: N).
constexpr double kSourceShown = 0.9;
constexpr double kLeastGain = 0.3;
constexpr double kSourceColoured = 0.02;
constexpr double kColourKept = 0.5;
// A screen white or black whole shows no picture, whatever the fit says: at least this share of
// the blocks neither.
constexpr double kLeastUnclipped = 0.5;

// How long before a look the frame it shows may have left a moving source, in steps.
constexpr Nanos kShownLate = 400 * machine::kMilli;
constexpr Nanos kLateStep = 50 * machine::kMilli;

// The picture the source sends that the screen shows best over [x0, x1) × [y0, y1) (of the
// sources plugged in, the one it matches most), at the first look; none when no source with a
// picture is known. `moving` tells whether that source's picture changes between the two looks.
struct SourceSeen {
  SourceMatch match;
  int input = 0;
  bool moving = true;
};
std::optional<SourceSeen> source_seen(Seen& s, int x0, int x1, int y0, int y1,
                                      const std::vector<bool>* skip = nullptr, Placement at = {}) {
  if (s.senses == nullptr || !s.senses->source) return std::nullopt;
  std::optional<SourceSeen> best;
  for (int input = 0; input < 3; ++input) {
    const Nanos t = first_look(s);
    SourceLines* frame = source_at(s, input, t);
    if (frame == nullptr) continue;
    SourceSeen seen{compare_with_source(s.first, *frame, x0, x1, y0, y1, skip, at), input,
                    frame->frame().kind() != machine::SourceFrame::Kind::Still};
    // A moving picture may show a frame from a moment before the look (the card shows what it
    // last sampled): the moments up to kShownLate before, where the picture lies as found.
    Placement found = at;
    found.column += seen.match.shift;
    found.line += seen.match.down;
    found.scale = seen.match.scale;
    found.tall *= seen.match.tall;
    for (Nanos late = kLateStep; seen.moving && late <= kShownLate && seen.match.shown < kSourceShown; late += kLateStep) {
      SourceLines* earlier = source_at(s, input, t - late);
      if (earlier == nullptr) break;
      SourceMatch m = compare_with_source(s.first, *earlier, x0, x1, y0, y1, skip, found);
      m.shift = seen.match.shift, m.down = seen.match.down, m.tall = seen.match.tall;
      if (m.shown > seen.match.shown) seen.match = std::move(m);
    }
    if (!best || seen.match.shown > best->match.shown) best = std::move(seen);
  }
  return best;
}

// A region of [x0, x1) × [y0, y1) for the record.
Region region(int x0, int x1, int y0, int y1, std::string label) {
  return {x0, y0, x1 - x0, y1 - y0, std::move(label)};
}
Region region(const Box& b, std::string label) {
  return {b.left, b.top, b.width(), b.height(), std::move(label)};
}

// ---- Test 1 ----------------------------------------------------------------------------------

// The text colour named on a row of the colour list (columns 27 to 43), or -1 if none reads.
// Each name stands in the middle of 17 places padded with underscores; only its letters count,
// read in their places, so that a letter or two lost to the picture still leaves the name.
int colour_named(const Seen& s, int row) {
  if (row >= static_cast<int>(s.text.size())) return -1;
  const std::string field = s.text[static_cast<std::size_t>(row)].substr(27, 17);
  int best = -1;
  double best_share = 0.6;
  for (int k = 0; k < 16; ++k) {
    const std::string_view name = kTextColourNames[k];
    const std::size_t at = (17 - name.size()) / 2;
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
  const int y = row * 16;
  return nearest_text_colour(average(m, x0, x1, y + 10, y + 15));
}

// The colour named on each row 7 + k of the list (-1 where the name cannot be read), and how
// many names could be read. A name that cannot be read is not assumed: a person cannot confirm
// a colour against it.
int colours_named(Seen& s, std::array<int, 16>& named) {
  int read = 0;
  for (int k = 0; k < 16; ++k) {
    named[static_cast<std::size_t>(k)] = colour_named(s, 7 + k);
    read += named[static_cast<std::size_t>(k)] >= 0;
  }
  return read;
}

bool left_colours_match_names(Seen& s) {
  s.regions.push_back(region(4, 220, 7 * 16, 23 * 16, "the sample lines"));
  std::array<int, 16> named{};
  colours_named(s, named);
  for (int k = 0; k < 16; ++k) {
    const int want = named[static_cast<std::size_t>(k)];
    if (want < 0) {
      s.note = format("the name beside sample %d (row %d) cannot be read", k, 7 + k);
      return false;
    }
    const int got = row_colour(s.first, 7 + k, 4, 220);
    if (got != want) {
      s.note = format("sample %d nearest %s, named %s", k, kTextColourNames[got],
                      kTextColourNames[want]);
      return false;
    }
  }
  s.note = "all 16 samples (rows 7-22) nearest the colour named beside them";
  return true;
}

// The bands on the right imitate the samples on the left of their rows: each band's nearest text
// colour is its left-hand sample's.
bool right_colours_match_left(Seen& s) {
  s.regions.push_back(region(430, 630, 8 * 16, 23 * 16, "the bands"));
  std::string seen;
  for (int k = 1; k < 16; ++k) {
    const int want = row_colour(s.first, 7 + k, 4, 220);
    const int got = row_colour(s.first, 7 + k, 430, 630);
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
// a few dots, and whether they reach both edges.
std::vector<int> bar_runs(const RgbImage& m, bool& fills) {
  std::vector<std::pair<int, int>> runs;  // colour, length
  for (int x = 0; x < m.width; x += 2) {
    const int c = colour_class(average(m, x, x + 2, m.height / 2 - 20, m.height / 2 + 20));
    if (!runs.empty() && runs.back().first == c)
      runs.back().second += 2;
    else
      runs.push_back({c, 2});
  }
  std::vector<int> out;
  for (const auto& [c, n] : runs)
    if (n >= 16 && (out.empty() || out.back() != c)) out.push_back(c);
  fills = !runs.empty() && runs.front().second >= 16 && runs.back().second >= 16;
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
  const std::string names = s.text.size() > 23 ? s.text[23] : std::string();
  int read = 0;
  std::string unread;
  for (int c = kWhite; c <= kBlk; ++c) {
    const std::size_t at = names.find(kBarNames[c]);
    if (at == std::string::npos) {
      unread += (unread.empty() ? "" : ", ") + std::string(kBarNames[c]);
      continue;
    }
    ++read;
    const int centre = static_cast<int>((at * 2 + std::strlen(kBarNames[c])) * 9 / 2);
    const int above = colour_class(average(s.first, centre - 4, centre + 4, 150, 250));
    if (above != c) {
      s.note = std::string("the bar above ") + kBarNames[c] + " looks " + kBarNames[above];
      return false;
    }
  }
  bool fills = false;
  s.bars = bar_runs(s.first, fills);
  s.regions.push_back(region(0, s.first.width, s.first.height / 2 - 20, s.first.height / 2 + 20,
                             "along the middle"));
  const std::vector<int> described = {kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlk};
  s.note = "bars " + bar_list(s.bars) + (fills ? " across the width" : " not across the width") +
           format(" (%d names read, each over its bar", read) +
           (unread.empty() ? std::string(")") : "; cannot read " + unread + ")");
  return fills && s.bars == described && unread.empty();
}

bool display_matches_first(Seen& s) {
  bool fills = false;
  const std::vector<int> bars = bar_runs(s.first, fills);
  s.regions.push_back(region(0, s.first.width, s.first.height / 2 - 20, s.first.height / 2 + 20,
                             "along the middle"));
  s.note = "bars " + bar_list(bars) + (fills ? " across the width" : " not across the width") +
           "; the first: " + bar_list(s.bars);
  return fills && bars == s.bars && !bars.empty();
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
  s.regions.push_back(region(0, m.width, 16, 208, "the colour bands"));
  int black_rows = 0, rows = 0;
  for (int y = 16; y < 208 && y < m.height; ++y) {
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

// ---- Test 6 ----------------------------------------------------------------------------------

// The picture's rows above its question's text row.
int rows_end(const Seen& s) {
  return s.first.height - s.first.height / std::max<int>(1, static_cast<int>(s.text.size()));
}

// A colour of the VGA's own: each channel one of its four levels (a VGA that shows its colours
// wrong keeps to them too). The card's video, sampled and converted, lands on them only by chance.
bool vga_colour(Rgb c) {
  const auto level = [](std::uint8_t v) { return v == 0 || v == 0x55 || v == 0xAA || v == 0xFF; };
  return level(c.r) && level(c.g) && level(c.b);
}

// The shares of full-screen video: of the screen above the question's row covered by the
// picture (what is not of the VGA's own colours), moving or still, bright or dark; and the share
// of that picture that is coloured.
constexpr double kFullScreen = 0.9;
constexpr double kColourVideo = 0.1;   // a picture with colour: the built-in one is 0.83
constexpr double kGreyVideo = 0.02;    // a black-and-white one
// A fill of one colour is no picture (a card that samples nothing shows what its memory held):
// at most this share of the video one colour; a picture, moving or still, has more (a dark
// still gradient in black and white: 0.84 one grey; the moving picture 0.06).
constexpr double kFlatMost = 0.95;

// Video over the whole screen but the question's row: its share of the dots, its colour (or
// none, for black and white), and, for the record, how much of it changed between the two looks
// (a still source is as full-screen as a moving one).
bool full_screen_video(Seen& s, bool colour) {
  const RgbImage& m = s.first;
  const int y_end = rows_end(s);
  s.regions.push_back(region(0, m.width, 0, y_end, "the screen above the question"));
  long n = 0, video_dots = 0, coloured_dots = 0, moved_dots = 0;
  // The most common colour, if one makes more than half of the video (a vote: a colour gains a
  // vote at each of its dots and loses one at each other dot), is counted on a second pass.
  const auto key = [](Rgb c) { return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b); };
  std::uint32_t candidate = 0;
  long votes = 0;
  for (int y = 0; y < y_end; ++y)
    for (int x = 0; x < m.width; ++x) {
      const Rgb c = m.at(x, y), d = s.later.at(x, y);  // the two looks
      ++n;
      if (vga_colour(c)) continue;
      ++video_dots;
      if (votes == 0) candidate = key(c);
      votes += key(c) == candidate ? 1 : -1;
      coloured_dots += saturation(c) >= 0.2;
      moved_dots += differs(c, d);
    }
  long flat = 0;
  for (int y = 0; y < y_end && votes > 0; ++y)
    for (int x = 0; x < m.width; ++x) flat += key(m.at(x, y)) == candidate && !vga_colour(m.at(x, y));
  const auto part = [](long k, long of) {
    return of == 0 ? 0.0 : static_cast<double>(k) / static_cast<double>(of);
  };
  const double covered = part(video_dots, n), col = part(coloured_dots, video_dots),
               moved = part(moved_dots, video_dots);
  const double one_colour = part(flat, video_dots);
  s.note = format("video over %.3f of the screen, %.3f of it coloured, %.2f of it changed in 0.5 s, ",
                  covered, col, moved) +
           (one_colour > 0.5 ? format("%.2f of it one colour", one_colour)
                             : std::string("under half of it one colour"));
  // Knowing the source: its picture where it should be, the card's colour allowed for.
  const auto seen = source_seen(s, 0, m.width, 0, y_end);
  if (seen) {
    const SourceMatch& k = seen->match;
    s.note += format("; V%d's %s%s picture shown over %.3f of the screen's blocks (gain %.2f), "
                     "%.2f of them neither white nor black whole, "
                     "colour kept on %.2f of the %.2f where the source has it (%.4f pels a dot, "
                     "%+.1f columns, %+d lines%s)",
                     seen->input + 1, seen->moving ? "moving" : "still", k.structured ? "" : " flat",
                     k.shown, k.luma_gain, k.unclipped, k.colour_kept, k.source_coloured, k.scale,
                     k.shift, k.down, k.tall != 1.0 ? ", heightened by 17/16" : "");
  }
  if (seen && seen->match.structured) {
    // The source's picture where it should be, whatever the rest of the screen looks like: a
    // picture squashed above a black band, or shifted, or another picture, is not the source's.
    const SourceMatch& k = seen->match;
    const bool shown = k.shown >= kSourceShown && k.luma_gain >= kLeastGain && k.unclipped >= kLeastUnclipped;
    if (!colour) return shown && col <= kGreyVideo;
    return shown && k.source_coloured >= kSourceColoured && k.colour_kept >= kColourKept;
  }
  return covered >= kFullScreen && one_colour <= kFlatMost &&
         (colour ? col >= kColourVideo : col <= kGreyVideo);
}

bool black_and_white_video(Seen& s) { return full_screen_video(s, false); }
bool colour_video(Seen& s) { return full_screen_video(s, true); }

// ---- Test 7 ----------------------------------------------------------------------------------

// The video images on a plain background: in each quarter of the screen the box around what is
// not background, and how fully the image fills it.
std::array<Box, 4> images(const RgbImage& m) {
  std::map<std::uint32_t, long> counts;
  for (int y = 16; y < std::min(384, m.height); y += 2)
    for (int x = 0; x < m.width; x += 2) {
      const Rgb c = m.at(x, y);
      ++counts[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
    }
  if (counts.empty()) return {};
  const auto most =
      std::max_element(counts.begin(), counts.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  const Rgb bg{static_cast<std::uint8_t>(most->first >> 16),
               static_cast<std::uint8_t>(most->first >> 8), static_cast<std::uint8_t>(most->first)};
  // The fill's colour shifts a little next to an image (their groups of four share colour). An
  // image is wider than a line: a dot counts where it and the two right of it differ from the
  // background (a card's black dot beside a grid line is not an image).
  const auto differs_from_bg = [&](int x, int y) {
    if (x >= m.width) return false;
    const Rgb c = m.at(x, y);
    return !(c == kVgaGrey) &&
           std::abs(c.r - bg.r) + std::abs(c.g - bg.g) + std::abs(c.b - bg.b) > 30;
  };
  const auto is_image = [&](int x, int y) {
    return differs_from_bg(x, y) && differs_from_bg(x + 1, y) && differs_from_bg(x + 2, y);
  };
  std::array<Box, 4> out;
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q % 2) * 360, y0 = q < 2 ? 16 : 200, y1 = q < 2 ? 200 : 384;
    Box& b = out[static_cast<std::size_t>(q)];
    b = box_where(m, x0, x0 + 360, y0, y1, is_image);
    if (!b.empty()) b.right = std::min(b.right + 2, m.width - 1);  // the run's last two dots
  }
  return out;
}

bool four_compressed_images(Seen& s) {
  const auto boxes = images(s.first);
  const Rgb bg = s.first.at(2, 200);
  std::string sizes;
  bool ok = colour_class(bg) == kBlue;
  for (std::size_t q = 0; q < 4; ++q) {
    const Box& b = boxes[q];
    if (!b.empty()) s.regions.push_back(region(b, format("image %zu", q + 1)));
    sizes += format("%s%dx%d fill %.2f", q ? ", " : "", b.width(), b.height(), b.fill());
    ok = ok && b.fill() >= 0.85 && std::abs(b.width() - 180) <= 36 &&
         std::abs(b.height() - 120) <= 30;
  }
  s.note = std::string(colour_class(bg) == kBlue ? "blue" : "no blue") +
           " background; images a quarter: " + sizes;
  return ok;
}

// How far from a grid line an image's edge may lie and still fit. Decided from the healthy card:
// the pattern the diagnostics load keeps 180 of the 720 columns, while the grid's cells are 19
// characters (171 dots) wide, so a healthy image's right edge lies 9 dots past its line; a fault
// that makes the images larger puts them tens of dots out. The threshold lies halfway between
// (9 dots of margin each way).
constexpr int kFitDots = 18;

bool images_fit_grid(Seen& s) {
  // Each image between two of the grid's vertical lines and on top of a horizontal one: its left,
  // right and bottom edges on those lines (within a few dots).
  const auto boxes = images(s.first);
  const auto verticals = grid_lines(s.first, true, 384);
  const auto horizontals = grid_lines(s.first, false, 384);
  std::string edges;
  bool fits = !verticals.empty() && !horizontals.empty();
  for (const Box& b : boxes) {
    if (!b.empty()) s.regions.push_back(region(b, "an image"));
    if (b.empty()) {
      s.note = "an image is missing";
      return false;
    }
    const int l = distance_to(verticals, b.left), r = distance_to(verticals, b.right),
              d = distance_to(horizontals, b.bottom);
    edges += format("%s[%d %d %d]", edges.empty() ? "" : " ", l, r, d);
    fits = fits && l <= kFitDots && r <= kFitDots && d <= kFitDots;
  }
  s.note = "left, right, bottom edges' dots from the grid lines: " + edges;
  return fits;
}

// ---- Test 8 ----------------------------------------------------------------------------------

// The box around the largest 4-connected patch of the blocks marked in a grid `bw` blocks wide
// (each of kBlock × kBlock dots), whose first row is dot row `top`.
Box largest_patch(const std::vector<std::uint8_t>& marked, int bw, int top, int block) {
  std::vector<int> label(marked.size(), 0);
  const int bh = bw == 0 ? 0 : static_cast<int>(marked.size()) / bw;
  Box best;
  int next = 0;
  for (std::size_t start = 0; start < marked.size(); ++start) {
    if (!marked[start] || label[start] != 0) continue;
    ++next;
    Box b;
    std::vector<std::size_t> todo{start};
    label[start] = next;
    while (!todo.empty()) {
      const std::size_t i = todo.back();
      todo.pop_back();
      const int bx = static_cast<int>(i) % bw, by = static_cast<int>(i) / bw;
      b.left = std::min(b.left, bx * block), b.right = std::max(b.right, bx * block + block - 1);
      b.top = std::min(b.top, top + by * block), b.bottom = std::max(b.bottom, top + by * block + block - 1);
      b.count += block * block;
      const std::pair<int, int> around[] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
      for (const auto& [nx, ny] : around) {
        if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
        const std::size_t j = static_cast<std::size_t>(ny * bw + nx);
        if (marked[j] && label[j] == 0) label[j] = next, todo.push_back(j);
      }
    }
    if (b.count > best.count) best = b;
  }
  return best;
}

// A still rectangle in moving video: the blocks of 8 × 8 dots of which nothing moved between the
// two looks (a moving picture leaves a dot here and there the same, never a whole block), and
// the box around the largest patch of them that hang together.
Box still_part(const Seen& s) {
  constexpr int kBlock = 8;
  const int bw = s.first.width / kBlock, bh = std::min(384, s.first.height) / kBlock;
  std::vector<std::uint8_t> still(static_cast<std::size_t>(bw * bh), 0);
  for (int by = 2; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const int x0 = bx * kBlock, y0 = by * kBlock;
      const double moved = changed(s.first, s.later, x0, x0 + kBlock, y0, y0 + kBlock);
      still[static_cast<std::size_t>(by * bw + bx)] =
          moved == 0.0 && share(s.first, x0, x0 + kBlock, y0, y0 + kBlock, video) > 0.5;
    }
  return largest_patch(still, bw, 0, kBlock);
}

// Test 8 with a still source, which leaves the whole picture unchanged: the live video is the
// source's picture where it should be, around a patch that does not move and shows something
// else. With `quarter` that patch is the source's picture a quarter its size (the frozen image,
// sampled a pixel in four with its corner near (185, 118)); without, it is whatever differs from
// the source (the parrot, which the next rule looks for).
constexpr double kQuarterShown = 0.8;
bool still_source_around_frozen(Seen& s, Box& still, const SourceSeen& seen, bool quarter) {
  const SourceMatch& k = seen.match;
  const int bw = k.across;
  std::vector<std::uint8_t> differs(k.match.size(), 0);
  for (std::size_t i = 0; i < k.match.size(); ++i) {
    const int x0 = static_cast<int>(i) % bw * kMatchBlock, y0 = 16 + static_cast<int>(i) / bw * kMatchBlock;
    differs[i] = k.compared[i] && !k.match[i] &&
                 changed(s.first, s.later, x0, x0 + kMatchBlock, y0, y0 + kMatchBlock) == 0.0;
  }
  still = largest_patch(differs, bw, 16, kMatchBlock);
  double window = 0;
  if (quarter) {
    // The frozen image where it fits best near its place: the source a pixel in four.
    int best_x = 185, best_y = 118;
    for (int wy = 118 - 12; wy <= 118 + 12; wy += 6)
      for (int wx = 185 - 12; wx <= 185 + 12; wx += 6) {
        const Placement at{1.0 - 4.0 * wx, 1.0 - 4.0 * wy, 4};
        const auto q = source_seen(s, wx, wx + 176, wy, wy + 112, nullptr, at);
        if (q && q->input == seen.input && q->match.shown > window)
          window = q->match.shown, best_x = wx, best_y = wy;
      }
    still = Box{best_x, best_x + 179, best_y, best_y + 119, 180 * 120};
    if (changed(s.first, s.later, best_x, best_x + 180, best_y, best_y + 120) > 0.0) window = 0;
  }
  if (!still.empty()) s.regions.push_back(region(still, quarter ? "the frozen image" : "the still patch"));
  // The source's picture around it.
  std::vector<bool> skip(k.match.size(), false);
  for (std::size_t i = 0; i < skip.size(); ++i) {
    const int x0 = static_cast<int>(i) % bw * kMatchBlock, y0 = 16 + static_cast<int>(i) / bw * kMatchBlock;
    skip[i] = !still.empty() && x0 + kMatchBlock > still.left && x0 <= still.right &&
              y0 + kMatchBlock > still.top && y0 <= still.bottom;
  }
  const auto around = source_seen(s, 0, 720, 16, 384, &skip);
  const double shown = around ? around->match.shown : 0.0;
  const int cx = (still.left + still.right) / 2, cy = (still.top + still.bottom) / 2;
  s.note = format("V%d's still picture shown over %.3f of the blocks around a still box %d..%d x "
                  "%d..%d (fill %.2f)",
                  seen.input + 1, shown, still.left, still.right, still.top, still.bottom, still.fill());
  if (quarter) s.note += format("; the box shows the source a quarter its size on %.3f of its blocks", window);
  const bool placed = still.count >= 720 * 368 / 60 && std::abs(cx - 360) <= 120 && std::abs(cy - 192) <= 90;
  return placed && shown >= kSourceShown &&
         (quarter ? window >= kQuarterShown : still.fill() >= 0.8);
}

// Whether a source plugged in sends a still picture (only then is the screen compared with it
// here: a moving source's live video is judged by what moves).
bool still_source_plugged(Seen& s) {
  if (s.senses == nullptr || !s.senses->source) return false;
  for (int input = 0; input < 3; ++input)
    if (const SourceLines* frame = source_at(s, input, first_look(s));
        frame != nullptr && frame->frame().kind() == machine::SourceFrame::Kind::Still)
      return true;
  return false;
}

bool live_around_still(Seen& s, Box& still, bool quarter) {
  if (still_source_plugged(s))
    if (const auto seen = source_seen(s, 0, 720, 16, 384); seen && !seen->moving && seen->match.structured)
      return still_source_around_frozen(s, still, *seen, quarter);
  still = still_part(s);
  if (!still.empty()) s.regions.push_back(region(still, "the still patch"));
  const double around = changed(s.first, s.later, 0, 720, 16, 384);
  const double covered = share(s.first, 0, 720, 16, 384, video);
  const int cx = (still.left + still.right) / 2, cy = (still.top + still.bottom) / 2;
  s.note = format("still box %d..%d x %d..%d (fill %.2f), video %.2f, changed %.2f", still.left,
                  still.right, still.top, still.bottom, still.fill(), covered, around);
  return still.count >= 720 * 368 / 60 && still.fill() >= 0.8 && std::abs(cx - 360) <= 120 &&
         std::abs(cy - 192) <= 90 && around >= 0.5 && covered >= 0.9;
}

bool frozen_image_in_live_video(Seen& s) {
  Box still;
  return live_around_still(s, still, true);
}

// The parrot the project draws, as the card shows its pels.
const RgbImage& parrot() {
  static const RgbImage picture = [] {
    const std::vector<std::uint16_t> pels = host::disk::encode_pels(host::disk::draw_parrot());
    return host::disk::show_pels(pels, host::disk::kPictureWidth, host::disk::kPictureHeight);
  }();
  return picture;
}

// A person recognises the parrot at the scale they see it from the bench, not dot by dot: the
// picture is compared in blocks of kParrotBlock × kParrotBlock dots, each block's average colour
// within kParrotNear (summed over red, green and blue) of the parrot's there.
constexpr int kParrotBlock = 8;
constexpr int kParrotNear = 60;

// The average colour of each block of the parrot, row by row.
const std::vector<Rgb>& parrot_blocks() {
  static const std::vector<Rgb> blocks = [] {
    const RgbImage& p = parrot();
    std::vector<Rgb> out;
    for (int y = 0; y + kParrotBlock <= p.height; y += kParrotBlock)
      for (int x = 0; x + kParrotBlock <= p.width; x += kParrotBlock)
        out.push_back(average(p, x, x + kParrotBlock, y, y + kParrotBlock));
    return out;
  }();
  return blocks;
}

// The share of the parrot's blocks that the screen shows, placed with its corner at (x0, y0).
double parrot_match(const RgbImage& m, int x0, int y0) {
  const RgbImage& p = parrot();
  const std::vector<Rgb>& blocks = parrot_blocks();
  const int across = p.width / kParrotBlock;
  long same = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const int x = x0 + static_cast<int>(i) % across * kParrotBlock;
    const int y = y0 + static_cast<int>(i) / across * kParrotBlock;
    if (x < 0 || y < 0 || x + kParrotBlock > m.width || y + kParrotBlock > m.height) continue;
    const Rgb a = average(m, x, x + kParrotBlock, y, y + kParrotBlock), b = blocks[i];
    same += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= kParrotNear;
  }
  return blocks.empty() ? 0.0 : static_cast<double>(same) / static_cast<double>(blocks.size());
}

// The still centre shows the project's parrot: at the best place near the still box, at least
// 80 % of its blocks like the parrot's.
bool parrot_in_live_video(Seen& s) {
  Box still;
  const bool live = live_around_still(s, still, false);
  if (still.empty()) return false;
  int bx = still.left, by = still.top;
  double best = -1;
  for (int dy = -12; dy <= 12; dy += 2)
    for (int dx = -12; dx <= 12; dx += 2) {
      const double m = parrot_match(s.first, still.left + dx, still.top + dy);
      if (m > best) best = m, bx = still.left + dx, by = still.top + dy;
    }
  const int cx = bx, cy = by;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const double m = parrot_match(s.first, cx + dx, cy + dy);
      if (m > best) best = m, bx = cx + dx, by = cy + dy;
    }
  s.note += format("; the parrot at (%d, %d): %.3f of its %dx%d blocks", bx, by, best,
                   kParrotBlock, kParrotBlock);
  s.regions.push_back(region(bx, bx + parrot().width, by, by + parrot().height, "the parrot"));
  return live && best >= 0.8;
}

// ---- Test 9 ----------------------------------------------------------------------------------

// How far the black area's edges may lie from the grid's lines and still be on them. Decided from
// the healthy card: the larger area's edges lie up to 3 dots inside its lines (video shows in
// those dots), a display that ignores the expansion puts them tens of dots off.
constexpr int kEdgeDots = 6;
// The share of the area inside the lines, less the edges' own allowance, that must be black or
// the message's letters. Healthy: 1.000 (the edges' video slivers left to the edge rule); a
// patch of video there of 1 % of the area (some 30 × 30 dots) is plain to see.
constexpr double kInsideBlack = 0.99;

// The black area carrying the message in live video, its edges on the grid's lines.
bool black_rectangle_fits_grid(Seen& s) {
  const RgbImage& m = s.first;
  const auto v = grid_lines(m, true, 384), h = grid_lines(m, false, 384);
  if (v.size() != 2 || h.size() != 2) {
    s.note = format("%zu vertical and %zu horizontal grid lines", v.size(), h.size());
    return false;
  }
  // The area is wider than a dot: a dot counts where it and the two right of it are black (a
  // card's black dot beside a line of the grid is not the area).
  const auto black_dot = [&](int x, int y) { return x < m.width && m.at(x, y) == Rgb{0, 0, 0}; };
  const auto dark = [&](int x, int y) {
    return black_dot(x, y) && black_dot(x + 1, y) && black_dot(x + 2, y);
  };
  Box area = box_where(m, 0, m.width, 16, 384, dark);
  if (!area.empty()) area.right = std::min(area.right + 2, m.width - 1);
  if (!area.empty()) s.regions.push_back(region(area, "the black area"));
  const int x0 = v[0].second + 1, x1 = v[1].first, y0 = h[0].second + 1, y1 = h[1].first;
  // Inside, nothing of the video: black, and the message's letters in the VGA's own colours
  // (each channel one of its four levels, whatever colours the VGA shows). The dots within the
  // edges' allowance of a line are the edge rule's to judge.
  const auto vga_levels = [](Rgb c) {
    const auto level = [](std::uint8_t v) { return v == 0 || v == 0x55 || v == 0xAA || v == 0xFF; };
    return level(c.r) && level(c.g) && level(c.b);
  };
  const double inside =
      share(m, x0 + kEdgeDots, x1 - kEdgeDots, y0 + kEdgeDots, y1 - kEdgeDots, vga_levels);
  const int edge = std::max({std::abs(area.left - x0), std::abs(area.right - (x1 - 1)),
                             std::abs(area.top - y0), std::abs(area.bottom - (y1 - 1))});
  double left = share(m, 0, v[0].first, 16, 368, video);
  double right = share(m, v[1].second + 1, m.width, 16, 368, video);
  double moving = changed(s.first, s.later, 0, v[0].first, 16, 368);
  const std::string where =
      area.empty() ? std::string("no black area")
                   : format("black area %d..%d x %d..%d, edges within %d dots of the grid",
                            area.left, area.right, area.top, area.bottom, edge);
  s.note = where + format("; inside black %.3f; video left %.2f right %.2f, changed %.2f", inside,
                          left, right, moving);
  // Knowing the source: the live video is its picture where it should be (moving or still,
  // bright or dark).
  // The card's colour is learnt from the whole picture around the black area, then the blocks
  // left and right of the grid are counted.
  const int bw = m.width / kMatchBlock, bh = (368 - 16) / kMatchBlock;
  std::vector<bool> skip(static_cast<std::size_t>(bw * bh), false);
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const int x = bx * kMatchBlock, y = 16 + by * kMatchBlock;
      skip[static_cast<std::size_t>(by * bw + bx)] = x + kMatchBlock > v[0].first &&
                                                      x <= v[1].second && y + kMatchBlock > h[0].first &&
                                                      y <= h[1].second;
    }
  // The second area's screen shows the display enlarged by 17/16 about its corner.
  Placement at;
  if (has(s.text, "located in a larger black")) at.zoom = 17.0 / 16.0;
  if (const auto seen = source_seen(s, 0, bw * kMatchBlock, 16, 368, &skip, at); seen && seen->match.structured) {
    const SourceMatch& k = seen->match;
    const auto part = [&](int from, int to) {
      int n = 0, yes = 0;
      for (std::size_t i = 0; i < k.match.size(); ++i) {
        const int x = static_cast<int>(i) % k.across * kMatchBlock;
        if (!k.compared[i] || x < from || x + kMatchBlock > to) continue;
        ++n, yes += k.match[i];
      }
      return n == 0 ? 0.0 : static_cast<double>(yes) / n;
    };
    left = part(0, v[0].first), right = part(v[1].second + 1, m.width);
    if (!seen->moving) moving = 1.0;  // a still source's picture is live, and still
    s.note += format("; V%d's picture left %.2f right %.2f of the blocks", seen->input + 1, left, right);
  }
  return !area.empty() && inside >= kInsideBlack && edge <= kEdgeDots && left >= 0.8 &&
         right >= 0.8 && moving >= 0.3;
}

// ---- Tests 21 and 22 -------------------------------------------------------------------------

// A level a person hears at the speakers, in dB of full scale: a line source at -44 dBFS is
// plainly heard, one at -70 is not; through the volume the diagnostics set (13 dB down: -57 and
// -83 dBFS at the speakers) the threshold lies halfway, 13 dB from each.
constexpr double kHeardDb = -70.0;
// How much of a channel the known signal must explain where it lies: a healthy card's playback is
// the signal itself (0.99 and more); a signal that is not there correlates near 0.
constexpr double kTuneCorrelation = 0.5;
// The longest stretch before a question that it can be about (the ears remember 30 s).
constexpr Nanos kLongestPlayback = 20 * machine::kSecond;

// The playback of test 21 on one channel: from the key before the question (the playback starts
// after it) to the answer (the card's buffers may still play for a moment after the program has
// asked), the project's tune by its waveform, loud enough to hear.
bool channel_plays_tune(Seen& s, int channel) {
  const Nanos from = std::max(s.since, s.asked - kLongestPlayback);
  const std::vector<float> heard = s.ears.samples(channel, from, s.now);
  const Found f = find_signal(heard, tune_waveform(), heard.empty() ? 0 : heard.size() - 1);
  s.note = format("%s channel: the tune's waveform at %.1f dBFS, correlation %.2f",
                  channel == 1 ? "right" : "left", f.level_db, f.correlation);
  return f.level_db > kHeardDb && f.correlation >= kTuneCorrelation;
}

bool right_channel_audio(Seen& s) { return channel_plays_tune(s, 1); }
bool left_channel_audio(Seen& s) { return channel_plays_tune(s, 0); }

// What the speakers played during the recording: the last four seconds before the question.
constexpr Nanos kRecording = 4 * machine::kSecond;
// The part of it the playback is compared with (its last three seconds), and how soon after the
// answer to 220 its playback must start: the recording's first second plays first.
constexpr Nanos kRecordedPiece = 3 * machine::kSecond;
constexpr Nanos kPieceStartsBy = 2500 * machine::kMilli;
// The playback is the same sound when it follows the recording's waveform (a healthy card's
// 8-bit copy: 0.9 and more) at nearly its level (the digitizer's copy is the mean of the two
// channels, as the speakers mixed are here).
constexpr double kSameCorrelation = 0.7;
constexpr double kSameLevelDb = 6.0;

bool line_audio(Seen& s) {
  s.line_heard = s.asked;
  s.line_answered = s.now;
  const double db = level_db(s.ears.samples(2, s.asked - kRecording, s.asked));
  s.note = format("the speakers at %.1f dBFS during the recording", db);
  return db > kHeardDb;
}

bool same_audio(Seen& s) {
  if (s.line_heard < 0) {
    s.note = "no line audio was heard before";
    return false;
  }
  const std::vector<float> before = s.ears.samples(2, s.line_heard - kRecordedPiece, s.line_heard);
  const std::vector<float> played = s.ears.samples(2, s.line_answered, s.asked);
  const std::size_t by = s.ears.samples(2, s.line_answered, s.line_answered + kPieceStartsBy).size();
  const double recorded_db = level_db(before);
  const Found f = find_signal(played, before, by);
  s.note = format("the recording at %.1f dBFS; in the playback at %.1f dBFS, correlation %.2f",
                  recorded_db, f.level_db, f.correlation);
  return recorded_db > kHeardDb && f.level_db > kHeardDb &&
         f.level_db >= recorded_db - kSameLevelDb && f.correlation >= kSameCorrelation;
}

// ---- The rules: one per question ----------------------------------------------------------------

struct Rule {
  QuestionRule info;
  bool (*yes)(Seen&);
};

// Why a rule cannot measure the pictures it is given (the layout it expects is not there), or
// null when it can: a person who cannot make out what the question points to does not guess.
const char* cannot_make_out(const Rule& rule, const RgbImage& first, const RgbImage& later) {
  if (first.width < 16 || first.height < 16) return "a picture too small to see";
  if (later.width != first.width || later.height != first.height)
    return "a picture that changed its size between the two looks";
  if (rule.info.text_screen && (first.width != 720 || first.height != 400))
    return "a picture that is not the 80 x 25 text screen the question points into";
  return nullptr;
}

// The measures are the README's table too.
const Rule kRules[] = {
    {{10, "Do the colors on the left match the adjacent description? (Y/N)", "",
      "each sample line on rows 7-22 (the lower half of its cells, dots 4-219) is, nearest of the "
      "16 text colours, the colour named beside it (a name that cannot be read: N)"},
     left_colours_match_names},
    {{11, "Do the colors on the right match the colors on the left? (Y/N)", "",
      "each band beside row 8 + k (dots 430-629, the lower half of the row) is, nearest of the 16 "
      "text colours, the colour of the sample on the left of its row (dots 4-219)"},
     right_colours_match_left},
    {{30, "Do all the color bars match their description? (Y/N)", "",
      "the bar above each name on row 23 has that name's hue (60° sectors; white, grey and black "
      "by saturation below 0.15; a name that cannot be read: N); along the middle, eight bars in "
      "the named order from edge to edge"},
     bars_match_description},
    {{31, "Does this display match the 1ST? (Y/N)", "",
      "along the middle, the same eight bars as on the first screen, from edge to edge", false},
     display_matches_first},
    {{40, "Is the display correct? (Y/N)", "",
      "in the colour bands (dot rows 16-207) no run of 2 or more black dots, rows black but for "
      "the grid aside, and at most a quarter of the rows so (one band of eight: 0.13)"},
     stripes_correct},
    {{60, "Do you see full screen Black & White video? (Y/N)", "",
      "the source's picture where it should be on at least 90 % of the screen's 8 × 8 blocks "
      "above the question (each block's colour within 54, summed over red, green, blue, of a "
      "fit of the screen's colour to the source's luminance and colour differences, which "
      "allows for the card's colour, gain and clipping, dot by dot; on a graphics screen its "
      "place, scale and heightening looked for; a gain from the source's luminance of at least "
      "0.3: a fill is no picture; at least half of the blocks neither white nor black whole), "
      "moving or still, bright or dark (where no source with a picture is known, or it is one "
      "flat colour: video, dots not of the VGA's own colours, whose channels are 0, 55, AA or "
      "FF, over at least 90 % of "
      "the screen, at most 95 % of it one colour); at most 2 % of the dots coloured (saturation "
      "0.2 or more)",
      false},
     black_and_white_video},
    {{61, "Do you see full screen color video? (Y/N) (MODE 02)", "",
      "as for 60, and colour (saturation 0.2 or more) on at least half of the blocks where the "
      "source has colour (its own, as a reference monitor shows it, of saturation 0.2 or more), "
      "the source having colour on at least 2 % of them (a grey source: N); with no source "
      "known, at least 10 % of the video coloured",
      false},
     colour_video},
    {{69, "Do you see full screen color video? (Y/N) (MODE 06)", "", "as for 61", false}, colour_video},
    {{62, "Do you see full screen color video? (Y/N) (MODE 16)", "", "as for 61", false}, colour_video},
    {{691, "Do you see full screen color video? (Y/N) (MODE 17)", "", "as for 61", false}, colour_video},
    {{692, "Do you see full screen color video? (Y/N) (MODE 18)", "", "as for 61", false}, colour_video},
    {{693, "Do you see full screen color video? (Y/N) (MODE 14)", "", "as for 61", false}, colour_video},
    {{68, "See color video? (Y/N)    (MODE 05)", "", "as for 61", false}, colour_video},
    {{690, "See color video? (Y/N)    (MODE 13)", "", "as for 61", false}, colour_video},
    {{66, "See color video? (Y/N)    (MODE 19)", "", "as for 61", false}, colour_video},
    {{70, "Do you see 4 compressed video images? (Y/N)", "",
      "a blue background and in each quarter one image (the box around what differs from the "
      "background) 180 ± 36 by 120 ± 30 dots, at least 85 % filled"},
     four_compressed_images},
    {{71, "Does each image exactly fit inside 3 sides of the grid? (Y/N)", "",
      "each image's left, right and bottom edges within 18 dots of the grid's lines (a healthy "
      "card's 180-dot images overhang the 171-dot cells by 9)"},
     images_fit_grid},
    {{80, "Do you see full screen live video & a frozen image near the center?(Y/N)", "",
      "a moving source: video over at least 90 % of the screen, at least half of it changed "
      "after 0.5 s, and a patch of 8 × 8 blocks that did not change (at least 1/60 of the "
      "screen, 80 % filled) centred within 120 × 90 dots of the middle; a still source: its "
      "picture on at least 90 % of the blocks around the frozen image, which shows the source a "
      "quarter its size (a pixel in four) on at least 80 % of its blocks, unchanged, with its "
      "corner within 12 dots of (185, 118)"},
     frozen_image_in_live_video},
    {{81, "Do you see full screen live video & a parrot near the center? (Y/N)", "",
      "as for 80 (a still source: its picture on at least 90 % of the blocks around the patch "
      "that differs from it, 80 % filled), and the still patch shows the project's parrot (as "
      "the card shows its pels), seen in blocks of 8 x 8 dots: at the best place within 12 dots "
      "of the patch, at least 80 % of its blocks' average colours within 60 (summed over red, "
      "green, blue) of the parrot's"},
     parrot_in_live_video},
    {{90, "Does the screen match the description in the above message? (Y/N)",
      "located in a black",
      "the grid's two vertical and two horizontal lines; between them (but for 6 dots beside each) "
      "at least 99 % black or "
      "the message's letters (colours of the VGA's four levels a channel); the black area's "
      "edges within 6 dots of the lines; video over at least 80 % left and right of them, at "
      "least 30 % of it changed after 0.5 s (a source known: its picture on at least 80 % of "
      "the blocks left and right, 91's enlarged by 17/16, changed only if the source moves)"},
     black_rectangle_fits_grid},
    {{91, "Does the screen match the description in the above message? (Y/N)",
      "located in a larger black", "as for 90, with the larger area's grid"},
     black_rectangle_fits_grid},
    {{210, "Did you hear Right Channel audio? (Y/N)", "",
      "from the key before the question (at most 20 s back) until the answer, the project's tune "
      "found by its waveform in the right channel, sample by sample at the card's rate: "
      "correlation at least 0.5 where it lies, its part louder than -70 dBFS", false},
     right_channel_audio},
    {{211, "Did you hear Left Channel audio?  (Y/N)", "", "as for 210, on the left channel", false},
     left_channel_audio},
    {{220, "Did you hear line audio? (Y/N)", "",
      "the speakers (both channels) louder than -70 dBFS over the 4 s of the recording before "
      "the question", false},
     line_audio},
    {{221, "Did you hear the same audio from the previous step? (Y/N)", "",
      "the last 3 s heard during the recording (louder than -70 dBFS), found by its waveform in "
      "what played from the answer to 220 until the question, starting within 2.5 s: correlation "
      "at least 0.7, its part louder than -70 dBFS and at most 6 dB below the recording", false},
     same_audio},
};

// The rule of the question on the screen: the one whose question reads best (the longest of
// those that read equally well: "(MODE 02)" tells the text screen's from the graphics
// screens'), among those whose further text reads too.
const Rule* find_rule(const std::vector<std::string>& text) {
  const Rule* asked = nullptr;
  double best = 0.8;
  for (const Rule& rule : kRules) {
    if (!rule.info.context.empty() && !has(text, rule.info.context)) continue;
    const double l = legible(text, rule.info.question);
    const bool longer_context = asked != nullptr && rule.info.context.size() > asked->info.context.size();
    if (l > best || (asked != nullptr && l == best &&
                     (rule.info.question.size() > asked->info.question.size() || longer_context)))
      asked = &rule, best = l;
  }
  return asked;
}

// The row of rows [from, to) that stands out: the one whose background (the most common colour
// of its cells right of the text, columns 50 to 59) differs from the colour most of the others
// share. The menu's highlight is such a row whatever colours the VGA shows; -1 when no single
// row stands out.
int highlighted_row(const RgbImage& m, const std::vector<std::string>& text, int from, int to) {
  const int cell_w = m.width / 80, cell_h = m.height / std::max<int>(1, static_cast<int>(text.size()));
  std::vector<Rgb> backgrounds;
  to = std::min(to, m.height / std::max(1, cell_h));
  if (cell_w < 1 || cell_h < 1 || to <= from) return -1;
  for (int r = from; r < to; ++r) {
    std::map<std::uint32_t, int> counts;
    for (int y = r * cell_h; y < (r + 1) * cell_h; ++y)
      for (int x = 50 * cell_w; x < 60 * cell_w; ++x) {
        const Rgb c = m.at(x, y);
        ++counts[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
      }
    const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
      return a.second < b.second;
    });
    backgrounds.push_back({static_cast<std::uint8_t>(most->first >> 16),
                           static_cast<std::uint8_t>(most->first >> 8),
                           static_cast<std::uint8_t>(most->first)});
  }
  const auto apart = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 48;
  };
  int lit = -1;
  for (std::size_t i = 0; i < backgrounds.size(); ++i) {
    std::size_t alike = 0;
    for (const Rgb b : backgrounds) alike += !apart(b, backgrounds[i]);
    if (alike == 1 && 2 * (backgrounds.size() - 1) >= backgrounds.size()) {
      if (lit >= 0) return -1;
      lit = from + static_cast<int>(i);
    }
  }
  return lit;
}

// The test menu's choices, in order: the video group and the video controls, the audio menu,
// the audio controls and the audio group, then back to DOS.
constexpr std::string_view kMenuPlan[] = {
    " 0 - Run tests 1 through 9", "10 - Video Controls", "11 - AUDIO TEST MENU",
    "24 - Audio Controls",        "20 - Run tests 21 through 23", "26 - RETURN TO DOS",
};

machine::Key key_of(char key) {
  switch (key) {
    case 'E': return {0x0D, 0x1C};
    case 'X': return {0x1B, 0x01};
    case 'D': return {0x00, 0x50};
    case 'U': return {0x00, 0x48};
    case 'A': return {0x01, 0x1E};  // Ctrl+A
    case 'F': return {0x06, 0x21};  // Ctrl+F
    case 'Y': return {'Y', 0x15};
    case 'N': return {'N', 0x31};
  }
  return {static_cast<std::uint8_t>(key), 0};
}

}  // namespace

const std::vector<QuestionRule>& question_rules() {
  static const std::vector<QuestionRule> list = [] {
    std::vector<QuestionRule> out;
    for (const Rule& r : kRules) out.push_back(r.info);
    return out;
  }();
  return list;
}

std::optional<QuestionRule> identify_question(const std::vector<std::string>& text) {
  const Rule* r = find_rule(text);
  if (r == nullptr) return std::nullopt;
  return r->info;
}

bool judge_picture(const RgbImage& first, const RgbImage& later, std::string& reason) {
  const std::vector<std::string> text = read_screen(first);
  const Rule* rule = find_rule(text);
  if (rule == nullptr) {
    reason = "no question on the screen";
    return false;
  }
  if (const char* why = cannot_make_out(*rule, first, later)) {
    reason = "q" + std::to_string(rule->info.number) + ": cannot make out " + why;
    return false;
  }
  const Ears deaf;
  std::vector<int> bars;
  Nanos heard = -1, answered = -1;
  Seen seen{first, later, text, deaf, 0, 0, 0, bars, heard, answered, ""};
  const bool yes = rule->yes(seen);
  reason = "q" + std::to_string(rule->info.number) + ": " + seen.note;
  return yes;
}

AutomaticOperator::AutomaticOperator(Senses senses, Mode mode)
    : senses_(std::move(senses)), mode_(mode) {}

AutomaticOperator::~AutomaticOperator() {
  if (listening_) senses_.speakers->stop_listening(&ears_);
}

void AutomaticOperator::look_after(machine::Pc& pc, double seconds, RgbImage& picture) {
  pc.idle_until(pc.now() + static_cast<Nanos>(seconds * machine::kSecond));
  senses_.look(picture);
}

void AutomaticOperator::give(machine::Pc& pc, Step step) {
  steps.push_back(step);
  if (on_step) on_step(steps.back());
  last_key_ = pc.now();
  pc.type_key(key_of(step.key), true);
}

void AutomaticOperator::stop(std::string why, const std::string& screen) {
  stopped_ = std::move(why);
  steps.push_back({screen, 0, 0, stopped_});
  if (on_step) on_step(steps.back());
  throw machine::Halt{machine::Halt::Reason::OperatorGaveUp};
}

// In the test menu: move the highlight to the plan's next item and choose it. False when the
// screen is not the menu.
bool AutomaticOperator::menu_step(machine::Pc& pc, const RgbImage& picture,
                                  const std::vector<std::string>& text) {
  if (!has(text, "Use the Up and Down Arrow keys")) return false;
  if (menu_plan_ >= std::size(kMenuPlan)) stop("the test menu again after its last choice", "test menu");
  const std::string_view target = kMenuPlan[menu_plan_];
  int target_row = -1;
  for (int r = 8; r < static_cast<int>(text.size()) && r < 21; ++r)
    if (legible({text[static_cast<std::size_t>(r)]}, target) >= 0.9) target_row = r;
  const int lit_row = highlighted_row(picture, text, 8, 21);
  if (target_row < 0) stop("the test menu without the item \"" + std::string(target) + "\"", "test menu");
  if (lit_row == target_row) {
    ++menu_plan_;
    menu_moves_ = 0;
    give(pc, {trimmed(std::string(target)), 0, 'E', "the item is highlighted"});
  } else {
    // The highlight moves a row a key: a menu of 13 rows needs at most 12 keys each way; one that
    // does not follow the keys (or none that stands out) stops the run rather than press on.
    if (++menu_moves_ > kMenuMoves)
      stop(format("the test menu's highlight did not reach \"%s\" after %d keys",
                  trimmed(std::string(target)).c_str(), kMenuMoves),
           "test menu");
    give(pc, {"test menu", 0, lit_row >= 0 && lit_row > target_row ? 'U' : 'D',
              "towards \"" + trimmed(std::string(target)) + "\""});
  }
  return true;
}

void AutomaticOperator::key_needed(machine::Pc& pc) {
  if (!listening_ && senses_.speakers != nullptr) {
    senses_.speakers->listen(&ears_, pc.now());
    listening_ = true;
  }
  const Nanos asked = pc.now();
  look_after(pc, kGlance, first_);
  const RgbImage& first = first_;
  const std::vector<std::string> text = read_screen(first);
  stop_if_unchanged(text);

  // The end of the run and the error boxes first, then the screens that need no judgement,
  // the test menu, the questions, and the prompts; anything else stops the operator.
  if (end_or_error_box(pc, text) || fixed_screen(pc, text) || menu_step(pc, first, text) ||
      question(pc, first, text, asked))
    return;
  for (const std::string& row : text)
    if (row.find("(Y/N)") != std::string::npos)
      stop("no rule for the question \"" + trimmed(row) + "\"", trimmed(row));
  if (has(text, "Press Enter to continue") || has(text, "Press Enter to Continue")) {
    give(pc, {"prompt", 0, 'E', ""});
    return;
  }
  const std::string first_row = first_text_row(text);
  stop("a screen it cannot make out (\"" + first_row + "\")", first_row);
}

void AutomaticOperator::stop_if_unchanged(const std::vector<std::string>& text) {
  // A screen that does not change whatever the operator types: it stops rather than type on.
  if (text == last_text_ && !text.empty()) {
    if (++unchanged_ >= kUnchangedKeys) {
      const std::string first_row = first_text_row(text);
      stop(format("the screen stayed the same after %d keys (\"%s\")", kUnchangedKeys,
                  first_row.substr(0, 80).c_str()),
           first_row);
    }
  } else {
    last_text_ = text;
    unchanged_ = 0;
  }
}

bool AutomaticOperator::end_or_error_box(machine::Pc& pc, const std::vector<std::string>& text) {
  for (const std::string& row : text)
    if (row.find("DIAGNOSTICS HAS") != std::string::npos) {
      verdict = trimmed(row);
      steps.push_back({verdict, 0, 0, ""});
      if (on_step) on_step(steps.back());
      throw machine::Halt{machine::Halt::Reason::OperatorFinished};
    }
  for (const std::string& row : text) {
    const std::size_t at = row.find("ERROR #");
    if (at == std::string::npos) continue;
    std::string code = row.substr(at + 7);
    code = code.substr(0, code.find(' '));
    codes.push_back(code);
    // Factory mode asks whether to go on after a bring-up error: no, the run stops at it.
    if (has(text, "Continue? (Y/N).")) {
      give(pc, {"error box " + code, 0, 'N', "Continue? (Y/N): no, the run stops at the error"});
    } else {
      give(pc, {"error box " + code, 0, 'E', ""});
    }
    return true;
  }
  return false;
}

bool AutomaticOperator::fixed_screen(machine::Pc& pc, const std::vector<std::string>& text) {
  if (has(text, "Diagnostics Version")) {
    const char key = mode_ == Mode::Advanced ? 'A' : mode_ == Mode::Factory ? 'F' : 'E';
    give(pc, {"sign-on", 0, key,
              mode_ == Mode::Advanced ? "advanced mode" : mode_ == Mode::Factory ? "factory mode"
                                                                                  : "normal mode"});
    return true;
  }
  if (has(text, "PRESS THE ESC KEY TO CONTINUE.") || has(text, "ESC=RETURN")) {
    give(pc, {"help or controls", 0, 'X', ""});
    return true;
  }
  if (has(text, "ENTER TO CONTINUE") && has(text, "LEFT&RIGHT ARROW=CHANGE CONTROL")) {
    give(pc, {"audio controls", 0, 'E', ""});
    return true;
  }
  if (has(text, "CONNECTOR PROBLEM!") || has(text, "ALL USED")) {
    if (follows_cable_prompts && senses_.cable) {
      senses_.cable(2, false);
      v3_unplugged_ = true;
    }
    give(pc, {has(text, "ALL USED") ? "all inputs used" : "connector problem", 0, 'E',
              follows_cable_prompts ? "unplugged V3" : "left the cables as they are"});
    return true;
  }
  if (has(text, "NOTE!!!")) {
    if (v3_unplugged_ && senses_.cable) senses_.cable(2, true);
    give(pc, {"reconnect", 0, 'E', v3_unplugged_ ? "plugged V3 back" : ""});
    v3_unplugged_ = false;
    return true;
  }
  if (has(text, "Do want to print and plot the sine waves?")) {
    give(pc, {"print and plot the sine waves?", 0, 'N', "no plots"});
    return true;
  }
  return false;
}

bool AutomaticOperator::question(machine::Pc& pc, const RgbImage& first,
                                 const std::vector<std::string>& text, Nanos asked) {
  const Rule* rule = find_rule(text);
  if (rule == nullptr) return false;
  if (senses_.speakers != nullptr) senses_.speakers->catch_up(pc.now());
  look_after(pc, kSecondLook, later_);
  const RgbImage& later = later_;
  if (senses_.speakers != nullptr) senses_.speakers->catch_up(pc.now());
  if (const char* why = cannot_make_out(*rule, first, later))
    stop("q" + std::to_string(rule->info.number) + ": cannot make out " + why,
         std::string(rule->info.question));
  Seen seen{first,  later,          text, ears_, last_key_, asked, pc.now(), bars_, line_heard_,
            line_answered_, ""};
  seen.senses = &senses_;
  const bool yes = rule->yes(seen);
  give(pc, {std::string(rule->info.question), rule->info.number, yes ? 'Y' : 'N', seen.note,
            std::move(seen.regions)});
  return true;
}

std::string AutomaticOperator::answers() const {
  std::string out;
  for (const Step& s : steps)
    if (s.question != 0) out.push_back(s.key);
  return out;
}

}  // namespace korax::op
