#include "tests/support/automatic_operator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "machine/card/card.h"
#include "tests/support/picture.h"
#include "tests/support/screen_reader.h"

namespace korax::testing {

namespace {

using machine::Rgb;
using machine::RgbImage;

constexpr double kGlance = 1.0;      // how long the operator takes to look at a new screen
constexpr double kSecondLook = 0.4;  // then again, to see what moves

// ---- What a person tells apart ------------------------------------------------------------

// The VGA's light grey of the test screens' text and lines, which video never draws exactly.
constexpr Rgb kVgaGrey{0xAA, 0xAA, 0xAA};

bool black(Rgb c) { return std::max({c.r, c.g, c.b}) < 48; }
bool coloured(Rgb c) { return saturation(c) >= 0.2 && !black(c); }
// Video as a person sees it: anything but the black of an empty screen and the VGA's grey.
bool video(Rgb c) { return !black(c) && !(c == kVgaGrey); }

// The eight colours the colour bars are named by, and "other".
enum Colour { kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlk, kOther };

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
  return n == 0 ? 0.0 : static_cast<double>(yes) / n;
}

struct Box {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  long count = 0;
  bool empty() const { return count == 0; }
  long area() const {
    return empty() ? 0 : static_cast<long>(right - left + 1) * (bottom - top + 1);
  }
  double fill() const { return empty() ? 0.0 : static_cast<double>(count) / area(); }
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

// ---- What the operator is shown and answers ---------------------------------------------------

struct Seen {
  const RgbImage& first;                 // the picture after a moment's glance
  const RgbImage& later;                 // a little later
  const std::vector<std::string>& text;  // the text read on it
  OperatorMemory& memory;
  int right_fit_slack;
  std::string note;  // what the rule found, for the record
};

// Live video over the whole screen but the rows given: every eighth of it, across and down, is
// mostly video, enough of it has colour (or none, for black and white), and it moves.
bool full_screen_video(Seen& s, int y_end, bool colour) {
  const RgbImage& m = s.first;
  double worst = 1.0;
  for (int k = 0; k < 8; ++k) {
    worst = std::min(worst, share(m, k * m.width / 8, (k + 1) * m.width / 8, 0, y_end, video));
    worst = std::min(worst, share(m, 0, m.width, k * y_end / 8, (k + 1) * y_end / 8, video));
  }
  const double col = share(m, 0, m.width, 0, y_end, coloured);
  const double moved = changed(s.first, s.later, 0, m.width, 0, y_end);
  char note[120];
  std::snprintf(note, sizeof note, "video in every eighth >= %.2f, colour %.2f, moving %.2f", worst,
                col, moved);
  s.note = note;
  return worst >= 0.75 && moved >= 0.3 && (colour ? col >= 0.5 : col <= 0.02);
}

// The text rows of the picture in dots (the last row holds the question).
int rows_end(const RgbImage& m, const Seen& s) {
  return m.height - m.height / static_cast<int>(s.text.size());
}

bool left_colours_match_names(Seen& s) {
  // Each sample line (the lower half of rows 7 to 22) in the colour its name says.
  for (int k = 0; k < 16; ++k) {
    const int y = (7 + k) * 16;
    const int got = nearest_text_colour(average(s.first, 4, 220, y + 10, y + 15));
    if (got != k) {
      s.note = "sample " + std::to_string(k) + " looks like colour " + std::to_string(got);
      return false;
    }
  }
  return true;
}

bool right_colours_match_left(Seen& s) {
  for (int k = 1; k < 16; ++k) {
    const int y = (7 + k) * 16;
    const int left = nearest_text_colour(average(s.first, 4, 220, y + 10, y + 15));
    const int right = nearest_text_colour(average(s.first, 430, 630, y + 10, y + 15));
    if (left != right) {
      s.note = "row " + std::to_string(7 + k) + ": " + std::to_string(left) + " on the left, " +
               std::to_string(right) + " on the right";
      return false;
    }
  }
  return true;
}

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

bool bars_match_description(Seen& s) {
  // The help screen describes them: from the left a white bar, then yellow, cyan, green,
  // magenta, red, blue and black; the names under them say the same.
  const std::vector<int> described = {kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlk};
  bool fills = false;
  s.memory.bars = bar_runs(s.first, fills);
  s.note = std::to_string(s.memory.bars.size()) + " bars";
  return fills && s.memory.bars == described;
}

bool display_matches_first(Seen& s) {
  bool fills = false;
  const std::vector<int> bars = bar_runs(s.first, fills);
  s.note = std::to_string(bars.size()) + " bars";
  return fills && bars == s.memory.bars;
}

bool stripes_correct(Seen& s) {
  // In the top half, where the colour bands show between the VGA's grey lines, no black stripe
  // of two dots or more (a band's own black rows aside).
  const RgbImage& m = s.first;
  for (int y = 16; y < 208; ++y) {
    if (share(m, 0, m.width, y, y + 1, black) > 0.5) continue;
    int run = 0;
    for (int x = 0; x < m.width; ++x) {
      run = black(m.at(x, y)) ? run + 1 : 0;
      if (run >= 2) {
        s.note = "black stripe at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        return false;
      }
    }
  }
  return true;
}

bool black_and_white_video(Seen& s) { return full_screen_video(s, 368, false); }
bool colour_video_text(Seen& s) { return full_screen_video(s, 368, true); }
bool colour_video_graphics(Seen& s) { return full_screen_video(s, rows_end(s.first, s), true); }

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
  for (std::size_t q = 0; q < 4; ++q) {
    const Box& b = boxes[q];
    if (b.count < 360 * 184 / 20 || b.fill() < 0.85) {
      s.note = "quarter " + std::to_string(q) + ": " + std::to_string(b.count) + " dots, fill " +
               std::to_string(b.fill());
      return false;
    }
  }
  return true;
}

bool images_fit_grid(Seen& s) {
  // Each image between two of the grid's vertical lines and on top of a horizontal one: its left,
  // right and bottom edges on those lines (within a few dots).
  const auto boxes = images(s.first);
  const auto verticals = grid_lines(s.first, true, 384);
  const auto horizontals = grid_lines(s.first, false, 384);
  const auto nearest = [](const std::vector<std::pair<int, int>>& lines, int at) {
    int best = 1 << 20;
    for (const auto& [a, b] : lines) best = std::min({best, std::abs(at - a), std::abs(at - b)});
    return best;
  };
  char note[160] = "";
  bool fits = !verticals.empty() && !horizontals.empty();
  for (const Box& b : boxes) {
    if (b.empty()) return false;
    const int l = nearest(verticals, b.left), r = nearest(verticals, b.right),
              d = nearest(horizontals, b.bottom);
    std::snprintf(note + std::strlen(note), sizeof note - std::strlen(note), "[%d %d %d] ", l, r,
                  d);
    fits = fits && l <= 3 && r <= s.right_fit_slack && d <= 3;
  }
  s.note = note;
  return fits;
}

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
  const double around = changed(s.first, s.later, 0, 720, 16, 384);
  const int cx = (still.left + still.right) / 2, cy = (still.top + still.bottom) / 2;
  char note[160];
  std::snprintf(note, sizeof note, "still box %d..%d x %d..%d fill %.2f, moving %.2f", still.left,
                still.right, still.top, still.bottom, still.fill(), around);
  s.note = note;
  return still.count >= 720 * 368 / 60 && still.fill() >= 0.8 && std::abs(cx - 360) <= 120 &&
         std::abs(cy - 192) <= 90 && around >= 0.5 && share(s.first, 0, 720, 16, 384, video) >= 0.9;
}

