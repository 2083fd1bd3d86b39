#pragma once
// The measures the rules take of a picture, as a person tells things apart on it: black, video
// and the VGA's own colours, the colour bars' eight colours, the share of an area where something
// holds, the box around what does, the grid's lines, the largest patch of marked blocks; and the
// text: how well a phrase reads on the screen.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/operator/automatic_operator.h"
#include "host/operator/picture.h"

namespace korax::op {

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

inline bool black(Rgb c) { return std::max({c.r, c.g, c.b}) < 48; }
// Video as a person sees it: anything but the black of an empty screen and the VGA's grey.
inline bool video(Rgb c) { return !black(c) && !(c == kVgaGrey); }

// A colour of the VGA's own: each channel one of its four levels (a VGA that shows its colours
// wrong keeps to them too). The card's video, sampled and converted, lands on them only by chance.
inline bool vga_colour(Rgb c) {
  // Each of the four levels is one pair of bits four times over.
  const auto level = [](unsigned v) { return v == (v & 3u) * 0x55u; };
  return level(c.r) && level(c.g) && level(c.b);
}


constexpr const char* kTextColourNames[16] = {
    "Black",     "Blue",        "Green",      "Cyan",      "Red",           "Magenta",
    "Brown",     "White",       "Dark Gray",  "Light Blue", "Light Green",  "Light Cyan",
    "Light Red", "Light Magenta", "Yellow",   "Intensified White"};

// The eight colours the colour bars are named by, and "other".
enum Colour { kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlk, kOther };
constexpr const char* kBarNames[] = {"WHITE", "YELLOW", "CYAN", "GREEN", "MAGENTA",
                                     "RED",   "BLUE",   "BLK",  "other"};


// By hue in 60° sectors, grey and black by low saturation.
int colour_class(Rgb c);

// The share of [x0, x1) × [y0, y1) for which `pred` holds.
template <class Pred>
inline double share(const RgbImage& m, int x0, int x1, int y0, int y1, Pred pred) {
  clip(m.width, m.height, x0, x1, y0, y1);
  long n = 0, yes = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++n, yes += pred(m.at(x, y));
  return n == 0 ? 0.0 : static_cast<double>(yes) / static_cast<double>(n);
}

// The box around the dots where something holds, and how many they are.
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
inline Box box_where(const RgbImage& m, int x0, int x1, int y0, int y1, Pred pred) {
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
std::vector<std::pair<int, int>> grid_lines(const RgbImage& m, bool vertical, int y_limit);

// How far `at` lies from the nearest of the lines.
int distance_to(const std::vector<std::pair<int, int>>& lines, int at);

// The box around the largest 4-connected patch of the blocks marked in a grid `bw` blocks wide
// (each of `block` × `block` dots), whose first row is dot row `top`.
Box largest_patch(const std::vector<std::uint8_t>& marked, int bw, int top, int block);

// A region of [x0, x1) × [y0, y1) for the record.
inline Region region(int x0, int x1, int y0, int y1, std::string label) {
  return {x0, y0, x1 - x0, y1 - y0, std::move(label)};
}
inline Region region(const Box& b, std::string label) {
  return {b.left, b.top, b.width(), b.height(), std::move(label)};
}

// ---- What a person reads ---------------------------------------------------------------------

// How well `what` can be read somewhere in the text: the best share of its letters found in
// place, over every row and offset. A person reads a phrase through a few spoiled letters.
double legible(const std::vector<std::string>& text, std::string_view what);

// Whether `what` reads on the screen (through a letter in five spoiled).
bool has(const std::vector<std::string>& text, std::string_view what);

std::string trimmed(std::string s);

// The first row of the screen with any text on it, trimmed; empty for a blank screen.
std::string first_text_row(const std::vector<std::string>& text);

}  // namespace korax::op
