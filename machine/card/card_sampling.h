#pragma once
// Sampling as the frame buffer sees it: one frame of the source, decimated by the pattern RAM's
// kept columns and lines, shaped by the decoder and the DAC, written at the window's place with
// input protect (the rules are in card.h). The card works out the setup from its registers, its
// chips and its faults (Card::sample_frame); this writes the frame into the buffer it is given.

#include <vector>

#include "machine/card/frame_buffer.h"
#include "machine/sources/video_inputs.h"

namespace korax::machine {

struct SamplingSetup {
  std::vector<int> columns, lines;  // the kept source positions, in order
  int x0 = 0, y0 = 0;               // where kept column 0 and kept line 0 go
  int contrast = 256, saturation = 256;  // the luminance above black and the colour, in 1/256
  int black_offset = 0;             // added to the luminance (a fault's black level)
  bool honour_marks = true;         // marked pels are left as they are
  bool set_marks = false;           // every pel written gets `mark`
  bool mark = false;
};

// Writes the source's frame into the picture area (lines 0 to 479) of `fb`. Bit 0 of every pel
// stays as it was: it is the processor's.
void sample_into(FrameBuffer& fb, const SourceFrame& src, const SamplingSetup& setup);

}  // namespace korax::machine
