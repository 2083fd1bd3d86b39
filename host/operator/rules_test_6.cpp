// The rules of test 6: full-screen video, black and white or in colour, in each mode.

#include "host/operator/rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>

#include "host/operator/measures.h"

namespace korax::op {
namespace {

using machine::Rgb;
using machine::RgbImage;

// ---- Test 6 ----------------------------------------------------------------------------------

// The picture's rows above its question's text row.
int rows_end(const Seen& s) {
  return s.first.height - s.first.height / std::max<int>(1, static_cast<int>(s.text.size()));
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

// The video on the screen's rows above `y_end`: its share of the dots, the share of it coloured,
// changed between the two looks, and of its most common colour (where that makes more than half;
// otherwise some share of at most half).
struct VideoShares {
  double covered, coloured, moved, one_colour;
};
// The larger and the smaller of two channels, without a branch.
inline unsigned pick_max(unsigned a, unsigned b) { return a ^ ((a ^ b) & (0u - static_cast<unsigned>(a < b))); }
inline unsigned pick_min(unsigned a, unsigned b) { return b ^ ((a ^ b) & (0u - static_cast<unsigned>(a < b))); }

VideoShares video_shares(const Seen& s, int y_end) {
  const RgbImage& m = s.first;
  const RgbImage& later = s.later;
  y_end = std::min(y_end, m.height);
  long n = 0, video_dots = 0, coloured_dots = 0, moved_dots = 0;
  // The most common colour, if one makes more than half of the video (a vote: a colour gains a
  // vote at each of its dots and loses one at each other dot), is counted on a second pass.
  std::uint32_t candidate = 0;
  long votes = 0;
  for (int y = 0; y < y_end; ++y) {
    const std::uint8_t* p = m.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) * 3;
    // The later look's row (a later look cut shorter has nothing to compare beyond its edge).
    const bool whole_row = y < later.height && later.width >= m.width;
    const std::uint8_t* q =
        whole_row ? later.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(later.width) * 3 : p;
    n += m.width;
    long video = 0, coloured = 0, moved = 0;
    for (const std::uint8_t* const end = p + static_cast<std::size_t>(m.width) * 3; p != end; p += 3, q += 3) {
      const unsigned r = p[0], g = p[1], b = p[2];
      const std::uint32_t c = r << 16 | g << 8 | b;
      if (c == (c & 0x030303u) * 0x55u) continue;  // of the VGA's own colours: no video
      ++video;
      candidate ^= (candidate ^ c) & (0u - static_cast<std::uint32_t>(votes == 0));
      votes += 2 * static_cast<long>(c == candidate) - 1;
      // Coloured: saturation (hi - lo) / hi of 0.2 or more, that is 5 (hi - lo) >= hi, in whole
      // numbers (a dot of video is never black). Maximum and minimum by masks: a branch on live
      // video's channels guesses wrong half the time.
      const unsigned hi = pick_max(r, pick_max(g, b)), lo = pick_min(r, pick_min(g, b));
      coloured += 5 * (hi - lo) >= hi;
      // Moved: the two looks differ by more than a little, summed over the channels.
      moved += std::abs(static_cast<int>(r) - q[0]) + std::abs(static_cast<int>(g) - q[1]) +
                   std::abs(static_cast<int>(b) - q[2]) >
               12;
    }
    if (!whole_row) {  // compare what the later look has of the row, dot by dot
      moved = 0;
      for (int x = 0; y < later.height && x < std::min(m.width, later.width); ++x)
        moved += !vga_colour(m.at(x, y)) && differs(m.at(x, y), later.at(x, y));
    }
    video_dots += video, coloured_dots += coloured, moved_dots += moved;
  }
  // The candidate is a colour of video, never of the VGA's own: matching it is enough. Its count
  // matters only where it makes more than half of the video: once the rows left could not bring
  // it there, the count stops (at a share of half or less, which reads as none).
  long flat = 0;
  for (int y = 0; y < y_end && votes > 0; ++y) {
    if (2 * (flat + static_cast<long>(y_end - y) * m.width) <= video_dots) break;
    const std::uint8_t* p = m.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m.width) * 3;
    for (const std::uint8_t* const end = p + static_cast<std::size_t>(m.width) * 3; p != end; p += 3)
      flat += (static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]) == candidate;
  }
  const auto part = [](long k, long of) {
    return of == 0 ? 0.0 : static_cast<double>(k) / static_cast<double>(of);
  };
  return {part(video_dots, n), part(coloured_dots, video_dots), part(moved_dots, video_dots),
          part(flat, video_dots)};
}

