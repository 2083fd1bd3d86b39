// The rules of test 8: live video with a frozen image, then with the parrot, near the centre.

#include "host/operator/rules.h"

#include <cstdlib>

#include "host/disk/parrot.h"
#include "host/operator/measures.h"
#include "host/operator/screen_map.h"

namespace korax::op {
namespace {

using machine::Rgb;
using machine::RgbImage;
namespace live = screen::live;
namespace frozen = screen::frozen;

// ---- Test 8 ----------------------------------------------------------------------------------

// A still rectangle in moving video: the blocks of 8 × 8 dots of which nothing moved between the
// two looks (a moving picture leaves a dot here and there the same, never a whole block), and
// the box around the largest patch of them that hang together.
Box still_part(const Seen& s) {
  constexpr int kBlock = 8;
  const int bw = s.first.width / kBlock, bh = std::min(live::kBottom, s.first.height) / kBlock;
  std::vector<std::uint8_t> still(static_cast<std::size_t>(bw * bh), 0);
  for (int by = live::kTop / kBlock; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const int x0 = bx * kBlock, y0 = by * kBlock;
      const double moved = changed(s.first, s.later, x0, x0 + kBlock, y0, y0 + kBlock);
      still[static_cast<std::size_t>(by * bw + bx)] =
          moved == 0.0 && share(s.first, x0, x0 + kBlock, y0, y0 + kBlock, video) > 0.5;
    }
  return largest_patch(still, bw, 0, kBlock);
}

// A still patch large enough to see (at least 1/60 of the live video), centred near the middle.
bool placed(const Box& still) {
  const int cx = (still.left + still.right) / 2, cy = (still.top + still.bottom) / 2;
  return still.count >= screen::kWidth * (live::kBottom - live::kTop) / 60 &&
         std::abs(cx - live::kCentreX) <= live::kNearX &&
         std::abs(cy - live::kCentreY) <= live::kNearY;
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
    const int x0 = static_cast<int>(i) % bw * kMatchBlock;
    const int y0 = live::kTop + static_cast<int>(i) / bw * kMatchBlock;
    differs[i] = k.compared[i] && !k.match[i] &&
                 changed(s.first, s.later, x0, x0 + kMatchBlock, y0, y0 + kMatchBlock) == 0.0;
  }
  still = largest_patch(differs, bw, live::kTop, kMatchBlock);
  double window = 0;
  if (quarter) {
    // The frozen image where it fits best near its place: the source a pixel in four.
    int best_x = screen::frozen::kLeft, best_y = screen::frozen::kTop;
    using namespace screen::frozen;
    for (int wy = kTop - kReach; wy <= kTop + kReach; wy += kStep)
      for (int wx = kLeft - kReach; wx <= kLeft + kReach; wx += kStep) {
        const Placement at{1.0 - 4.0 * wx, 1.0 - 4.0 * wy, 4};
        const auto q = source_seen(s, wx, wx + kCompareWidth, wy, wy + kCompareHeight, nullptr, at);
        if (q && q->input == seen.input && q->match.shown > window)
          window = q->match.shown, best_x = wx, best_y = wy;
      }
    still = Box{best_x, best_x + kWidth - 1, best_y, best_y + kHeight - 1, kWidth * kHeight};
    if (changed(s.first, s.later, best_x, best_x + kWidth, best_y, best_y + kHeight) > 0.0)
      window = 0;
  }
  if (!still.empty()) s.regions.push_back(region(still, quarter ? "the frozen image" : "the still patch"));
  // The source's picture around it.
  std::vector<bool> skip(k.match.size(), false);
  for (std::size_t i = 0; i < skip.size(); ++i) {
    const int x0 = static_cast<int>(i) % bw * kMatchBlock;
    const int y0 = live::kTop + static_cast<int>(i) / bw * kMatchBlock;
    skip[i] = !still.empty() && x0 + kMatchBlock > still.left && x0 <= still.right &&
              y0 + kMatchBlock > still.top && y0 <= still.bottom;
  }
  const auto around = source_seen(s, 0, screen::kWidth, live::kTop, live::kBottom, &skip);
  const double shown = around ? around->match.shown : 0.0;
  s.note = format("V%d's still picture shown over %.3f of the blocks around a still box %d..%d x "
                  "%d..%d (fill %.2f)",
                  seen.input + 1, shown, still.left, still.right, still.top, still.bottom, still.fill());
  if (quarter) s.note += format("; the box shows the source a quarter its size on %.3f of its blocks", window);
  return placed(still) && shown >= kSourceShown &&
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
    if (const auto seen = source_seen(s, 0, screen::kWidth, live::kTop, live::kBottom);
        seen && !seen->moving && seen->match.structured)
      return still_source_around_frozen(s, still, *seen, quarter);
  still = still_part(s);
  if (!still.empty()) s.regions.push_back(region(still, "the still patch"));
  const double around = changed(s.first, s.later, 0, screen::kWidth, live::kTop, live::kBottom);
  const double covered = share(s.first, 0, screen::kWidth, live::kTop, live::kBottom, video);
  s.note = format("still box %d..%d x %d..%d (fill %.2f), video %.2f, changed %.2f", still.left,
                  still.right, still.top, still.bottom, still.fill(), covered, around);
  return placed(still) && still.fill() >= 0.8 && around >= 0.5 && covered >= 0.9;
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
  for (int dy = -frozen::kParrotReach; dy <= frozen::kParrotReach; dy += 2)
    for (int dx = -frozen::kParrotReach; dx <= frozen::kParrotReach; dx += 2) {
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
}  // namespace

// The measures are the README's table too.
std::span<const Rule> rules_test_8() {
  static const Rule rules[] = {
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
  };
  return rules;
}

}  // namespace korax::op
