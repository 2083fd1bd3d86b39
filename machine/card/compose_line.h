#pragma once
// One keyed scan line of the monitor picture: the VGA's colour numbers and the frame buffer's
// pels of the line in, RGB bytes out. Shared by the card's compose (card_monitor.cpp) and its
// SSSE3 and AVX2 builds (card_monitor_ssse3.cpp, card_monitor_avx2.cpp), of which the compose
// picks the widest the processor has. Everything here has internal linkage, so that each build
// keeps its own code: the linker must never hand the plain build a function compiled for SSSE3
// or AVX2.

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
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
// The same, thirty-two dots at a time in AVX2's 256-bit lanes (call it only when the processor
// has AVX2).
void compose_contiguous_line_avx2(const LineInputs& in, std::uint8_t* out, std::uint8_t* video);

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

// The luminance's part of eight pels, in eight 16-bit lanes: luma_part of each pel's low byte.
inline __m128i luma_eight(const std::uint16_t* p) {
  const __m128i y = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(0xFF));
  return _mm_add_epi16(y, _mm_mulhi_epu16(y, _mm_set1_epi16(static_cast<short>(pel::kLumaFraction))));
}

// Eight pixels from their luminance parts `l` and the colour parts of each channel, one a lane
// (the saturating pack is the clamp). Writes 24 bytes and up to eight to spare.
template <bool kShuffle>
inline void store_video_eight(__m128i l, __m128i r, __m128i g, __m128i b, std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rg = _mm_packus_epi16(_mm_add_epi16(l, r), _mm_add_epi16(l, g));  // r0..r7 g0..g7
  const __m128i bz = _mm_packus_epi16(_mm_add_epi16(l, b), zero);                 // b0..b7
  const __m128i rgp = _mm_unpacklo_epi8(rg, _mm_srli_si128(rg, 8));  // r0 g0 r1 g1 …
  const __m128i bx = _mm_unpacklo_epi8(bz, zero);                     // b0 0 b1 0 …
  store_eight<kShuffle>(out, _mm_unpacklo_epi16(rgp, bx), _mm_unpackhi_epi16(rgp, bx));
}

// Eight pels of two groups that all show video, the same arithmetic in eight 16-bit lanes.
// Writes 24 bytes and up to eight to spare.
template <bool kShuffle>
inline void video_eight(const ColourTables& t, const std::uint16_t* p, bool chroma,
                        std::uint8_t* out) {
  const pel::ChromaPart c0 = group_colour(t, p, chroma), c1 = group_colour(t, p + 4, chroma);
  const auto lanes = [](int a, int b) {
    const auto sa = static_cast<short>(a), sb = static_cast<short>(b);
    return _mm_set_epi16(sb, sb, sb, sb, sa, sa, sa, sa);
  };
  store_video_eight<kShuffle>(luma_eight(p), lanes(c0.r, c1.r), lanes(c0.g, c1.g),
                              lanes(c0.b, c1.b), out);
}

#if defined(__SSSE3__)
// The colour-difference byte of each of the four groups of sixteen pels, as 32-bit lanes from
// -128 to 127: bits `shift` and `shift` + 1 of each pel (8 for a, 10 for b) placed by the pel's
// place in its group, first pel highest, with multiply-adds and a horizontal add.
inline __m128i group_bytes(__m128i p0, __m128i p1, int shift) {
  const __m128i place = _mm_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1);
  const __m128i three = _mm_set1_epi16(3);
  const __m128i shift_count = _mm_cvtsi32_si128(shift);
  const __m128i pairs0 = _mm_madd_epi16(_mm_and_si128(_mm_srl_epi16(p0, shift_count), three), place);
  const __m128i pairs1 = _mm_madd_epi16(_mm_and_si128(_mm_srl_epi16(p1, shift_count), three), place);
  const __m128i byte = _mm_hadd_epi32(pairs0, pairs1);  // 0 to 255
  const __m128i sign = _mm_set1_epi32(0x80);
  return _mm_sub_epi32(_mm_xor_si128(byte, sign), sign);
}

// One channel's colour part, (ka · a + kb · b + 128) >> 8 as chroma_part has it, for the four
// groups whose a and b stand in the low and high halves of `ab`'s 32-bit lanes.
inline __m128i channel(__m128i ab, short ka, short kb) {
  const __m128i k = _mm_setr_epi16(ka, kb, ka, kb, ka, kb, ka, kb);
  return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ab, k), _mm_set1_epi32(128)), 8);
}

