// The card's output side: the monitor picture, the VGA's picture passed through with the card's
// video keyed in (the rules are in card.h), and the output faults, each in the one place of this
// routine that it breaks.

#include <algorithm>

#include "machine/card/card.h"

namespace korax::machine {

bool Card::video_shown() const {
  return answering_ && (regs_[cardreg::vidoutcr] & 2) == 0;
}

std::uint64_t Card::picture_version() {
  const Nanos now = pc_.now();
  sample(now);
  // What the output depends on besides the VGA: the frame buffer (counted writes and samplings,
  // and the processor's address, which moves with every plain write), the output registers, the
  // key.
  std::uint64_t h = 1469598103934665603ull;
  const auto fold = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  fold(writes_seen_);
  fold(static_cast<std::uint64_t>(line_) << 10 | column_);
  fold(colkey_);
  fold(answering_);
  for (const std::uint16_t r : {cardreg::vidoutcr, cardreg::href, cardreg::ldhrcnt, cardreg::ldxpndx,
                                cardreg::ldxpndy, cardreg::tvmode}) {
    fold(regs_[r]);
  }
  return h;
}

RgbImage Card::compose(const VgaPicture& vga) {
  sample(pc_.now());

  // The VGA's colours as they come through the card.
  std::array<Rgb, 256> palette = vga.palette;
  if (const auto& stuck = faults_.vga_channel) {
    for (Rgb& c : palette) {
      std::uint8_t& v = stuck->channel == 0 ? c.r : stuck->channel == 1 ? c.g : c.b;
      v = stuck->level ? 0xFF : 0;
    }
  }
  if (!video_shown()) return plain_monitor(vga, palette);

  const MonitorRaster raster = monitor_raster(vga);
  RgbImage out;
  out.width = raster.dots;
  out.height = raster.lines;
  out.rgb.resize(static_cast<std::size_t>(raster.dots) * static_cast<std::size_t>(raster.lines) * 3);

  // Where each dot and scan line finds its pel.
  const bool expand_x = (regs_[cardreg::ldxpndx] & 0x1F) == 0x1F && !faults_.expansion_dead;
  const bool expand_y = (regs_[cardreg::ldxpndy] & 0x1F) == 0x1F && !faults_.expansion_dead;
  int count = static_cast<int>(regs_[cardreg::ldhrcnt] & 0xFFFF);
  int per = (regs_[cardreg::tvmode] & 0x08) ? 44 : 22;
  if (faults_.pel_clock_320_ignored) count = per = 22;
  const int href = static_cast<std::int16_t>(regs_[cardreg::href] & 0xFFFF);
  std::vector<std::uint16_t> column(static_cast<std::size_t>(raster.dots));
  for (int d = 0; d < raster.dots; ++d) {
    const int dd = expand_x ? d * 16 / 17 : d;
    int c = 19 + href + dd * count / per;
    if (const auto& stuck = faults_.display_column_bit) {
      c = stuck->value ? c | (1 << stuck->bit) : c & ~(1 << stuck->bit);
    }
    column[static_cast<std::size_t>(d)] = static_cast<std::uint16_t>(c & 1023);
  }
  // The scan lines on which the card keys at all.
  int keyed_lines = raster.lines;
  if (faults_.double_scan_broken && vga.height == 200) keyed_lines = 200;
  if (faults_.lines_350_broken && vga.height == 350) keyed_lines = 175;
  const bool keying = !(faults_.two_colour_keying_broken && vga.colours == 2);
  const bool chroma = !faults_.output_chroma_dead;
  const std::uint16_t show_mask = faults_.graphics_protect_dead ? 0 : 1;

  std::uint8_t* p = out.rgb.data();
  for (int s = 0; s < raster.lines; ++s) {
    const std::uint8_t* index =
        &vga.index[static_cast<std::size_t>(s / raster.vdup) * static_cast<std::size_t>(vga.width)];
    const int ss = expand_y ? s * 16 / 17 : s;
    const std::uint16_t* pels = &fb_[static_cast<std::size_t>((22 + ss) & 511) << 10];
    const bool key_line = keying && s < keyed_lines;
    int group = -1, a = 0, b = 0;
    bool was_video = false;
    int black = 0;  // black pels still to show after a switch
    for (int d = 0; d < raster.dots; ++d) {
      const std::uint8_t colour = index[d / raster.hdup];
      const std::uint16_t c = column[static_cast<std::size_t>(d)];
      const std::uint16_t pel = pels[c];
      const bool video = key_line && colour == colkey_ && (pel & show_mask) == show_mask;
      if (video != was_video && d > 0) black = faults_.switch_black_pels;
      was_video = video;
      Rgb rgb;
      if (black > 0) {
        --black;
      } else if (video) {
        if ((c >> 2) != group) {
          group = c >> 2;
          a = chroma ? pel::group_a(&pels[c & ~3u]) : 0;
          b = chroma ? pel::group_b(&pels[c & ~3u]) : 0;
        }
        rgb = pel::to_rgb(pel & 0xFF, a, b);
      } else {
        rgb = palette[colour];
      }
      *p++ = rgb.r;
      *p++ = rgb.g;
      *p++ = rgb.b;
    }
  }
  return out;
}

}  // namespace korax::machine