// Video over the whole screen but the question's row: its share of the dots, its colour (or
// none, for black and white), and, for the record, how much of it changed between the two looks
// (a still source is as full-screen as a moving one).
bool full_screen_video(Seen& s, bool colour) {
  const RgbImage& m = s.first;
  const int y_end = rows_end(s);
  s.regions.push_back(region(0, m.width, 0, y_end, "the screen above the question"));
  const auto [covered, col, moved, one_colour] = video_shares(s, y_end);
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
    s.note += format("; likeness %.3f; chroma kept %.2f of the source's %.1f on %d blocks", k.likeness,
                     k.chroma_kept, k.source_chroma, k.coloured_blocks);
  }
  if (seen && seen->match.structured) {
    // The source's picture where it should be, whatever the rest of the screen looks like: a
    // picture squashed above a black band, or shifted, or another picture, is not the source's.
    const SourceMatch& k = seen->match;
    const double miss = k.largest_miss;
    s.note += format("; the largest patch not shown %.3f of the blocks", miss);
    const bool shown = k.shown >= kSourceShown && k.luma_gain >= kLeastGain && k.likeness >= kLeastLikeness &&
                       miss <= kLargestMiss;
    const bool has_colour = k.coloured_blocks >= kLeastColouredBlocks;
    if (!colour) return shown && col <= kGreyVideo && (!has_colour || k.chroma_kept < kChromaKept);
    return shown && has_colour && k.chroma_kept >= kChromaKept;
  }
  return covered >= kFullScreen && one_colour <= kFlatMost &&
         (colour ? col >= kColourVideo : col <= kGreyVideo);
}

bool black_and_white_video(Seen& s) { return full_screen_video(s, false); }
bool colour_video(Seen& s) { return full_screen_video(s, true); }
}  // namespace

// The measures are the README's table too.
std::span<const Rule> rules_test_6() {
  static const Rule rules[] = {
    {{60, "Do you see full screen Black & White video? (Y/N)", "",
      "the source's picture where it should be on at least 90 % of the screen's 8 × 8 blocks "
      "above the question (each block's colour within 54, summed over red, green, blue, of a "
      "fit of the screen's colour to the source's luminance and colour differences, which "
      "allows for the card's colour, gain and clipping, dot by dot; on a graphics screen its "
      "place, scale and heightening looked for; the screen's luminance dot by dot following the "
      "fit's with a correlation of at least 0.3, at a gain from the source's luminance of at "
      "least 0.1: a fill, a screen white or black whole, or a negative, is no picture; the largest patch of "
      "blocks not shown at most 4 % of them: a band or a corner missing), moving or still, "
      "bright or dark (where no source with a picture is known, or it is one flat colour: video, "
      "dots not of the VGA's own colours, whose channels are 0, 55, AA or FF, over at least 90 % "
      "of the screen, at most 95 % of it one colour); at most 2 % of the dots coloured "
      "(saturation 0.2 or more), and where the source has visible colour, under 0.4 of its "
      "chroma kept",
      false},
     black_and_white_video},
    {{61, "Do you see full screen color video? (Y/N) (MODE 02)", "",
      "as for 60, and colour as a person sees it: the source has visible colour (CIELAB chroma "
      "10 or more, as a reference monitor shows it) on at least 10 blocks, however small its "
      "coloured part (a grey source: N), and there the screen keeps at least 0.4 of its chroma; "
      "with no source known, at least 10 % of the video coloured",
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
  };
  return rules;
}

}  // namespace korax::op