// Sixteen pels of four groups that all show video, the colour parts as well computed in lanes.
// Writes 48 bytes and up to eight to spare.
inline void video_sixteen(const std::uint16_t* p, bool chroma, std::uint8_t* out) {
  __m128i r0 = _mm_setzero_si128(), g0 = r0, b0 = r0, r1 = r0, g1 = r0, b1 = r0;
  if (chroma) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i a = group_bytes(p0, p1, 8), b = group_bytes(p0, p1, 10);
    const __m128i ab = _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(b, 16));
    // Each channel's four values as 16-bit lanes (r g, then b twice), then each spread over the
    // four lanes of its group's pels.
    const __m128i rg = _mm_packs_epi32(channel(ab, pel::kRedA, pel::kRedB), channel(ab, pel::kGreenA, pel::kGreenB));
    const __m128i bb = _mm_packs_epi32(channel(ab, pel::kBlueA, pel::kBlueB), _mm_setzero_si128());
    const auto spread = [](__m128i v, char lane0, char lane1) {
      const char a0 = static_cast<char>(2 * lane0), a1 = static_cast<char>(2 * lane0 + 1);
      const char b0 = static_cast<char>(2 * lane1), b1 = static_cast<char>(2 * lane1 + 1);
      return _mm_shuffle_epi8(v, _mm_setr_epi8(a0, a1, a0, a1, a0, a1, a0, a1, b0, b1, b0, b1, b0, b1, b0, b1));
    };
    r0 = spread(rg, 0, 1), r1 = spread(rg, 2, 3);
    g0 = spread(rg, 4, 5), g1 = spread(rg, 6, 7);
    b0 = spread(bb, 0, 1), b1 = spread(bb, 2, 3);
  }
  store_video_eight<true>(luma_eight(p), r0, g0, b0, out);
  store_video_eight<true>(luma_eight(p + 8), r1, g1, b1, out + 24);
}
#endif

#if defined(__AVX2__)
// group_bytes for two blocks of sixteen pels at once, one block a 128-bit half.
template <int kShift>
inline __m256i group_bytes_wide(__m256i p0, __m256i p1) {
  const __m256i place = _mm256_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1);
  const __m256i three = _mm256_set1_epi16(3);
  const __m256i pairs0 = _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi16(p0, kShift), three), place);
  const __m256i pairs1 = _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi16(p1, kShift), three), place);
  const __m256i byte = _mm256_hadd_epi32(pairs0, pairs1);  // 0 to 255
  const __m256i sign = _mm256_set1_epi32(0x80);
  return _mm256_sub_epi32(_mm256_xor_si256(byte, sign), sign);
}

inline __m256i channel_wide(__m256i ab, short ka, short kb) {
  const __m256i k = _mm256_setr_epi16(ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb);
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(ab, k), _mm256_set1_epi32(128)), 8);
}

inline __m256i luma_wide(__m256i p) {
  const __m256i y = _mm256_and_si256(p, _mm256_set1_epi16(0xFF));
  return _mm256_add_epi16(y, _mm256_mulhi_epu16(y, _mm256_set1_epi16(static_cast<short>(pel::kLumaFraction))));
}

// Where each byte of eight pixels' 24 (r g b r g b …) comes from, in a 128-bit half holding the
// eight reds in bytes 0-7 and the greens in 8-15 (`blue` false), or holding the blues in bytes
// `blues` to `blues` + 7 (`blue` true): for the first sixteen bytes (`part` 0) or the last eight
// (`part` 1, the rest zero); -1 takes a zero.
constexpr std::array<std::int8_t, 16> rgb_source(int part, bool blue, int blues) {
  std::array<std::int8_t, 16> m{};
  for (int j = 0; j < 16; ++j) {
    const int k = 16 * part + j, pixel = k / 3, channel = k % 3;
    int from = -1;
    if (k < 24) from = blue ? (channel == 2 ? blues + pixel : -1) : (channel == 2 ? -1 : 8 * channel + pixel);
    m[static_cast<std::size_t>(j)] = static_cast<std::int8_t>(from);
  }
  return m;
}

inline __m256i both_halves(const std::array<std::int8_t, 16>& m) {
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
  return _mm256_broadcastsi128_si256(h);
}

