#pragma once
// One keyed scan line of the monitor picture: the VGA's colour numbers and the frame buffer's
// pels of the line in, RGB bytes out. Shared by the card's compose (card_monitor.cpp) and its
// SSSE3 build (card_monitor_ssse3.cpp), which the compose picks when the processor has it.
// Everything here has internal linkage, so that each of the two builds keeps its own code: the
// linker must never hand the plain build a function compiled for SSSE3.

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include "machine/card/pel_colour.h"

namespace korax::machine {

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

// A line of one pel a dot, eight dots at a time with the SSSE3 byte shuffle (defined only in a
// build for x86-64; call it only when the processor has SSSE3).
void compose_contiguous_line_ssse3(const LineInputs& in, std::uint8_t* out, std::uint8_t* video);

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

// Eight pixels, four packed r g b x in each of `lo` and `hi`, stored as 24 bytes (and up to
// eight to spare). kShuffle: with the byte shuffle of SSSE3, two stores; otherwise four.
template <bool kShuffle>
inline void store_eight(std::uint8_t* out, __m128i lo, __m128i hi) {
#if defined(__SSSE3__)
  if constexpr (kShuffle) {
    const __m128i drop_x = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lo, drop_x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_shuffle_epi8(hi, drop_x));
    return;
  }
#endif
  store_two(out, static_cast<std::uint64_t>(_mm_cvtsi128_si64(lo)));
  store_two(out + 6, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(lo, 8))));
  store_two(out + 12, static_cast<std::uint64_t>(_mm_cvtsi128_si64(hi)));
  store_two(out + 18, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(hi, 8))));
}

// Eight pels of two groups that all show video, the same arithmetic in eight 16-bit lanes (the
// saturating pack is the clamp). Writes 24 bytes and up to eight to spare.
template <bool kShuffle>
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
  store_eight<kShuffle>(out, lo, hi);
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
// pel column[0] + d (one pel a dot), so whole groups of pels can be taken at once. kShuffle: the
// translation unit is built for SSSE3 (see store_eight).
template <int kHshift, bool kContiguous, bool kShuffle = false>
void compose_line(const LineInputs in, std::uint8_t* out, std::uint8_t* video) {
  const ColourTables& t = tables();
  int group = -1;
  pel::ChromaPart colour_of_group;
  for (int d = 0; d < in.dots;) {
    const unsigned c = in.column[d];
#if defined(__SSE2__)
    if constexpr (kContiguous) {
      if ((c & 3) == 0 && d + 8 <= in.dots && !video && c + 8 <= 1024 && eight_show(in, d, &in.pels[c])) {
        video_eight<kShuffle>(t, &in.pels[c], in.chroma, out);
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

}  // namespace korax::machine
