#pragma once
// The card's video keyed into the VGA's picture, as the display reads the frame buffer: each
// dot's column and each scan line's line (card.h: MonitorGeometry), the overlay key and graphics
// protect, and the output faults that act on a whole line or dot run. The card works out the
// setup from its output registers and faults (Card::compose); this composes the picture from
// the frame buffer it is given.

#include <array>
#include <cstdint>
#include <vector>

#include "machine/card/frame_buffer.h"
#include "machine/rgb.h"
#include "machine/vga.h"

namespace korax::machine {

struct KeyingSetup {
  MonitorRaster raster;
  std::vector<std::uint16_t> columns;  // the frame-buffer column each dot shows
  bool expand_y = false;               // kExpandDots scan lines show kExpandPels lines
  int keyed_lines = 0;                 // the card keys on scan lines 0 to keyed_lines - 1 only
  bool keying = true;                  // false: the card keys on no line
  bool chroma = true;                  // false: the colour differences are dropped
  std::uint16_t show_mask = 1;         // 1: a pel shows only with bit 0 set (graphics protect)
  std::uint8_t key = 0;                // the overlay key
  int black_pels = 0;                  // pels blackened at each switch between the VGA and video
  bool operator==(const KeyingSetup&) const = default;
};

// The monitor picture into `out` (its buffer used again when it has the size already): the
// VGA's colour numbers through `palette`, and the pels of `fb` where the key and the pel say so.
// With `lines`, only the scan lines s with lines[s] set are composed; the others stay as `out`
// has them (it must have the picture's size then).
void compose_keyed(const FrameBuffer& fb, const VgaPicture& vga,
                   const std::array<Rgb, 256>& palette, const KeyingSetup& setup, RgbImage& out,
                   const std::uint8_t* lines = nullptr);

// The monitor picture last composed, with what it was composed from: a look at the monitor
// composes again only the scan lines whose VGA row or frame-buffer line changed since (a viewer
// that looks again and again at a still picture, or at live video under a still menu, pays for
// what moved), and all of them when the setup, the colours or the VGA's mode changed.
class KeyedPicture {
 public:
  void compose(const FrameBuffer& fb, const VgaPicture& vga, const std::array<Rgb, 256>& palette,
               const KeyingSetup& setup, RgbImage& out);

 private:
  bool composed_ = false;  // setup_, palette_ and the VGA's size are those of the last look
  bool kept_ = false;      // picture_, index_ and words_ too (from the second look at a setup)
  KeyingSetup setup_;
  std::array<Rgb, 256> palette_{};
  int vga_width_ = 0, vga_height_ = 0;
  std::size_t index_size_ = 0;
  unsigned first_column_ = 0, last_column_ = 0;  // the pels the dots and their groups read
  std::vector<std::uint8_t> index_;              // the VGA's colour numbers composed
  std::vector<std::uint16_t> words_;             // the frame buffer's lines composed (their pels read)
  RgbImage picture_;
  std::vector<std::uint8_t> redo_;               // per scan line: to be composed again
  std::vector<std::int8_t> row_changed_, line_changed_;  // per VGA row, per frame-buffer line
};

}  // namespace korax::machine
