// The card's output side: the monitor picture, the VGA's picture passed through with the card's
// video keyed in (the rules are in card.h), and the output faults, each in the one place of this
// routine that it breaks.

#include "machine/card/card_monitor.h"

#include <algorithm>
#include <cstring>

#include "machine/card/card.h"
#include "machine/card/compose_line.h"

namespace korax::machine {

namespace {

// Whether this processor runs the SSSE3 build of the line composer.
bool has_ssse3() {
#if defined(__x86_64__) && defined(KORAX_HAVE_SSSE3_BUILD)
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
#else
  return false;
#endif
}

// Whether this processor runs the AVX2 build of the line composer.
bool has_avx2() {
#if defined(__x86_64__) && defined(KORAX_HAVE_SSSE3_BUILD)
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return false;
#endif
}

}  // namespace

bool Card::video_shown() const {
  return answering_ && !cardfield::vidoutcr::OFF.in(record_.held[cardreg::vidoutcr]);
}

std::uint64_t Card::picture_version() {
  // What the output depends on besides the VGA: the frame buffer (counted writes and samplings,
  // the frame that sampling would write now, and the processor's address, which moves with every
  // plain write, and the last word written, for writes that leave the address where it is), the
  // output registers, the key. Nothing is sampled for the asking.
  std::uint64_t h = 1469598103934665603ull;
  const auto fold = [&h](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  fold(picture_changes_);
  fold(sampling_ && !timing_.held() ? static_cast<std::uint64_t>(timing_.frame(board_.now())) : 0);
  fold(fb_.address());
  fold(fb_.data_port().last);  // a word written without moving the address (auto-increment off)
  fold(colkey_);
  fold(answering_);
  for (const std::uint16_t r : {cardreg::vidoutcr, cardreg::href, cardreg::ldhrcnt, cardreg::ldxpndx,
                                cardreg::ldxpndy, cardreg::tvmode}) {
    fold(record_.held[r]);
  }
  return h;
}

RgbImage Card::compose(const VgaPicture& vga) {
  RgbImage out;
  compose(vga, out);
  return out;
}

void Card::compose(const VgaPicture& vga, RgbImage& out) {
  sample(board_.now());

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

  // Where each dot and scan line finds its pel (card.h: MonitorGeometry).
  using G = MonitorGeometry;
  const std::uint16_t* const regs = record_.held.data();
  KeyingSetup setup;
  setup.raster = monitor_raster(vga);
  const MonitorRaster& raster = setup.raster;
  const bool expand_x = cardfield::ldxpndx::EXPAND.all(regs[cardreg::ldxpndx]) && !faults_.expansion_dead;
  setup.expand_y = cardfield::ldxpndy::EXPAND.all(regs[cardreg::ldxpndy]) && !faults_.expansion_dead;
  const int count = static_cast<int>(cardfield::ldhrcnt::COUNT.of(regs[cardreg::ldhrcnt]));
  // The halved pel clock never engages with its fault.
  const bool halved_clock = cardfield::tvmode::PEL_CLOCK_320.in(regs[cardreg::tvmode]) && !faults_.pel_clock_320_ignored;
  const int dots_per_count = halved_clock ? G::kDotsPerCountHalvedClock : G::kDotsPerCount;
  const int href = static_cast<std::int16_t>(cardfield::href::OFFSET.of(regs[cardreg::href]));
  setup.columns.resize(static_cast<std::size_t>(raster.dots));
  for (int d = 0; d < raster.dots; ++d) {
    const int pel_dot = expand_x ? d * G::kExpandPels / G::kExpandDots : d;
    int c = G::kFirstColumn + href + pel_dot * count / dots_per_count;
    if (const auto& stuck = faults_.display_column_bit) {
      c = stuck->value ? c | (1 << stuck->bit) : c & ~(1 << stuck->bit);
    }
    setup.columns[static_cast<std::size_t>(d)] = static_cast<std::uint16_t>(c & G::kColumnMask);
  }
  // The scan lines on which the card keys at all.
  setup.keyed_lines = raster.lines;
  if (faults_.double_scan_broken && vga.height == 200) setup.keyed_lines = 200;
  if (faults_.lines_350_broken && vga.height == 350) setup.keyed_lines = G::kBroken350Lines;
  setup.keying = !(faults_.two_colour_keying_broken && vga.colours == 2);
  setup.chroma = !faults_.output_chroma_dead;
  setup.show_mask = faults_.graphics_protect_dead ? 0 : 1;
  setup.key = colkey_;
  setup.black_pels = faults_.switch_black_pels;
  write_pending_sample();
  monitor_picture_.compose(fb_, vga, palette, setup, out);
}

void KeyedPicture::compose(const FrameBuffer& fb, const VgaPicture& vga, const std::array<Rgb, 256>& palette,
                           const KeyingSetup& setup, RgbImage& out) {
  using G = MonitorGeometry;
  const MonitorRaster& raster = setup.raster;
  const auto lines = static_cast<std::size_t>(raster.lines);
  const bool same = composed_ && setup == setup_ && palette == palette_ && vga.width == vga_width_ &&
                    vga.height == vga_height_ && vga.index.size() == index_size_;
  const auto pel_line = [&](int s) {
    return (G::kFirstLine + (setup.expand_y ? s * G::kExpandPels / G::kExpandDots : s)) & G::kLineMask;
  };
  const auto row_bytes = static_cast<std::size_t>(vga.width);
  if (!same) {
    // A new setup (as at every look at moving video, whose shown columns or colours change):
    // every line is composed again anyway, so straight into the caller's picture, and nothing
    // is kept but the setup. Only a second look at the same setup keeps the picture, from which
    // on the looks compose again only the lines that changed.
    setup_ = setup;
    palette_ = palette;
    vga_width_ = vga.width;
    vga_height_ = vga.height;
    index_size_ = vga.index.size();
    composed_ = true;
    kept_ = false;
    compose_keyed(fb, vga, palette, setup, out, nullptr);
    return;
  }
  if (!kept_) {
    // Everything again, into the kept picture: the pels the dots read, with the rest of their
    // groups of four.
    unsigned lo = FrameBuffer::kColumnMask, hi = 0;
    for (const std::uint16_t c : setup.columns) lo = std::min<unsigned>(lo, c), hi = std::max<unsigned>(hi, c);
    first_column_ = lo & ~3u;
    last_column_ = std::max(first_column_, std::min<unsigned>(hi | 3u, FrameBuffer::kColumnMask));
    words_.resize(static_cast<std::size_t>(FrameBuffer::kLines) * FrameBuffer::kColumns);
    redo_.assign(lines, 1);
  }
  const std::size_t span = (last_column_ - first_column_ + 1) * sizeof(std::uint16_t);
  if (kept_) {
    // The scan lines whose VGA row or frame-buffer line changed since.
    row_changed_.assign(static_cast<std::size_t>(vga.height), -1);
    line_changed_.assign(static_cast<std::size_t>(FrameBuffer::kLines), -1);
    for (std::size_t s = 0; s < lines; ++s) {
      const auto r = static_cast<std::size_t>(static_cast<int>(s) / raster.vdup);
      std::int8_t& row = row_changed_[r];
      if (row < 0) row = std::memcmp(&vga.index[r * row_bytes], &index_[r * row_bytes], row_bytes) != 0;
      const int l = pel_line(static_cast<int>(s));
      std::int8_t& line = line_changed_[static_cast<std::size_t>(l)];
      if (line < 0) {
        const std::size_t at = FrameBuffer::index(l, static_cast<int>(first_column_));
        line = std::memcmp(fb.line_words(l) + first_column_, &words_[at], span) != 0;
      }
      redo_[s] = row || line;
    }
  }
  compose_keyed(fb, vga, palette, setup, picture_, kept_ ? redo_.data() : nullptr);
  // What the picture now stands on.
  const auto keep_line = [&](int l) {
    std::memcpy(&words_[FrameBuffer::index(l, static_cast<int>(first_column_))], fb.line_words(l) + first_column_, span);
  };
  if (!kept_) {
    index_ = vga.index;
    for (int s = 0; s < raster.lines; ++s) keep_line(pel_line(s));
  } else {
    for (std::size_t r = 0; r < row_changed_.size(); ++r)
      if (row_changed_[r] == 1) std::memcpy(&index_[r * row_bytes], &vga.index[r * row_bytes], row_bytes);
    for (std::size_t l = 0; l < line_changed_.size(); ++l)
      if (line_changed_[l] == 1) keep_line(static_cast<int>(l));
  }
  kept_ = true;
  out.width = picture_.width;
  out.height = picture_.height;
  out.rgb = picture_.rgb;
}

void compose_keyed(const FrameBuffer& fb, const VgaPicture& vga, const std::array<Rgb, 256>& palette,
                   const KeyingSetup& setup, RgbImage& out, const std::uint8_t* redo) {
  using G = MonitorGeometry;
  const MonitorRaster& raster = setup.raster;
  out.width = raster.dots;
  out.height = raster.lines;
  out.rgb.resize(static_cast<std::size_t>(raster.dots) * static_cast<std::size_t>(raster.lines) * 3);

  const std::vector<std::uint16_t>& column = setup.columns;
  bool contiguous = true;
  for (int d = 1; d < raster.dots && contiguous; ++d)
    contiguous = column[static_cast<std::size_t>(d)] == column[static_cast<std::size_t>(d - 1)] + 1;

  std::array<std::uint32_t, 256> packed{};
  for (std::size_t i = 0; i < 256; ++i) packed[i] = palette[i].r | palette[i].g << 8 | palette[i].b << 16;
  const int black_pels = setup.black_pels;
  std::vector<std::uint8_t> shows_video(black_pels > 0 ? static_cast<std::size_t>(raster.dots) : 0);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(raster.dots) * 3 + 8);
  const std::size_t line_bytes = static_cast<std::size_t>(raster.dots) * 3;
  LineInputs in{nullptr, column.data(), nullptr, raster.dots, setup.key, setup.show_mask, setup.chroma, packed.data()};
  for (int s = 0; s < raster.lines; ++s) {
    if (redo && !redo[s]) continue;
    in.index = &vga.index[static_cast<std::size_t>(s / raster.vdup) * static_cast<std::size_t>(vga.width)];
    const int pel_line = setup.expand_y ? s * G::kExpandPels / G::kExpandDots : s;
    in.pels = fb.line_words((G::kFirstLine + pel_line) & G::kLineMask);
    // Lines the card does not key show the VGA alone: a key no colour number has.
    const bool keyed = setup.keying && s < setup.keyed_lines;
    in.key = keyed ? setup.key : 0;
    in.show_mask = keyed ? setup.show_mask : G::kNeverShown;
    std::uint8_t* const video = black_pels > 0 ? shows_video.data() : nullptr;
    // Straight into the picture, but for a line whose stores would run past the end of the
    // picture or into a line that is not composed again.
    const bool last = s + 1 == raster.lines || (redo && !redo[s + 1]);
    std::uint8_t* const to = last ? line.data() : out.rgb.data() + static_cast<std::size_t>(s) * line_bytes;
    if (raster.hdup == 2) {
      compose_line<1, false>(in, to, video);
    } else if (contiguous && has_avx2()) {
      compose_contiguous_line_avx2(in, to, video);
    } else if (contiguous && has_ssse3()) {
      compose_contiguous_line_ssse3(in, to, video);
    } else if (contiguous) {
      compose_line<0, true>(in, to, video);
    } else {
      compose_line<0, false>(in, to, video);
    }
    // A card that shows black for a few pels at every switch between the VGA and video. The
    // glitch is the video path's: it blackens the video's first pels after a switch from the
    // VGA and its last pels before a switch back, never the VGA's own (text on the VGA stays
    // whole); a run of video shorter than the glitch goes black whole.
    for (int d = 1; video && d < raster.dots; ++d) {
      if (video[d] == video[d - 1]) continue;
      const int from = video[d] ? d : std::max(0, d - black_pels);
      const int to_dot = video[d] ? std::min(raster.dots, d + black_pels) : d;
      for (int x = from; x < to_dot; ++x)
        if (video[x]) std::fill_n(to + 3 * x, 3, std::uint8_t{0});
    }
    if (last) std::memcpy(out.rgb.data() + static_cast<std::size_t>(s) * line_bytes, line.data(), line_bytes);
  }
}

}  // namespace korax::machine
