// The rules of test 8: live video with a frozen image, then with the parrot, near the centre.

#include "host/operator/rules.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "host/disk/parrot.h"
#include "host/operator/stored_pictures.h"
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

// Where the parrot stands best on the screen (its corner) and the share of its blocks shown
// there; found over every place whose middle lies near the screen's.
struct ParrotPlace {
  int x = 0, y = 0;
  double shown = 0;
};
ParrotPlace find_parrot(const RgbImage& m);
Box parrot_box(const ParrotPlace& p);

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
  // The parrot's patch is where the parrot stands, found by its own picture: parts of it (a pale
  // sky) may lie as near the source's picture as to the parrot's.
  still = quarter ? largest_patch(differs, bw, live::kTop, kMatchBlock) : parrot_box(find_parrot(s.first));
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
  return placed(still) && shown >= kSourceShown && (quarter ? window >= kQuarterShown : true);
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
    const std::vector<std::uint16_t> pels = host::disk::unpack_picture_file(stored_parrot_file());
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

// The screen's sums of red, green and blue over [0, x) × [0, y) (a summed-area table), for the
// average colour of any block at once.
struct ScreenSums {
  int w = 0, h = 0;
  std::vector<std::array<std::int64_t, 3>> s;
  explicit ScreenSums(const RgbImage& m) : w(m.width), h(m.height), s(static_cast<std::size_t>((w + 1) * (h + 1))) {
    for (int y = 0; y < h; ++y) {
      std::array<std::int64_t, 3> run{};
      for (int x = 0; x < w; ++x) {
        const Rgb c = m.at(x, y);
        run[0] += c.r, run[1] += c.g, run[2] += c.b;
        for (std::size_t k = 0; k < 3; ++k) at(x + 1, y + 1)[k] = at(x + 1, y)[k] + run[k];
      }
    }
  }
  std::array<std::int64_t, 3>& at(int x, int y) { return s[static_cast<std::size_t>(y * (w + 1) + x)]; }
  const std::array<std::int64_t, 3>& at(int x, int y) const { return s[static_cast<std::size_t>(y * (w + 1) + x)]; }
  // The average colour of the block with its corner at (x, y), one channel.
  int average(int x, int y, std::size_t c) const {
    const int x1 = x + kParrotBlock, y1 = y + kParrotBlock;
    return static_cast<int>((at(x1, y1)[c] - at(x, y1)[c] - at(x1, y)[c] + at(x, y)[c]) / (kParrotBlock * kParrotBlock));
  }
};

// The share of the parrot's blocks that the screen shows, placed with its corner at (x0, y0).
double parrot_match(const ScreenSums& m, int x0, int y0) {
  const std::vector<Rgb>& blocks = parrot_blocks();
  const int across = parrot().width / kParrotBlock;
  long same = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const int x = x0 + static_cast<int>(i) % across * kParrotBlock;
    const int y = y0 + static_cast<int>(i) / across * kParrotBlock;
    if (x < 0 || y < 0 || x + kParrotBlock > m.w || y + kParrotBlock > m.h) continue;
    const Rgb b = blocks[i];
    same += std::abs(m.average(x, y, 0) - b.r) + std::abs(m.average(x, y, 1) - b.g) +
                std::abs(m.average(x, y, 2) - b.b) <=
            kParrotNear;
  }
  return blocks.empty() ? 0.0 : static_cast<double>(same) / static_cast<double>(blocks.size());
}

// Every place the parrot may stand at (its middle within the allowance of the screen's, every 8
// dots), then the best one's surroundings at 4, 2 and 1 dot.
ParrotPlace find_parrot(const RgbImage& m) {
  const ScreenSums sums(m);
  const int w = parrot().width, h = parrot().height;
  const int x0 = live::kCentreX - w / 2 - live::kNearX, x1 = live::kCentreX - w / 2 + live::kNearX;
  const int y0 = live::kCentreY - h / 2 - live::kNearY, y1 = live::kCentreY - h / 2 + live::kNearY;
  ParrotPlace best{x0, y0, -1};
  for (int y = y0; y <= y1; y += 8)
    for (int x = x0; x <= x1; x += 8)
      if (const double v = parrot_match(sums, x, y); v > best.shown) best = {x, y, v};
  for (const int d : {4, 2, 1}) {
    const ParrotPlace around = best;
    for (int dy = -d; dy <= d; dy += d)
      for (int dx = -d; dx <= d; dx += d)
        if (const double v = parrot_match(sums, around.x + dx, around.y + dy); v > best.shown)
          best = {around.x + dx, around.y + dy, v};
  }
  return best;
}

Box parrot_box(const ParrotPlace& p) {
  const int w = parrot().width, h = parrot().height;
  return Box{p.x, p.x + w - 1, p.y, p.y + h - 1, static_cast<long>(w) * h};
}

// The still centre shows the project's parrot, at least 80 % of its blocks like the parrot's: for
// a moving source at the best place near the still patch, for a still one wherever near the
// middle it stands best.
bool parrot_in_live_video(Seen& s) {
  Box still;
  const bool live = live_around_still(s, still, false);
  if (still.empty()) return false;
  const ScreenSums sums(s.first);
  ParrotPlace best{still.left, still.top, -1};
  for (int dy = -frozen::kParrotReach; dy <= frozen::kParrotReach; dy += 2)
    for (int dx = -frozen::kParrotReach; dx <= frozen::kParrotReach; dx += 2)
      if (const double m = parrot_match(sums, still.left + dx, still.top + dy); m > best.shown)
        best = {still.left + dx, still.top + dy, m};
  const ParrotPlace around = best;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (const double m = parrot_match(sums, around.x + dx, around.y + dy); m > best.shown)
        best = {around.x + dx, around.y + dy, m};
  s.note += format("; the parrot at (%d, %d): %.3f of its %dx%d blocks", best.x, best.y, best.shown,
                   kParrotBlock, kParrotBlock);
  s.regions.push_back(region(best.x, best.x + parrot().width, best.y, best.y + parrot().height, "the parrot"));
  return live && best.shown >= 0.8;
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
      "as for 80 (a still source: its picture on at least 90 % of the blocks around the parrot, "
      "found wherever its middle lies within 120 × 90 dots of the screen's), and the still patch "
      "shows the project's parrot (as the card shows its pels), seen in blocks of 8 x 8 dots: at "
      "the best place within 12 dots of the patch (a still source: of the parrot's best place), "
      "at least 80 % of its blocks' average colours within 60 (summed over red, green, blue) of "
      "the parrot's"},
     parrot_in_live_video},
  };
  return rules;
}

}  // namespace korax::op