// Thirty-two pels of eight groups that all show video: video_sixteen for two blocks of sixteen
// side by side, one a 128-bit half. Writes 96 bytes and eight to spare.
inline void video_thirty_two(const std::uint16_t* p, bool chroma, std::uint8_t* out) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));       // pels 0-15
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));  // pels 16-31
  const __m256i p0 = _mm256_permute2x128_si256(a, b, 0x20);  // pels 0-7, 16-23
  const __m256i p1 = _mm256_permute2x128_si256(a, b, 0x31);  // pels 8-15, 24-31
  __m256i r0 = _mm256_setzero_si256(), g0 = r0, b0 = r0, r1 = r0, g1 = r0, b1 = r0;
  if (chroma) {
    const __m256i ca = group_bytes_wide<8>(p0, p1), cb = group_bytes_wide<10>(p0, p1);
    const __m256i ab = _mm256_or_si256(_mm256_and_si256(ca, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(cb, 16));
    const __m256i rg = _mm256_packs_epi32(channel_wide(ab, pel::kRedA, pel::kRedB),
                                          channel_wide(ab, pel::kGreenA, pel::kGreenB));
    const __m256i bb = _mm256_packs_epi32(channel_wide(ab, pel::kBlueA, pel::kBlueB), _mm256_setzero_si256());
    const auto spread = [](__m256i v, char lane0, char lane1) {
      const char a0 = static_cast<char>(2 * lane0), a1 = static_cast<char>(2 * lane0 + 1);
      const char b0 = static_cast<char>(2 * lane1), b1 = static_cast<char>(2 * lane1 + 1);
      return _mm256_shuffle_epi8(v, _mm256_setr_epi8(a0, a1, a0, a1, a0, a1, a0, a1, b0, b1, b0, b1, b0, b1, b0, b1,
                                                     a0, a1, a0, a1, a0, a1, a0, a1, b0, b1, b0, b1, b0, b1, b0, b1));
    };
    r0 = spread(rg, 0, 1), r1 = spread(rg, 2, 3);
    g0 = spread(rg, 4, 5), g1 = spread(rg, 6, 7);
    b0 = spread(bb, 0, 1), b1 = spread(bb, 2, 3);
  }
  // Each channel's bytes (the pack saturates: the clamp): the reds and greens of each half's
  // eight pixels, and the blues of both sets of halves together, then shuffled into r g b order.
  const __m256i l0 = luma_wide(p0), l1 = luma_wide(p1);
  const __m256i rg0 = _mm256_packus_epi16(_mm256_add_epi16(l0, r0), _mm256_add_epi16(l0, g0));  // dots 0-7, 16-23
  const __m256i rg1 = _mm256_packus_epi16(_mm256_add_epi16(l1, r1), _mm256_add_epi16(l1, g1));  // dots 8-15, 24-31
  const __m256i bb = _mm256_packus_epi16(_mm256_add_epi16(l0, b0), _mm256_add_epi16(l1, b1));
  static constexpr auto kRg0 = rgb_source(0, false, 0), kRg1 = rgb_source(1, false, 0);
  static constexpr auto kB00 = rgb_source(0, true, 0), kB01 = rgb_source(1, true, 0);
  static constexpr auto kB10 = rgb_source(0, true, 8), kB11 = rgb_source(1, true, 8);
  const __m256i m_rg0 = both_halves(kRg0), m_rg1 = both_halves(kRg1);
  const __m256i x0 = _mm256_or_si256(_mm256_shuffle_epi8(rg0, m_rg0), _mm256_shuffle_epi8(bb, both_halves(kB00)));
  const __m256i y0 = _mm256_or_si256(_mm256_shuffle_epi8(rg0, m_rg1), _mm256_shuffle_epi8(bb, both_halves(kB01)));
  const __m256i x1 = _mm256_or_si256(_mm256_shuffle_epi8(rg1, m_rg0), _mm256_shuffle_epi8(bb, both_halves(kB10)));
  const __m256i y1 = _mm256_or_si256(_mm256_shuffle_epi8(rg1, m_rg1), _mm256_shuffle_epi8(bb, both_halves(kB11)));
  // Each eight pixels' 24 bytes in two stores, the second with eight bytes to spare that the
  // next store writes again: so in address order.
  const auto put = [out](int at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v); };
  put(0, _mm256_castsi256_si128(x0));
  put(16, _mm256_castsi256_si128(y0));
  put(24, _mm256_castsi256_si128(x1));
  put(40, _mm256_castsi256_si128(y1));
  put(48, _mm256_extracti128_si256(x0, 1));
  put(64, _mm256_extracti128_si256(y0, 1));
  put(72, _mm256_extracti128_si256(x1, 1));
  put(88, _mm256_extracti128_si256(y1, 1));
}

// All thirty-two dots from `d` show video.
inline bool thirty_two_show(const LineInputs& in, int d, const std::uint16_t* p) {
  const __m256i colours = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&in.index[d]));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(colours, _mm256_set1_epi8(static_cast<char>(in.key)))) != -1)
    return false;
  const __m256i m = _mm256_set1_epi16(static_cast<short>(in.show_mask));
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
  const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(a, m), m),
                                        _mm256_cmpeq_epi16(_mm256_and_si256(b, m), m));
  return _mm256_movemask_epi8(both) == -1;
}
#endif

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
#if defined(__SSSE3__)
      if constexpr (kShuffle) {
#if defined(__AVX2__)
        if ((c & 3) == 0 && d + 32 <= in.dots && !video && c + 32 <= 1024 && thirty_two_show(in, d, &in.pels[c])) {
          video_thirty_two(&in.pels[c], in.chroma, out);
          d += 32;
          out += 96;
          continue;
        }
#endif
        if ((c & 3) == 0 && d + 16 <= in.dots && !video && c + 16 <= 1024 &&
            eight_show(in, d, &in.pels[c]) && eight_show(in, d + 8, &in.pels[c + 8])) {
          video_sixteen(&in.pels[c], in.chroma, out);
          d += 16;
          out += 48;
          continue;
        }
      }
#endif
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
