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

namespace korax::op {

namespace {

using machine::Nanos;
using machine::Rgb;
using machine::RgbImage;

constexpr double kGlance = 1.0;      // how long the operator looks at a new screen first
constexpr double kSecondLook = 0.5;  // then again, to see what moves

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
bool coloured(Rgb c) { return saturation(c) >= 0.2 && !black(c); }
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
Box box_where(int x0, int x1, int y0, int y1, Pred pred) {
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
  double best = 0;
  for (const std::string& row : text) {
    if (row.size() < what.size()) continue;
    for (std::size_t at = 0; at + what.size() <= row.size(); ++at) {
      std::size_t same = 0;
      for (std::size_t i = 0; i < what.size(); ++i) same += row[at + i] == what[i];
      best = std::max(best, static_cast<double>(same) / static_cast<double>(what.size()));
    }
  }
  return best;
}

bool has(const std::vector<std::string>& text, std::string_view what) {
  return legible(text, what) >= 0.8;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// ---- What the operator is shown and has heard ---------------------------------------------------

struct Seen {
  const RgbImage& first;                 // the picture after a moment's glance
  const RgbImage& later;                 // half a second later
  const std::vector<std::string>& text;  // the text read on the first
  const Ears& ears;
  Nanos asked;                 // when the question came up (the operator's glance began)
  Nanos now;                   // when the operator answers
  std::vector<int>& bars;      // test 3's first bars, remembered for its second question
  Nanos& line_heard;           // when the line audio question came up, remembered for the next
  Nanos& line_answered;        // and when it was answered: the playback comes after
  std::string note;            // what the rule found, for the record
  std::vector<Region> regions = {};  // where it looked, for the record (optional)
};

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

// The colour named on each row 7 + k of the list, and how many names could be read. A name that
// cannot be read (a card that blackens the dots where the picture switches eats into letters) is
// the list's own: it names the sixteen colours in their order, Black to Intensified White.
int colours_named(Seen& s, std::array<int, 16>& named) {
  int read = 0;
  for (int k = 0; k < 16; ++k) {
    const int n = colour_named(s, 7 + k);
    read += n >= 0;
    named[static_cast<std::size_t>(k)] = n >= 0 ? n : k;
  }
  return read;
}

bool left_colours_match_names(Seen& s) {
  s.regions.push_back(region(4, 220, 7 * 16, 23 * 16, "the sample lines"));
  std::array<int, 16> named{};
  const int read = colours_named(s, named);
  for (int k = 0; k < 16; ++k) {
    const int got = row_colour(s.first, 7 + k, 4, 220);
    if (got != named[static_cast<std::size_t>(k)]) {
      s.note = format("sample %d nearest %s, named %s", k, kTextColourNames[got],
                      kTextColourNames[named[static_cast<std::size_t>(k)]]);
      return false;
    }
  }
  s.note = format("all 16 samples (rows 7-22) nearest the colour named beside them (%d names read)",
                  read);
  return true;
}

bool right_colours_match_left(Seen& s) {
  s.regions.push_back(region(430, 630, 8 * 16, 23 * 16, "the bands"));
  std::array<int, 16> named{};
  colours_named(s, named);
  std::string seen;
  for (int k = 1; k < 16; ++k) {
    const int want = named[static_cast<std::size_t>(k)];
    const int got = row_colour(s.first, 7 + k, 430, 630);
    if (got != want) {
      s.note = format("band %d nearest %s, expected %s", k, kTextColourNames[got],
                      kTextColourNames[want]);
      return false;
    }
    if (k == 4)
      seen = format("band 4 nearest %s, expected %s", kTextColourNames[got], kTextColourNames[want]);
  }
  s.note = seen + "; all 15 bands (rows 8-22) nearest their row's colour";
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
  // The names under the bars, each read as a word of row 23: the bar above each has its colour
  // (a name that cannot be read is checked by the bars' order alone).
  const std::string names = s.text.size() > 23 ? s.text[23] : std::string();
  int read = 0;
  for (int c = kWhite; c <= kBlk; ++c) {
    const std::size_t at = names.find(kBarNames[c]);
    if (at == std::string::npos) continue;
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
           format(" (%d names read, each over its bar)", read);
  return fills && s.bars == described;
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

bool stripes_correct(Seen& s) {
  // In the top half, where the colour bands show between the VGA's grey lines, no black stripe
  // of two dots or more (a band's own black rows aside).
  const RgbImage& m = s.first;
  s.regions.push_back(region(0, m.width, 16, 208, "the colour bands"));
  for (int y = 16; y < 208; ++y) {
    if (share(m, 0, m.width, y, y + 1, black) > 0.5) continue;
    int run = 0;
    for (int x = 0; x < m.width; ++x) {
      run = black(m.at(x, y)) ? run + 1 : 0;
      if (run >= 2) {
        s.note = format("a black stripe of 2 dots or more at (%d, %d)", x - 1, y);
        return false;
      }
    }
  }
  s.note = "no black run of 2 dots in the bands (dot rows 16-207)";
  return true;
}

// ---- Test 6 ----------------------------------------------------------------------------------

// The picture's rows above its question's text row.
int rows_end(const Seen& s) {
  return s.first.height - s.first.height / std::max<int>(1, static_cast<int>(s.text.size()));
}

// Live video over the whole screen but the question's row: its share of the dots, its colour
// (or none, for black and white), and how much of it changed between the two looks.
bool full_screen_video(Seen& s, bool colour) {
  const RgbImage& m = s.first;
  const int y_end = rows_end(s);
  s.regions.push_back(region(0, m.width, 0, y_end, "the screen above the question"));
  long n = 0, video_dots = 0, coloured_dots = 0, moved_dots = 0;
  for (int y = 0; y < y_end; ++y)
    for (int x = 0; x < m.width; ++x) {
      const Rgb c = m.at(x, y), d = s.later.at(x, y);  // the two looks
      ++n;
      video_dots += video(c);
      coloured_dots += coloured(c);
      moved_dots += differs(c, d);
    }
  const auto part = [n](long k) { return n == 0 ? 0.0 : static_cast<double>(k) / static_cast<double>(n); };
  const double covered = part(video_dots), col = part(coloured_dots), moved = part(moved_dots);
  s.note = format("video over %.3f of the screen, coloured %.3f, changed %.2f in 0.5 s", covered,
                  col, moved);
  return covered >= 0.97 && moved >= 0.3 && (colour ? col >= 0.5 : col <= 0.02);
}

bool black_and_white_video(Seen& s) { return full_screen_video(s, false); }
bool colour_video(Seen& s) { return full_screen_video(s, true); }

// ---- Test 7 ----------------------------------------------------------------------------------

// The video images on a plain background: in each quarter of the screen the box around what is
// not background, and how fully the image fills it.
std::array<Box, 4> images(const RgbImage& m) {
  std::map<std::uint32_t, long> counts;
  for (int y = 16; y < 384; y += 2)
    for (int x = 0; x < m.width; x += 2) {
      const Rgb c = m.at(x, y);
      ++counts[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
    }
  const auto most =
      std::max_element(counts.begin(), counts.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  const Rgb bg{static_cast<std::uint8_t>(most->first >> 16),
               static_cast<std::uint8_t>(most->first >> 8), static_cast<std::uint8_t>(most->first)};
  // The fill's colour shifts a little next to an image (their groups of four share colour).
  const auto is_image = [&](int x, int y) {
    const Rgb c = m.at(x, y);
    return !(c == kVgaGrey) &&
           std::abs(c.r - bg.r) + std::abs(c.g - bg.g) + std::abs(c.b - bg.b) > 30;
  };
  std::array<Box, 4> out;
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q % 2) * 360, y0 = q < 2 ? 16 : 200, y1 = q < 2 ? 200 : 384;
    out[static_cast<std::size_t>(q)] = box_where(x0, x0 + 360, y0, y1, is_image);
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
// that makes the images larger puts them tens of dots out.
constexpr int kFitDots = 10;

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

// A still rectangle in moving video: the blocks of 8 × 8 dots of which nothing moved between the
// two looks (a moving picture leaves a dot here and there the same, never a whole block), and
// the box around the largest patch of them that hang together.
Box still_part(const Seen& s) {
  constexpr int kBlock = 8;
  const int bw = s.first.width / kBlock, bh = 384 / kBlock;
  std::vector<std::uint8_t> still(static_cast<std::size_t>(bw * bh), 0);
  for (int by = 2; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const int x0 = bx * kBlock, y0 = by * kBlock;
      const double moved = changed(s.first, s.later, x0, x0 + kBlock, y0, y0 + kBlock);
      still[static_cast<std::size_t>(by * bw + bx)] =
          moved == 0.0 && share(s.first, x0, x0 + kBlock, y0, y0 + kBlock, video) > 0.5;
    }
  // The largest 4-connected patch.
  std::vector<int> label(still.size(), 0);
  Box best;
  int next = 0;
  for (std::size_t start = 0; start < still.size(); ++start) {
    if (!still[start] || label[start] != 0) continue;
    ++next;
    Box b;
    std::vector<std::size_t> todo{start};
    label[start] = next;
    while (!todo.empty()) {
      const std::size_t i = todo.back();
      todo.pop_back();
      const int bx = static_cast<int>(i) % bw, by = static_cast<int>(i) / bw;
      b.left = std::min(b.left, bx * kBlock), b.right = std::max(b.right, bx * kBlock + kBlock - 1);
      b.top = std::min(b.top, by * kBlock), b.bottom = std::max(b.bottom, by * kBlock + kBlock - 1);
      b.count += kBlock * kBlock;
      const std::pair<int, int> around[] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
      for (const auto& [nx, ny] : around) {
        if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
        const std::size_t j = static_cast<std::size_t>(ny * bw + nx);
        if (still[j] && label[j] == 0) label[j] = next, todo.push_back(j);
      }
    }
    if (b.count > best.count) best = b;
  }
  return best;
}

bool live_around_still(Seen& s, Box& still) {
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
  return live_around_still(s, still);
}

// The parrot the project draws, as the card shows its pels.
const RgbImage& parrot() {
  static const RgbImage picture = [] {
    const std::vector<std::uint16_t> pels = host::disk::encode_pels(host::disk::draw_parrot());
    return host::disk::show_pels(pels, host::disk::kPictureWidth, host::disk::kPictureHeight);
  }();
  return picture;
}

bool close(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 24; }

// The share of the parrot's dots that the screen shows, placed with its corner at (x0, y0),
// looking at every `step`-th dot each way.
double parrot_match(const RgbImage& m, int x0, int y0, int step) {
  const RgbImage& p = parrot();
  long n = 0, same = 0;
  for (int y = 0; y < p.height; y += step)
    for (int x = 0; x < p.width; x += step) {
      const int sx = x0 + x, sy = y0 + y;
      ++n;
      if (sx >= 0 && sy >= 0 && sx < m.width && sy < m.height) same += close(m.at(sx, sy), p.at(x, y));
    }
  return n == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(n);
}

// The still centre shows the project's parrot: at the best place near the still box, at least
// 95 % of its dots within a small difference of the parrot's.
bool parrot_in_live_video(Seen& s) {
  Box still;
  const bool live = live_around_still(s, still);
  if (still.empty()) return false;
  int bx = still.left, by = still.top;
  double best = -1;
  for (int dy = -12; dy <= 12; ++dy)
    for (int dx = -12; dx <= 12; ++dx) {
      const double m = parrot_match(s.first, still.left + dx, still.top + dy, 4);
      if (m > best) best = m, bx = still.left + dx, by = still.top + dy;
    }
  const double match = parrot_match(s.first, bx, by, 1);
  s.note += format("; the parrot at (%d, %d): %.3f of its dots", bx, by, match);
  s.regions.push_back(region(bx, bx + parrot().width, by, by + parrot().height, "the parrot"));
  return live && match >= 0.95;
}

// ---- Test 9 ----------------------------------------------------------------------------------

// The black area carrying the message in live video, its edges on the grid's lines.
bool black_rectangle_fits_grid(Seen& s) {
  const RgbImage& m = s.first;
  const auto v = grid_lines(m, true, 384), h = grid_lines(m, false, 384);
  if (v.size() != 2 || h.size() != 2) {
    s.note = format("%zu vertical and %zu horizontal grid lines", v.size(), h.size());
    return false;
  }
  const auto dark = [&](int x, int y) { return m.at(x, y) == Rgb{0, 0, 0}; };
  const Box area = box_where(0, m.width, 16, 384, dark);
  if (!area.empty()) s.regions.push_back(region(area, "the black area"));
  const int x0 = v[0].second + 1, x1 = v[1].first, y0 = h[0].second + 1, y1 = h[1].first;
  const double inside = share(m, x0, x1, y0, y1, [](Rgb c) {
    return c == Rgb{0, 0, 0} || c == kVgaGrey;
  });
  const int edge = std::max({std::abs(area.left - x0), std::abs(area.right - (x1 - 1)),
                             std::abs(area.top - y0), std::abs(area.bottom - (y1 - 1))});
  const double left = share(m, 0, v[0].first, 16, 368, video);
  const double right = share(m, v[1].second + 1, m.width, 16, 368, video);
  const double moving = changed(s.first, s.later, 0, v[0].first, 16, 368);
  s.note = format("black area %d..%d x %d..%d, edges within %d dots of the grid; inside black "
                  "%.3f; video left %.2f right %.2f, changed %.2f",
                  area.left, area.right, area.top, area.bottom, edge, inside, left, right, moving);
  return inside >= 0.995 && edge <= 6 && left >= 0.8 && right >= 0.8 && moving >= 0.3;
}

// ---- Tests 21 and 22 -------------------------------------------------------------------------

constexpr double kHeardDb = -40.0;  // a level a person hears at the speakers

// The playback around the question (the card's buffers still play for a moment after the
// program has asked) on one channel: loud enough, and the project's tune.
bool channel_plays_tune(Seen& s, int channel) {
  const std::vector<double> heard = s.ears.envelope(channel, s.asked - 8 * machine::kSecond, s.now);
  double r = -1;
  std::size_t at = 0, length = 0;
  for (const std::vector<double>& tune : tune_envelopes()) {
    std::size_t here = 0;
    const double c = best_correlation(heard, tune, &here);
    if (c > r) r = c, at = here, length = tune.size();
  }
  const auto from = static_cast<long>(std::min(at, heard.size()));
  const auto to = static_cast<long>(std::min(at + length, heard.size()));
  const double db = level_db(r > -1 ? std::vector<double>(heard.begin() + from, heard.begin() + to)
                                    : heard);
  s.note = format("%s channel %.1f dBFS, correlation %.2f with the tune",
                  channel == 1 ? "right" : "left", db, r);
  return db > kHeardDb && r >= 0.8;
}

bool right_channel_audio(Seen& s) { return channel_plays_tune(s, 1); }
bool left_channel_audio(Seen& s) { return channel_plays_tune(s, 0); }

// What the speakers played during the recording: the last four seconds before the question.
constexpr Nanos kRecording = 4 * machine::kSecond;

std::vector<double> both_channels(const Ears& ears, Nanos from, Nanos to) {
  std::vector<double> l = ears.envelope(0, from, to);
  const std::vector<double> r = ears.envelope(1, from, to);
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = std::sqrt((l[i] * l[i] + r[i] * r[i]) / 2);
  return l;
}

bool line_audio(Seen& s) {
  s.line_heard = s.asked;
  s.line_answered = s.now;
  const double db = level_db(both_channels(s.ears, s.asked - kRecording, s.asked));
  s.note = format("the speakers at %.1f dBFS during the recording", db);
  return db > kHeardDb;
}

bool same_audio(Seen& s) {
  if (s.line_heard < 0) {
    s.note = "no line audio was heard before";
    return false;
  }
  // The last 3 s of the recording, found in what played since the line audio was answered.
  const std::vector<double> before =
      both_channels(s.ears, s.line_heard - 3 * machine::kSecond, s.line_heard);
  const std::vector<double> played = both_channels(s.ears, s.line_answered, s.now);
  const double db = level_db(played);
  const double r = best_correlation(played, before);
  s.note = format("the playback at %.1f dBFS, correlation %.2f with what was heard before", db, r);
  return db > kHeardDb && r >= 0.7;
}

// ---- The rules: one per question ----------------------------------------------------------------

struct Rule {
  QuestionRule info;
  bool (*yes)(Seen&);
};

// The measures are the README's table too.
const Rule kRules[] = {
    {{10, "Do the colors on the left match the adjacent description? (Y/N)", "",
      "each sample line on rows 7-22 (the lower half of its cells, dots 4-219) is, nearest of the "
      "16 text colours, the colour named beside it (a name that cannot be read is the list's, "
      "in its order)"},
     left_colours_match_names},
    {{11, "Do the colors on the right match the colors on the left? (Y/N)", "",
      "each band beside row 8 + k (dots 430-629, the lower half of the row) is, nearest of the 16 "
      "text colours, the colour named on its row, k + 1"},
     right_colours_match_left},
    {{30, "Do all the color bars match their description? (Y/N)", "",
      "the bar above each name on row 23 has that name's hue (60° sectors; white, grey and black "
      "by saturation below 0.15); along the middle, eight bars in the named order from edge to "
      "edge"},
     bars_match_description},
    {{31, "Does this display match the 1ST? (Y/N)", "",
      "along the middle, the same eight bars as on the first screen, from edge to edge"},
     display_matches_first},
    {{40, "Is the display correct? (Y/N)", "",
      "in the colour bands (dot rows 16-207, rows mostly black aside) no run of 2 or more black "
      "dots"},
     stripes_correct},
    {{60, "Do you see full screen Black & White video? (Y/N)", "",
      "video (neither black nor the VGA's grey) over at least 97 % of the screen above the "
      "question, at least 30 % of it changed after 0.5 s, at most 2 % of it coloured (saturation "
      "0.2 or more)"},
     black_and_white_video},
    {{61, "Do you see full screen color video? (Y/N) (MODE 02)", "",
      "as for 60, with at least half of the screen coloured"},
     colour_video},
    {{69, "Do you see full screen color video? (Y/N) (MODE 06)", "", "as for 61"}, colour_video},
    {{62, "Do you see full screen color video? (Y/N) (MODE 16)", "", "as for 61"}, colour_video},
    {{691, "Do you see full screen color video? (Y/N) (MODE 17)", "", "as for 61"}, colour_video},
    {{692, "Do you see full screen color video? (Y/N) (MODE 18)", "", "as for 61"}, colour_video},
    {{693, "Do you see full screen color video? (Y/N) (MODE 14)", "", "as for 61"}, colour_video},
    {{68, "See color video? (Y/N)    (MODE 05)", "", "as for 61"}, colour_video},
    {{690, "See color video? (Y/N)    (MODE 13)", "", "as for 61"}, colour_video},
    {{66, "See color video? (Y/N)    (MODE 19)", "", "as for 61"}, colour_video},
    {{70, "Do you see 4 compressed video images? (Y/N)", "",
      "a blue background and in each quarter one image (the box around what differs from the "
      "background) 180 ± 36 by 120 ± 30 dots, at least 85 % filled"},
     four_compressed_images},
    {{71, "Does each image exactly fit inside 3 sides of the grid? (Y/N)", "",
      "each image's left, right and bottom edges within 10 dots of the grid's lines (a healthy card's 180-dot images overhang the 171-dot cells by 9)"},
     images_fit_grid},
    {{80, "Do you see full screen live video & a frozen image near the center?(Y/N)", "",
      "video over at least 90 % of the screen, at least half of it changed after 0.5 s, and a "
      "patch of 8 × 8 blocks that did not change (at least 1/60 of the screen, 80 % filled) "
      "centred within 120 × 90 dots of the middle"},
     frozen_image_in_live_video},
    {{81, "Do you see full screen live video & a parrot near the center? (Y/N)", "",
      "as for 80, and the still patch shows the project's parrot (as the card shows its pels): "
      "at the best place within 12 dots of the patch, at least 95 % of the parrot's dots within "
      "24 (summed over red, green, blue) of the screen's"},
     parrot_in_live_video},
    {{90, "Does the screen match the description in the above message? (Y/N)",
      "located in a black",
      "the grid's two vertical and two horizontal lines; between them at least 99.5 % black or "
      "the message's grey; the black area's edges within 6 dots of the lines; video over at "
      "least 80 % left and right of them, at least 30 % of it changed after 0.5 s"},
     black_rectangle_fits_grid},
    {{91, "Does the screen match the description in the above message? (Y/N)",
      "located in a larger black", "as for 90, with the larger area's grid"},
     black_rectangle_fits_grid},
    {{210, "Did you hear Right Channel audio? (Y/N)", "",
      "from 8 s before the question until the answer, the right channel's envelope (rms of 20 ms frames) "
      "correlates at least 0.8 with the project's tune, and is louder than -40 dBFS there"},
     right_channel_audio},
    {{211, "Did you hear Left Channel audio?  (Y/N)", "", "as for 210, on the left channel"},
     left_channel_audio},
    {{220, "Did you hear line audio? (Y/N)", "",
      "the speakers (both channels) louder than -40 dBFS over the 4 s of the recording before "
      "the question"},
     line_audio},
    {{221, "Did you hear the same audio from the previous step? (Y/N)", "",
      "from the answer to 220 until this answer the speakers are louder than -40 dBFS and their "
      "envelope correlates at least 0.7 with the last 3 s heard during the recording"},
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
  const Ears deaf;
  std::vector<int> bars;
  Nanos heard = -1, answered = -1;
  Seen seen{first, later, text, deaf, 0, 0, bars, heard, answered, ""};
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
  pc.type_key(key_of(step.key), true);
}

void AutomaticOperator::stop(std::string why, const std::string& screen) {
  stopped_ = std::move(why);
  steps.push_back({screen, 0, 0, stopped_});
  if (on_step) on_step(steps.back());
  throw machine::Halt{machine::Halt::Reason::KeysExhausted};
}

// In the test menu: move the highlight to the plan's next item and choose it. False when the
// screen is not the menu.
bool AutomaticOperator::menu_step(machine::Pc& pc, const RgbImage& picture,
                                  const std::vector<std::string>& text) {
  if (!has(text, "Use the Up and Down Arrow keys")) return false;
  if (menu_plan_ >= std::size(kMenuPlan)) stop("the test menu again after its last choice", "test menu");
  const std::string_view target = kMenuPlan[menu_plan_];
  int target_row = -1, lit_row = -1;
  for (int r = 8; r < static_cast<int>(text.size()) && r < 21; ++r) {
    if (legible({text[static_cast<std::size_t>(r)]}, target) >= 0.9) target_row = r;
    // The highlighted item stands on light grey: look at a blank cell at its end (column 59).
    if (nearest_text_colour(average(picture, 59 * 9, 60 * 9, r * 16, r * 16 + 16)) == 7) lit_row = r;
  }
  if (target_row < 0) stop("the test menu without the item \"" + std::string(target) + "\"", "test menu");
  if (lit_row == target_row) {
    ++menu_plan_;
    give(pc, {trimmed(std::string(target)), 0, 'E', "the item is highlighted"});
  } else {
    give(pc, {"test menu", 0, lit_row < target_row ? 'D' : 'U',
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

  for (const std::string& row : text)
    if (row.find("DIAGNOSTICS HAS") != std::string::npos) {
      verdict = trimmed(row);
      steps.push_back({verdict, 0, 0, ""});
      if (on_step) on_step(steps.back());
      throw machine::Halt{machine::Halt::Reason::KeysExhausted};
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
    return;
  }
  if (has(text, "Diagnostics Version")) {
    const char key = mode_ == Mode::Advanced ? 'A' : mode_ == Mode::Factory ? 'F' : 'E';
    give(pc, {"sign-on", 0, key,
              mode_ == Mode::Advanced ? "advanced mode" : mode_ == Mode::Factory ? "factory mode"
                                                                                  : "normal mode"});
    return;
  }
  if (has(text, "PRESS THE ESC KEY TO CONTINUE.") || has(text, "ESC=RETURN")) {
    give(pc, {"help or controls", 0, 'X', ""});
    return;
  }
  if (has(text, "ENTER TO CONTINUE") && has(text, "LEFT&RIGHT ARROW=CHANGE CONTROL")) {
    give(pc, {"audio controls", 0, 'E', ""});
    return;
  }
  if (has(text, "CONNECTOR PROBLEM!") || has(text, "ALL USED")) {
    if (follows_cable_prompts && senses_.cable) {
      senses_.cable(2, false);
      v3_unplugged_ = true;
    }
    give(pc, {has(text, "ALL USED") ? "all inputs used" : "connector problem", 0, 'E',
              follows_cable_prompts ? "unplugged V3" : "left the cables as they are"});
    return;
  }
  if (has(text, "NOTE!!!")) {
    if (v3_unplugged_ && senses_.cable) senses_.cable(2, true);
    give(pc, {"reconnect", 0, 'E', v3_unplugged_ ? "plugged V3 back" : ""});
    v3_unplugged_ = false;
    return;
  }
  if (has(text, "Do want to print and plot the sine waves?")) {
    give(pc, {"print and plot the sine waves?", 0, 'N', "no plots"});
    return;
  }
  if (menu_step(pc, first, text)) return;
  if (const Rule* rule = find_rule(text)) {
    if (senses_.speakers != nullptr) senses_.speakers->catch_up(pc.now());
    look_after(pc, kSecondLook, later_);
    const RgbImage& later = later_;
    if (senses_.speakers != nullptr) senses_.speakers->catch_up(pc.now());
    Seen seen{first, later, text, ears_, asked, pc.now(), bars_, line_heard_, line_answered_, ""};
    const bool yes = rule->yes(seen);
    give(pc, {std::string(rule->info.question), rule->info.number, yes ? 'Y' : 'N', seen.note,
              std::move(seen.regions)});
    return;
  }
  for (const std::string& row : text)
    if (row.find("(Y/N)") != std::string::npos)
      stop("no rule for the question \"" + trimmed(row) + "\"", trimmed(row));
  if (has(text, "Press Enter to continue") || has(text, "Press Enter to Continue")) {
    give(pc, {"prompt", 0, 'E', ""});
    return;
  }
  std::string first_row;
  for (const std::string& row : text)
    if (!trimmed(row).empty()) {
      first_row = trimmed(row);
      break;
    }
  stop("a screen it cannot make out (\"" + first_row + "\")", first_row);
}

std::string AutomaticOperator::answers() const {
  std::string out;
  for (const Step& s : steps)
    if (s.question != 0) out.push_back(s.key);
  return out;
}

}  // namespace korax::op
