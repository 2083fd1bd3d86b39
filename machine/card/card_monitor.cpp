// The card's output side: the monitor picture, the VGA's picture passed through with the card's
// video keyed in (the rules are in card.h), and the output faults, each in the one place of this
// routine that it breaks.

#include <algorithm>
#include <cstring>

#include "machine/card/card.h"

namespace korax::machine {

namespace {

// The clamp of a channel is a table: (luminance + colour) >> 8 lies within -250 … 580.
constexpr int kClampBias = 300;

struct ColourTables {
  std::array<int, 256> luma{};            // 1.16 Y + 31 with the rounding half, × 256, biased
  std::array<std::uint8_t, 1024> clamp{};
  // The colour-difference bits of a pel at place n of its group (bits 8-11 of the pel), placed
  // in the group's a (low byte) and b (high byte).
  std::array<std::array<std::uint16_t, 16>, 4> share{};
  ColourTables() {
    for (int y = 0; y < 256; ++y) luma[static_cast<std::size_t>(y)] = 297 * y + 7936 + 128 + (kClampBias << 8);
    for (int i = 0; i < 1024; ++i) clamp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(i - kClampBias, 0, 255));
    for (unsigned n = 0; n < 4; ++n)
      for (unsigned bits = 0; bits < 16; ++bits)
        share[n][bits] = static_cast<std::uint16_t>((bits & 3u) << (6 - 2 * n) | ((bits >> 2) & 3u) << (14 - 2 * n));
  }
};
const ColourTables& tables() {
  static const ColourTables t;
  return t;
}

// What one keyed scan line needs, copied into locals so that the stores (through a byte pointer,
// which may alias anything) do not make the compiler fetch them again for every dot.
struct LineInputs {
  const std::uint8_t* index;     // the VGA's colour numbers of the line
  const std::uint16_t* column;   // the pel column each dot shows
  const std::uint16_t* pels;     // the frame-buffer line
  int dots;
  std::uint8_t key;
  std::uint16_t show_mask;       // 1: a pel shows only with bit 0 set (graphics protect)
  bool chroma;
  const std::uint32_t* palette;  // packed r | g << 8 | b << 16
};

// The colour of a group of four pels (p[0] at a column divisible by 4) as what it adds to each
// channel, in the fixed point of ColourTables::luma.
struct GroupColour {
  int r = 0, g = 0, b = 0;
};
inline GroupColour group_colour(const ColourTables& t, const std::uint16_t* p, bool chroma) {
  if (!chroma) return {};
  const auto& share = t.share;
  const unsigned ab = share[0][(p[0] >> 8) & 15] | share[1][(p[1] >> 8) & 15] |
                      share[2][(p[2] >> 8) & 15] | share[3][(p[3] >> 8) & 15];
  const int a = static_cast<std::int8_t>(ab & 0xFF), b = static_cast<std::int8_t>(ab >> 8);
  return {338 * a - 154 * b, -33 * a - 110 * b, -51 * a + 284 * b};
}

inline std::uint32_t video_pixel(const ColourTables& t, std::uint16_t pel, const GroupColour& c) {
  const int y = t.luma[pel & 0xFF];
  return static_cast<std::uint32_t>(t.clamp[static_cast<unsigned>(y + c.r) >> 8]) |
         static_cast<std::uint32_t>(t.clamp[static_cast<unsigned>(y + c.g) >> 8]) << 8 |
         static_cast<std::uint32_t>(t.clamp[static_cast<unsigned>(y + c.b) >> 8]) << 16;
}

// Four pels of one group, all showing video, at once (the same arithmetic in four lanes).
using Lanes = std::int32_t __attribute__((vector_size(16)));
inline void video_group(const std::uint16_t* p, const GroupColour& c, std::uint8_t* out) {
  const Lanes y = Lanes{p[0] & 0xFF, p[1] & 0xFF, p[2] & 0xFF, p[3] & 0xFF} * 297 + (7936 + 128);
  const auto channel = [&y](int colour) {
    Lanes v = (y + colour) >> 8;
    v = v < 0 ? 0 : v;
    return v > 255 ? 255 : v;
  };
  const Lanes rgb = channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16;
  for (int i = 0; i < 4; ++i) {
    const auto v = static_cast<std::uint32_t>(rgb[i]);
    std::memcpy(out + 3 * i, &v, 4);
  }
}

// One scan line into `out` (dots × 3 bytes and one to spare: pixels are stored four bytes at a
// time); `video`, when given, gets whether each dot shows video. kContiguous: dot d shows pel
// column[0] + d (one pel a dot), so whole groups of four can be taken at once.
template <int kHshift, bool kContiguous>
void compose_line(const LineInputs in, std::uint8_t* out, std::uint8_t* video) {
  const ColourTables& t = tables();
  int group = -1;
  GroupColour colour_of_group;
  for (int d = 0; d < in.dots;) {
    const unsigned c = in.column[d];
    if constexpr (kContiguous) {
      if ((c & 3) == 0 && d + 4 <= in.dots && !video) {
        const std::uint16_t* p = &in.pels[c];
        const std::uint8_t* i = &in.index[d];
        if (i[0] == in.key && i[1] == in.key && i[2] == in.key && i[3] == in.key &&
            (p[0] & p[1] & p[2] & p[3] & in.show_mask) == in.show_mask) {
          video_group(p, group_colour(t, p, in.chroma), out);
          d += 4;
          out += 12;
          continue;
        }
      }
    }
    const std::uint8_t colour = in.index[d >> kHshift];
    const std::uint16_t pel = in.pels[c];
    const bool shows = colour == in.key && (pel & in.show_mask) == in.show_mask;
    if (video) video[d] = shows;
    std::uint32_t rgb = in.palette[colour];
    if (shows) {
      if (static_cast<int>(c >> 2) != group) {
        group = static_cast<int>(c >> 2);
        colour_of_group = group_colour(t, &in.pels[c & ~3u], in.chroma);
      }
      rgb = video_pixel(t, pel, colour_of_group);
    }
    std::memcpy(out, &rgb, 4);
    ++d;
    out += 3;
  }
}

}  // namespace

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
  bool contiguous = true;
  for (int d = 1; d < raster.dots && contiguous; ++d)
    contiguous = column[static_cast<std::size_t>(d)] == column[static_cast<std::size_t>(d - 1)] + 1;
  // The scan lines on which the card keys at all.
  int keyed_lines = raster.lines;
  if (faults_.double_scan_broken && vga.height == 200) keyed_lines = 200;
  if (faults_.lines_350_broken && vga.height == 350) keyed_lines = 175;
  const bool keying = !(faults_.two_colour_keying_broken && vga.colours == 2);
  const bool chroma = !faults_.output_chroma_dead;
  const std::uint16_t show_mask = faults_.graphics_protect_dead ? 0 : 1;

  std::array<std::uint32_t, 256> packed{};
  for (std::size_t i = 0; i < 256; ++i) packed[i] = palette[i].r | palette[i].g << 8 | palette[i].b << 16;
  const int black_pels = faults_.switch_black_pels;
  std::vector<std::uint8_t> shows_video(black_pels > 0 ? static_cast<std::size_t>(raster.dots) : 0);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(raster.dots) * 3 + 1);
  const std::size_t line_bytes = static_cast<std::size_t>(raster.dots) * 3;
  LineInputs in{nullptr, column.data(), nullptr, raster.dots, colkey_, show_mask, chroma, packed.data()};
  for (int s = 0; s < raster.lines; ++s) {
    in.index = &vga.index[static_cast<std::size_t>(s / raster.vdup) * static_cast<std::size_t>(vga.width)];
    const int ss = expand_y ? s * 16 / 17 : s;
    in.pels = &fb_[static_cast<std::size_t>((22 + ss) & 511) << 10];
    // Lines the card does not key show the VGA alone: a key no colour number has.
    in.key = keying && s < keyed_lines ? colkey_ : 0;
    in.show_mask = keying && s < keyed_lines ? show_mask : 0x1000;
    std::uint8_t* const video = black_pels > 0 ? shows_video.data() : nullptr;
    if (raster.hdup == 2) {
      compose_line<1, false>(in, line.data(), video);
    } else if (contiguous) {
      compose_line<0, true>(in, line.data(), video);
    } else {
      compose_line<0, false>(in, line.data(), video);
    }
    // A card that shows black for a few pels at every switch between the VGA and video.
    for (int d = 1, left = 0; video && d < raster.dots; ++d) {
      if (video[d] != video[d - 1]) left = black_pels;
      if (left > 0) {
        --left;
        std::fill_n(line.data() + 3 * d, 3, std::uint8_t{0});
      }
    }
    std::memcpy(out.rgb.data() + static_cast<std::size_t>(s) * line_bytes, line.data(), line_bytes);
  }
  return out;
}

}  // namespace korax::machine