bool frozen_image_in_live_video(Seen& s) {
  Box still;
  return live_around_still(s, still);
}

// A parrot: red above all, with some yellow, blue and green about it.
bool parrot_in_live_video(Seen& s) {
  Box still;
  if (!live_around_still(s, still)) return false;
  std::array<long, kOther + 1> n{};
  long all = 0;
  for (int y = still.top; y <= still.bottom; ++y)
    for (int x = still.left; x <= still.right; ++x)
      ++n[static_cast<std::size_t>(colour_class(s.first.at(x, y)))], ++all;
  const auto part = [&](int c) {
    return static_cast<double>(n[static_cast<std::size_t>(c)]) / all;
  };
  char note[160];
  std::snprintf(note, sizeof note, " / red %.3f yellow %.3f blue %.3f green %.3f", part(kRed),
                part(kYellow), part(kBlue), part(kGreen));
  s.note += note;
  return part(kRed) >= 0.05 && part(kYellow) >= 0.003 && part(kBlue) >= 0.005 &&
         part(kGreen) >= 0.02;
}

// Test 9: the black rectangle fits the grid's centre block, the message in it, live video around.
bool black_rectangle_fits_grid(Seen& s) {
  const RgbImage& m = s.first;
  const auto v = grid_lines(m, true, 384), h = grid_lines(m, false, 384);
  if (v.size() != 2 || h.size() != 2) {
    s.note = std::to_string(v.size()) + " vertical and " + std::to_string(h.size()) +
             " horizontal lines";
    return false;
  }
  const int x0 = v[0].second + 1, x1 = v[1].first, y0 = h[0].second + 1, y1 = h[1].first;
  const double inside = share(m, x0, x1, y0, y1, [](Rgb c) {
    return c == Rgb{0, 0, 0} || c == kVgaGrey;
  });
  // Around it: the blocks outside the lines, video and moving.
  const double around = share(m, 0, v[0].first, 16, 368, video);
  const double right = share(m, v[1].second + 1, 720, 16, 368, video);
  const double moving = changed(s.first, s.later, 0, v[0].first, 16, 368);
  char note[160];
  std::snprintf(note, sizeof note,
                "block %d..%d x %d..%d: black %.3f; video left %.2f right %.2f moving %.2f", x0, x1,
                y0, y1, inside, around, right, moving);
  s.note = note;
  return inside >= 0.995 && around >= 0.8 && right >= 0.8 && moving >= 0.3;
}

