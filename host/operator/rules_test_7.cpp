// The rules of test 7: the four compressed video images and how they fit the grid.

#include "host/operator/rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include "host/operator/measures.h"
#include "host/operator/screen_map.h"

namespace korax::op {
namespace {

using machine::Rgb;
using machine::RgbImage;
namespace images_at = screen::images;

// ---- Test 7 ----------------------------------------------------------------------------------

// The video images on a plain background: in each quarter of the screen the box around what is
// not background, and how fully the image fills it.
std::array<Box, 4> images(const RgbImage& m) {
  std::map<std::uint32_t, long> counts;
  for (int y = images_at::kTop; y < std::min(images_at::kBottom, m.height); y += 2)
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
    const int x0 = (q % 2) * images_at::kQuarterWidth;
    const int y0 = q < 2 ? images_at::kTop : images_at::kMiddle;
    const int y1 = q < 2 ? images_at::kMiddle : images_at::kBottom;
    Box& b = out[static_cast<std::size_t>(q)];
    b = box_where(m, x0, x0 + images_at::kQuarterWidth, y0, y1, is_image);
    if (!b.empty()) b.right = std::min(b.right + 2, m.width - 1);  // the run's last two dots
  }
  return out;
}

bool four_compressed_images(Seen& s) {
  const auto boxes = images(s.first);
  const Rgb bg = s.first.at(images_at::kBackgroundX, images_at::kBackgroundY);
  std::string sizes;
  bool ok = colour_class(bg) == kBlue;
  for (std::size_t q = 0; q < 4; ++q) {
    const Box& b = boxes[q];
    if (!b.empty()) s.regions.push_back(region(b, format("image %zu", q + 1)));
    sizes += format("%s%dx%d fill %.2f", q ? ", " : "", b.width(), b.height(), b.fill());
    ok = ok && b.fill() >= 0.85 && std::abs(b.width() - images_at::kWidth) <= 36 &&
         std::abs(b.height() - images_at::kHeight) <= 30;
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
  const auto verticals = grid_lines(s.first, true, screen::live::kGridBottom);
  const auto horizontals = grid_lines(s.first, false, screen::live::kGridBottom);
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
}  // namespace

// The measures are the README's table too.
std::span<const Rule> rules_test_7() {
  static const Rule rules[] = {
    {{70, "Do you see 4 compressed video images? (Y/N)", "",
      "a blue background and in each quarter one image (the box around what differs from the "
      "background) 180 ± 36 by 120 ± 30 dots, at least 85 % filled"},
     four_compressed_images},
    {{71, "Does each image exactly fit inside 3 sides of the grid? (Y/N)", "",
      "each image's left, right and bottom edges within 18 dots of the grid's lines (a healthy "
      "card's 180-dot images overhang the 171-dot cells by 9)"},
     images_fit_grid},
  };
  return rules;
}

}  // namespace korax::op
