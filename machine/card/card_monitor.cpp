// The card's output side: the monitor picture, the VGA's picture passed through with the card's
// video keyed in (the rules are in card.h), and the output faults, each in the one place of this
// routine that it breaks.

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/card/card.h"

namespace korax::machine {

namespace {

struct ColourTables {
  std::array<std::int16_t, 256> luma{};  // pel::luma_part of each luminance
  // The colour-difference bits of a pel at place n of its group (bits 8-11 of the pel), placed
  // in the group's a (low byte) and b (high byte).
  std::array<std::array<std::uint16_t, 16>, 4> share{};
  ColourTables() {
    for (int y = 0; y < 256; ++y) luma[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(pel::luma_part(y));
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

// The colour part of a group of four pels (p[0] at a column divisible by 4).
inline pel::ChromaPart group_colour(const ColourTables& t, const std::uint16_t* p, bool chroma) {
  if (!chroma) return {};
  const auto& share = t.share;
  const unsigned ab = share[0][(p[0] >> 8) & 15] | share[1][(p[1] >> 8) & 15] |
                      share[2][(p[2] >> 8) & 15] | share[3][(p[3] >> 8) & 15];
  return pel::chroma_part(static_cast<std::int8_t>(ab & 0xFF), static_cast<std::int8_t>(ab >> 8));
}

inline std::uint32_t video_pixel(const ColourTables& t, std::uint16_t pel, const pel::ChromaPart& c) {
  const int l = t.luma[pel & 0xFF];
  return static_cast<std::uint32_t>(pel::clamp8(l + c.r)) |
         static_cast<std::uint32_t>(pel::clamp8(l + c.g)) << 8 |
         static_cast<std::uint32_t>(pel::clamp8(l + c.b)) << 16;
}

#if defined(__SSE2__)
// Two pixels packed r g b x r g b x, stored as six bytes (and two the next store writes again).
inline void store_two(std::uint8_t* out, std::uint64_t rgbx) {
  const std::uint64_t rgb = (rgbx & 0xFFFFFFu) | ((rgbx >> 8) & 0xFFFFFF000000u);
  std::memcpy(out, &rgb, 8);
}

// Eight pels of two groups that all show video, the same arithmetic in eight 16-bit lanes (the
// saturating pack is the clamp). Writes 24 bytes and two to spare.
inline void video_eight(const ColourTables& t, const std::uint16_t* p, bool chroma,
                        std::uint8_t* out) {
  const pel::ChromaPart c0 = group_colour(t, p, chroma), c1 = group_colour(t, p + 4, chroma);
  const __m128i y = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(0xFF));
  const __m128i l = _mm_add_epi16(_mm_add_epi16(y, _mm_mulhi_epu16(y, _mm_set1_epi16(10486))),
                                  _mm_set1_epi16(31));
  const auto add = [&l](int a, int b) {
    const auto sa = static_cast<short>(a), sb = static_cast<short>(b);
    return _mm_add_epi16(l, _mm_set_epi16(sb, sb, sb, sb, sa, sa, sa, sa));
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i rg = _mm_packus_epi16(add(c0.r, c1.r), add(c0.g, c1.g));  // r0..r7 g0..g7
  const __m128i bz = _mm_packus_epi16(add(c0.b, c1.b), zero);             // b0..b7
  const __m128i rgp = _mm_unpacklo_epi8(rg, _mm_srli_si128(rg, 8));      // r0 g0 r1 g1 …
  const __m128i bx = _mm_unpacklo_epi8(bz, zero);                         // b0 0 b1 0 …
  const __m128i lo = _mm_unpacklo_epi16(rgp, bx), hi = _mm_unpackhi_epi16(rgp, bx);
  store_two(out, static_cast<std::uint64_t>(_mm_cvtsi128_si64(lo)));
  store_two(out + 6, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(lo, 8))));
  store_two(out + 12, static_cast<std::uint64_t>(_mm_cvtsi128_si64(hi)));
  store_two(out + 18, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(hi, 8))));
}

// All eight dots from `d` show video: their colour numbers are the key and their pels' bit 0 set.
inline bool eight_show(const LineInputs& in, int d, const std::uint16_t* p) {
  std::uint64_t colours;
  std::memcpy(&colours, &in.index[d], 8);
  if (colours != 0x0101010101010101u * in.key) return false;
  const __m128i m = _mm_set1_epi16(static_cast<short>(in.show_mask));
  const __m128i pels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(pels, m), m)) == 0xFFFF;
}
#endif