// ---- The rules: one per question ----------------------------------------------------------------

struct Rule {
  std::string_view question;  // a part of the question's text that tells it apart
  bool (*yes)(Seen&);
};

constexpr Rule kRules[] = {
    {"Do the colors on the left match the adjacent description?", left_colours_match_names},
    {"Do the colors on the right match the colors on the left?", right_colours_match_left},
    {"Do all the color bars match their description?", bars_match_description},
    {"Does this display match the 1ST?", display_matches_first},
    {"Is the display correct?", stripes_correct},
    {"Do you see full screen Black & White video?", black_and_white_video},
    {"Do you see full screen color video? (Y/N) (MODE 02)", colour_video_text},
    {"Do you see full screen color video?", colour_video_graphics},
    {"See color video?", colour_video_graphics},
    {"Do you see 4 compressed video images?", four_compressed_images},
    {"Does each image exactly fit inside 3 sides of the grid?", images_fit_grid},
    {"a frozen image near the center?", frozen_image_in_live_video},
    {"a parrot near the center?", parrot_in_live_video},
    {"Does the screen match the description in the above message?", black_rectangle_fits_grid},
};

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

}  // namespace

RgbImage AutomaticOperator::look_after(machine::Pc& pc, double seconds) {
  pc.idle_until(pc.now() + static_cast<machine::Nanos>(seconds * machine::kSecond));
  return machine_.monitor();
}

void AutomaticOperator::key_needed(machine::Pc& pc) {
  const RgbImage first = look_after(pc, kGlance);
  const std::vector<std::string> text = read_screen(first);
  const auto give = [&](const std::string& screen, char key, const std::string& seen = "") {
    steps.push_back({screen, key, seen});
    switch (key) {
      case 'E':
        pc.type_key({0x0D, 0x1C}, true);
        break;
      case 'X':
        pc.type_key({0x1B, 0x01}, true);
        break;
      default:
        pc.type_key({static_cast<std::uint8_t>(key), 0}, true);
        break;
    }
  };
  machine::Card* card = machine_.card();

  for (const std::string& row : text) {
    const std::size_t at = row.find("DIAGNOSTICS HAS");
    if (at != std::string::npos) {
      verdict = trimmed(row);
      steps.push_back({verdict, 0, ""});
      throw machine::Halt{machine::Halt::Reason::KeysExhausted};
    }
  }
  for (const std::string& row : text) {
    const std::size_t at = row.find("ERROR #");
    if (at == std::string::npos) continue;
    std::string code = row.substr(at + 7);
    code = code.substr(0, code.find(' '));
    codes.push_back(code);
    give("error box " + code, 'E');
    return;
  }
  if (has(text, "PRESS THE ESC KEY TO CONTINUE.") || has(text, "ESC=RETURN")) {
    give("help or controls", 'X');
    return;
  }
  if (has(text, "ENTER TO CONTINUE") && has(text, "LEFT&RIGHT ARROW=CHANGE CONTROL")) {
    give("audio controls", 'E');
    return;
  }
  if (has(text, "CONNECTOR PROBLEM!") || has(text, "ALL USED")) {
    if (follows_cable_prompts && card != nullptr && card->inputs().plugged(2)) {
      card->inputs().unplug(2);
      v3_unplugged_ = true;
    }
    give(has(text, "ALL USED") ? "all inputs used" : "connector problem", 'E');
    return;
  }
  if (has(text, "NOTE!!!")) {
    if (v3_unplugged_ && card != nullptr) card->inputs().plug(2);
    v3_unplugged_ = false;
    give("reconnect", 'E');
    return;
  }
  // A question: the rule whose question reads best on the screen (the longest of those that
  // read equally well: "(MODE 02)" tells the text screen's from the graphics screens').
  const Rule* asked = nullptr;
  double best = 0.8;
  for (const Rule& rule : kRules) {
    const double l = legible(text, rule.question);
    if (l > best ||
        (asked != nullptr && l == best && rule.question.size() > asked->question.size()))
      asked = &rule, best = l;
  }
  std::string question(asked != nullptr ? asked->question : "");
  for (const std::string& row : text)
    if (asked != nullptr && legible({row}, asked->question) == best) question = trimmed(row);
  if (asked != nullptr) {
    const RgbImage later = look_after(pc, kSecondLook);
    Seen seen{first, later, text, memory_, right_fit_slack, ""};
    give(question, asked->yes(seen) ? 'Y' : 'N', seen.note);
    return;
  }
  if (has(text, "Press Enter to continue") || has(text, "Press Enter to Continue")) {
    give("sign-on or prerequisites", 'E');
    return;
  }
  steps.push_back({"a screen it cannot make out", 0, text.empty() ? "" : text[0]});
  throw machine::Halt{machine::Halt::Reason::KeysExhausted};
}

std::string AutomaticOperator::answers() const {
  std::string out;
  for (const Step& s : steps)
    if (s.key == 'Y' || s.key == 'N') out.push_back(s.key);
  return out;
}

}  // namespace korax::testing
