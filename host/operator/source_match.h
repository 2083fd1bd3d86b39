#pragma once
// Comparing the monitor with the picture the source sends, as a person who knows their camera or
// tape compares them: block by block, allowing for what any card does to a picture (its own
// colour conversion, gain and offset, the clipping of the brightest and darkest parts), but not
// for a picture that is not the source's.
//
// Where the screen shows the source: a full-screen sampled picture lands at dot (x, y) with the
// source's pixel (15 + x·k, 22 + y) (the display starts 15 pels into the buffer and 22 lines down
// it), k one pel a dot (1) or, on a 640-dot picture, also about 1.05 (the 320-dot modes) or 9/8
// (720 pels across). On a graphics screen (narrower than 720 dots) the place is looked for: the
// columns' shift and scale (the scale refined about the screen's middle, so that a picture a
// little wider or narrower than the candidates still lines up edge to edge), then the lines'
// shift, at one line a scan line or heightened by 17/16 (an expanded display), then the columns
// again; where that does not show the picture plainly, also from each of the places the
// luminances' correlation finds over the whole range (picture_place.h). The card's
// colour is learnt from the picture itself: a linear fit of each block's red, green and blue to
// the source's luminance and colour differences there (Y, a, b and a constant), refitted without
// the blocks it clips; a block the fit clips in part is predicted dot by dot, clipped, then
// averaged, as the screen shows it. Colour is judged as a person sees it: by its CIELAB chroma,
// on the part of the picture that has colour.

#include <optional>
#include <utility>
#include <vector>

#include "machine/pc.h"
#include "machine/rgb.h"
#include "machine/sources/video_inputs.h"

namespace korax::op {

// How the screen compares with a source's picture over [x0, x1) × [y0, y1).
struct SourceMatch {
  int blocks = 0;          // blocks of 8 × 8 dots with some of the source's picture to compare
  double shown = 0;        // the share of them whose colour is the fit's (a fill is no picture)
  bool structured = true;  // the source's picture is not one flat colour there
  double luma_gain = 0;    // the fit's gain from the source's luminance to the screen's
  double unclipped = 0;    // the share of the blocks the screen shows neither white nor black whole
  double likeness = 0;     // the correlation of the screen's luminance with the source's, dot by dot
  double source_coloured = 0;  // the share of the blocks where the source has colour (saturation)
  double colour_kept = 0;      // of those, the share that shows colour on the screen
  // Colour as a person sees it: the blocks where the source has visible colour (CIELAB chroma of
  // kVisibleChroma or more, as a reference monitor shows it), the source's mean chroma there,
  // and the screen's there as a share of it.
  int coloured_blocks = 0;
  // The largest patch of compared blocks (4-connected) that do not show the source's picture,
  // as a share of the blocks compared: a band or a corner missing hangs together; a healthy
  // card's misses at sharp edges stand alone.
  double largest_miss = 0;
  double source_chroma = 0;
  double chroma_kept = 0;
  std::vector<bool> match;     // block by block (row by row of `across` blocks): shown
  std::vector<bool> compared;  // and whether the block was compared at all
  int across = 0;
  double shift = 0;    // the columns the picture lies off its place, as found
  double scale = 1;    // pels a dot, as found
  int down = 0;        // the lines it lies off its place, as found
  double tall = 1;     // its heightening, as found (17/16: an expanded display's lines)
  double off = 0;      // how far the blocks lie from the fit on average (summed over channels)
  // Whether this fits better than `other`: plainly more blocks shown, or about as many and
  // nearer on average (near the place, the blocks shown change in steps; how near they lie
  // tells a place a pel off).
  bool better_than(const SourceMatch& other) const {
    constexpr double kAbout = 0.02;
    return shown > other.shown + kAbout || (shown >= other.shown - kAbout && off < other.off);
  }
};

inline constexpr int kMatchBlock = 8;
// Chroma (CIELAB) a person sees as colour: a pale tint of 10 is plainly not grey.
inline constexpr double kVisibleChroma = 10;

// Which of the source's pixels a dot shows: (column + step·x·k / zoom, line + step·y / (zoom ·
// tall)) for dot (x, y). A full-screen picture is the default; a picture sampled a pixel in
// `step` shows smaller.
struct Placement {
  double column = 15, line = 22;
  int step = 1;
  double zoom = 1;   // the display enlarged about its corner (17/16 with the expansion on)
  double scale = 0;  // pels a dot; 0: found, with the columns' and lines' shifts, as fits best
  double tall = 1;   // the lines alone enlarged further (found with the scale)
};

// A source's picture at one moment, its lines made as a comparison first needs them: the
// comparisons of one look at the screen share them.
class SourceLines {
 public:
  explicit SourceLines(machine::SourceFrame frame) : frame_(std::move(frame)) {}
  const machine::SourceFrame& frame() const { return frame_; }
  // The line's pixels, or null past the source's lines.
  const machine::Ycc* line(int y);
  // The sums of the luminance over [0, x) × [0, y), at (y · 721 + x): its summed-area table.
  const std::vector<double>& luma_sums();

 private:
  machine::SourceFrame frame_;
  std::vector<std::vector<machine::Ycc>> lines_;
  std::vector<double> sums_;
};

// Compares [x0, x1) × [y0, y1) of the screen with `source` (the source's picture when the screen
// was looked at). Blocks of which the source has nothing (past its lines or columns) are left
// out; `skip(bx, by)` leaves out more (a patch that is meant to differ).
SourceMatch compare_with_source(const machine::RgbImage& screen, SourceLines& source, int x0, int x1,
                                int y0, int y1, const std::vector<bool>* skip = nullptr,
                                Placement at = {});
SourceMatch compare_with_source(const machine::RgbImage& screen, const machine::SourceFrame& frame,
                                int x0, int x1, int y0, int y1,
                                const std::vector<bool>* skip = nullptr, Placement at = {});

}  // namespace korax::op