// One scan line into `out` (dots × 3 bytes and eight to spare: pixels are stored several bytes
// at a time); `video`, when given, gets whether each dot shows video. kContiguous: dot d shows
// pel column[0] + d (one pel a dot), so whole groups of pels can be taken at once.
template <int kHshift, bool kContiguous>
void compose_line(const LineInputs in, std::uint8_t* out, std::uint8_t* video) {
  const ColourTables& t = tables();
  int group = -1;
  pel::ChromaPart colour_of_group;
  for (int d = 0; d < in.dots;) {
    const unsigned c = in.column[d];
#if defined(__SSE2__)
    if constexpr (kContiguous) {
      if ((c & 3) == 0 && d + 8 <= in.dots && !video && c + 8 <= 1024 && eight_show(in, d, &in.pels[c])) {
        video_eight(t, &in.pels[c], in.chroma, out);
        d += 8;
        out += 24;
        continue;
      }
    }
#endif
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
  // What the output depends on besides the VGA: the frame buffer (counted writes and samplings,
  // the frame that sampling would write now, and the processor's address, which moves with every
  // plain write), the output registers, the key. Nothing is sampled for the asking.
  std::uint64_t h = 1469598103934665603ull;
  const auto fold = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  fold(writes_seen_);
  fold(sampling_ && !timing_.held() ? static_cast<std::uint64_t>(timing_.frame(pc_.now())) : 0);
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
  RgbImage out;
  compose(vga, out);
  return out;
}

void Card::compose(const VgaPicture& vga, RgbImage& out) {
  sample(pc_.now());

  // The VGA's colours as they come through the card.
  std::array<Rgb, 256> palette = vga.palette;
  if (const auto& stuck = faults_.vga_channel) {
    for (Rgb& c : palette) {
      std::uint8_t& v = stuck->channel == 0 ? c.r : stuck->channel == 1 ? c.g : c.b;
      v = stuck->level ? 0xFF : 0;
    }
  }
  if (!video_shown()) {
    out = plain_monitor(vga, palette);
    return;
  }

  const MonitorRaster raster = monitor_raster(vga);
  out.width = raster.dots;
  out.height = raster.lines;
  out.rgb.resize(static_cast<std::size_t>(raster.dots) * static_cast<std::size_t>(raster.lines) * 3);

  // Where each dot and scan line finds its pel.
  const bool expand_x = (regs_[cardreg::ldxpndx] & 0x1F) == 0x1F && !faults_.expansion_dead;
  const bool expand_y = (regs_[cardreg::ldxpndy] & 0x1F) == 0x1F && !faults_.expansion_dead;
  int count = static_cast<int>(regs_[cardreg::ldhrcnt] & 0xFFFF);
  int per = (regs_[cardreg::tvmode] & 0x08) ? 44 : 22;
  if (faults_.pel_clock_320_ignored) per = 22;  // the halved pel clock never engages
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
  std::vector<std::uint8_t> line(static_cast<std::size_t>(raster.dots) * 3 + 8);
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
    // Straight into the picture, but for the last line (its stores run past the end).
    const bool last = s + 1 == raster.lines;
    std::uint8_t* const to = last ? line.data() : out.rgb.data() + static_cast<std::size_t>(s) * line_bytes;
    if (raster.hdup == 2) {
      compose_line<1, false>(in, to, video);
    } else if (contiguous) {
      compose_line<0, true>(in, to, video);
    } else {
      compose_line<0, false>(in, to, video);
    }
    // A card that shows black for a few pels at every switch between the VGA and video.
    for (int d = 1, left = 0; video && d < raster.dots; ++d) {
      if (video[d] != video[d - 1]) left = black_pels;
      if (left > 0) {
        --left;
        std::fill_n(to + 3 * d, 3, std::uint8_t{0});
      }
    }
    if (last) std::memcpy(out.rgb.data() + static_cast<std::size_t>(s) * line_bytes, line.data(), line_bytes);
  }
}

}  // namespace korax::machine
