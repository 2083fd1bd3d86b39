#pragma once
// Comparing the monitor with the picture the source sends, as a person who knows their camera or
// tape compares them: block by block, allowing for what any card does to a picture (its own
// colour conversion, gain and offset, the clipping of the brightest and darkest parts), but not
// for a picture that is not the source's.
//
// Where the screen shows the source is found from the two pictures alone, as a person finds a
// picture they know on a monitor: the operator knows nothing of where the card starts its display
// or how it scales it. The luminances' correlation over every placement that covers most of the
// screen, at every scale a display may have (picture_place.h), gives the likeliest few places;
// the colours tell which is the picture's, and that one is settled: the columns' shift to a
// quarter of a pel, the scale from the screen's two halves (so that a picture a little wider or
// narrower than the scales tried still lines up edge to edge), the lines' shift, then the
// columns again. The card's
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
  int considered = 0;      // blocks looked at (but those skipped), the source's picture there or not
  double shown = 0;        // the share of the blocks compared whose colour is the fit's (a fill is no picture)
  // The share of the blocks looked at that show the source's picture: a place that leaves a band
  // bare of it (the band past the source's picture, not compared) is no better for that.
  double placed = 0;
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
  double shift = 0;    // the source's column at the screen's first dot (past the placement's), as found
  double scale = 1;    // pels a dot, as found
  int down = 0;        // the source's line at its first scan line (past the placement's), as found
  double tall = 1;     // its heightening, as found (17/16: an expanded display's lines)
  double off = 0;      // how far the blocks lie from the fit on average (summed over channels)
  // Whether this fits better than `other`: plainly more blocks shown, or about as many and
  // nearer on average (near the place, the blocks shown change in steps; how near they lie
  // tells a place a pel off).
  bool better_than(const SourceMatch& other) const {
    constexpr double kAbout = 0.02;
    return placed > other.placed + kAbout || (placed >= other.placed - kAbout && off < other.off);
  }
};

inline constexpr int kMatchBlock = 8;
// Chroma (CIELAB) a person sees as colour: a pale tint of 10 is plainly not grey.
inline constexpr double kVisibleChroma = 10;

// Which of the source's pixels a dot shows: (column + step·x·k / zoom, line + step·y / (zoom ·
// tall)) for dot (x, y). By default (scale 0) the place is found, its shifts counted from the
// column and line given; a picture sampled a pixel in `step` shows smaller.
struct Placement {
  double column = 0, line = 0;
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
