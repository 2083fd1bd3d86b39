#pragma once
// Where a source's picture may lie on the screen, found from the two pictures alone: the places
// at which the screen's light and shade follow the source's best. The normalised
// cross-correlation of the two luminances' detail (each less its surroundings' mean) at every
// placement at once (the Fourier transform of both, FFTW's real-input transforms) on a coarse
// grid of 4 × 4 dots, for each scale a display may have, then dot by dot around the best few.
// Every placement that overlaps most of the screen is weighed, so that neither repeating shapes
// nor a search range cut short leave the true place out; which of the few is the picture's is
// for the colours to tell (a staircase of bars lines up in luminance a bar off nearly as well).

#include <vector>

#include "machine/rgb.h"

namespace korax::op {

class SourceLines;

// Dot (x, y) of the screen shows the source's pel (column + across·x, line + down·y).
struct PicturePlace {
  double column = 0, line = 0;
  double across = 1, down = 1;  // pels a dot, lines a dot
  double likeness = 0;          // the correlation of the luminances there (1: the same picture)
};

// A scale a display may show the source at: pels a dot and lines a dot.
struct DisplayScale {
  double across = 1, down = 1;
};

// The likeliest places of `source` on [x0, x1) × [y0, y1) of the screen, among the scales given,
// best first (a few, each refined dot by dot: which is the picture's is for the colours to
// tell); blocks of 8 × 8 dots that `skip` marks (row by row over the area) are left out. None
// when the source or the screen there has no light and shade to place it by (one flat colour).
std::vector<PicturePlace> find_places(const machine::RgbImage& screen, SourceLines& source, int x0, int x1,
                                      int y0, int y1, const std::vector<bool>* skip,
                                      const std::vector<DisplayScale>& scales);

}  // namespace korax::op
