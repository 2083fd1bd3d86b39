// The card's input side: video sampling into the frame buffer, the pattern RAM's decimation, the
// window's position, input protect, and the decoder's and the DAC's part in the picture (the
// rules are in card.h), and the processor's writes, which set input-protect marks.

#include "machine/card/card_sampling.h"

#include <algorithm>
#include <array>

#include "machine/card/card.h"
#include "machine/card/pel_colour.h"

namespace korax::machine {

namespace {

// The 8444's levels at unity: the values of the diagnostics' tables for the standard.
struct Unity {
  int saturation, contrast, fade;  // channels 1, 2, 5
};
constexpr Unity kUnityNtsc{50, 50, 55};
constexpr Unity kUnityPal{44, 40, 50};

}  // namespace

void Card::sampling_write(Nanos now) {
  const bool on = cardfield::status::SAMPLE.in(record_.held[cardreg::status]);
  if (on) stopped_.sampling_on(timing_, now);
  if (sampling_ && !on) sample(now);                        // the last frame stays: frozen
  if (!sampling_ && on) sampled_frame_ = timing_.frame(now);  // from the next whole frame on
  sampling_ = on;
  update_data_path();
}

void Card::processor_write(std::uint16_t value) {
  ++picture_changes_;
  const std::uint16_t ilcr = record_.held[cardreg::ilcr];
  if (cardfield::ilcr::PROCESSOR_MARKS.in(ilcr) && faults_.input_protect != CardFaults::InputProtect::NoProcessorWrites) {
    fb_.write_next_marking(value, cardfield::ilcr::MARK.in(ilcr));
  } else {
    fb_.write_next(value);
  }
}

std::vector<int> Card::kept_positions(int bank, int extent) const {
  std::vector<int> kept;
  const auto& words = pram_[static_cast<std::size_t>(bank)];
  for (int p = 0; p < std::min(extent, 1024); ++p) {
    const std::uint16_t w = words[static_cast<std::size_t>(p >> 2)];
    // The column bank takes both bytes' nibbles, the line bank its low byte's alone (card.h).
    const unsigned nibble = (bank == 0 ? (w >> 8) | w : w) & 0x0Fu;
    if ((nibble >> (3 - (p & 3))) & 1u) kept.push_back(p);
  }
  return kept;
}

SourceFrame Card::source_frame(Nanos frame_start) const {
  const VideoSource s = decoder_->selected_source();
  if (s == VideoSource::None) return SourceFrame(SourceFrame::Kind::Black, 480, frame_start);
  const int lines = VideoInputs::lines_of(s);
  if (!decoder_->locked(frame_start)) return SourceFrame(SourceFrame::Kind::Noise, lines, frame_start);
  return SourceFrame::of(inputs_.cable(decoder_->selected_input()), lines, frame_start);
}

void Card::sample_frame(Nanos now) {
  const std::int64_t frame = timing_.frame(now);
  sampled_frame_ = frame;
  ++picture_changes_;
  if (faults_.sampling_dead) return;

  const Nanos start = timing_.quarter_start(frame * 4);
  const SourceFrame src = source_frame(start);
  SamplingSetup setup;
  setup.columns = kept_positions(0, src.width());
  setup.lines = kept_positions(1, src.lines());
  if (setup.columns.empty() || setup.lines.empty()) return;

  // Where the picture goes.
  const bool placed = !faults_.window_position_ignored;
  setup.x0 = placed ? static_cast<int>(cardfield::sxa::COLUMN.of(record_.held[cardreg::sxa])) : 0;
  setup.y0 = placed ? static_cast<int>(cardfield::sya::LINE.of(record_.held[cardreg::sya])) : 0;

  // What the decoder and the DAC make of it: colour on or off, and the levels in 1/256.
  bool colour = decoder_->colour();
  if (faults_.decoder_colour != CardFaults::Colour::Good) {
    colour = faults_.decoder_colour == CardFaults::Colour::StuckOn;
  }
  if (decoder_->selected_source() == VideoSource::Svhs && !inputs_.chroma_on_v3()) colour = false;
  if (dac_) {
    const Unity u = decoder_->lines625() ? kUnityPal : kUnityNtsc;
    const auto& ch = dac_->registers();
    const int fade = ch[5] * 256 / u.fade;
    setup.saturation = ch[1] * fade / u.saturation;
    setup.contrast = ch[2] * fade / u.contrast;
  }
  if (!colour) setup.saturation = 0;
  setup.black_offset = faults_.black_level_offset;

  // Input protect.
  const std::uint16_t ilcr = record_.held[cardreg::ilcr];
  setup.set_marks = cardfield::ilcr::SAMPLING_MARKS.in(ilcr);
  setup.mark = cardfield::ilcr::MARK.in(ilcr);
  setup.honour_marks = !setup.set_marks && faults_.input_protect != CardFaults::InputProtect::Dead;

  // The frame waiting to be written needs writing first unless this one writes every pel it
  // would, over the same marks: the same place and extent, no marks set by it, and marked pels
  // left alone by this one only where that one left them alone too.
  if (pending_sample_) {
    const SamplingSetup& before = pending_sample_->setup;
    const bool covered = !before.set_marks && (before.honour_marks || !setup.honour_marks) &&
                         before.x0 == setup.x0 && before.y0 == setup.y0 &&
                         before.columns.size() == setup.columns.size() &&
                         before.lines.size() == setup.lines.size();
    if (!covered) write_pending_sample_now();
  }
  const InputCable* cable = decoder_->selected_source() == VideoSource::None
                                ? nullptr
                                : &inputs_.cable(decoder_->selected_input());
  pending_sample_.emplace(PendingSample{src, cable ? cable->picture : nullptr, std::move(setup)});
  update_data_path();
}

void Card::write_pending_sample_now() const {
  // The buffer as the frames sampled so far have left it: a look at it through a const card
  // changes nothing that was not already so.
  PendingSample p = std::move(*pending_sample_);
  pending_sample_.reset();
  sample_into(const_cast<FrameBuffer&>(fb_), p.frame, p.setup);
  Card* self = const_cast<Card*>(this);
  // A tape that could not give its frame sent black: the machine's log says where and why.
  if (!p.frame.problem().empty()) self->log(p.frame.problem());
  self->update_data_path();
}

void sample_into(FrameBuffer& fb, const SourceFrame& src, const SamplingSetup& setup) {
  const int x0 = setup.x0, y0 = setup.y0;
  const int width = std::min(static_cast<int>(setup.columns.size()), FrameBuffer::kColumns - x0);
  std::vector<pel::Ycc> source(static_cast<std::size_t>(src.width()));
  std::vector<pel::Ycc> row(static_cast<std::size_t>(width));
  // What the decoder and the DAC make of each level of the luminance and of a colour difference,
  // worked out once for the frame rather than at every pel.
  const auto luma_of = [&setup](int y) {
    return std::clamp(16 + (y - 16) * setup.contrast / 256 + setup.black_offset, 0, 255);
  };
  const auto chroma_of = [&setup](int v) { return v * setup.saturation / 256; };
  std::array<int, 256> luma{}, chroma{};  // chroma: from -128 on
  for (int v = 0; v < 256; ++v) {
    luma[static_cast<std::size_t>(v)] = luma_of(v);
    chroma[static_cast<std::size_t>(v)] = chroma_of(v - 128);
  }
  const auto shaped = [&](const pel::Ycc& c) -> pel::Ycc {
    const auto y = static_cast<unsigned>(c.y), a = static_cast<unsigned>(c.a + 128),
               b = static_cast<unsigned>(c.b + 128);
    if ((y | a | b) < 256) return {luma[y], chroma[a], chroma[b]};
    return {luma_of(c.y), chroma_of(c.a), chroma_of(c.b)};  // a level outside the usual ranges
  };
  // The kept columns, when they are one run of the source's (the pattern RAM keeping every
  // column), are read in order.
  const bool one_run = width > 0 && setup.columns[static_cast<std::size_t>(width) - 1] -
                                            setup.columns[0] == width - 1;
  for (std::size_t j = 0; j < setup.lines.size(); ++j) {
    const int fb_line = y0 + static_cast<int>(j);
    if (fb_line >= FrameBuffer::kPictureLines) break;
    src.line(setup.lines[j], source.data());
    if (one_run) {
      const pel::Ycc* from = source.data() + setup.columns[0];
      for (int i = 0; i < width; ++i) row[static_cast<std::size_t>(i)] = shaped(from[i]);
    } else {
      for (int i = 0; i < width; ++i)
        row[static_cast<std::size_t>(i)] =
            shaped(source[static_cast<std::size_t>(setup.columns[static_cast<std::size_t>(i)])]);
    }
    const std::size_t base = static_cast<std::size_t>(fb_line) << 10;
    // Each group of four frame-buffer columns carries the average colour of its samples. A
    // group's pels are written, marked pels left alone and bit 0 the processor's, by `put`.
    const auto put = [&](int c, int y, std::uint16_t colour_bits) {
      const std::size_t index = base | static_cast<std::size_t>(c);
      if (setup.honour_marks && fb.marked(index)) return;
      const auto video = static_cast<std::uint16_t>((static_cast<unsigned>(y) & 0xFFu) | colour_bits);
      fb.store(index, static_cast<std::uint16_t>((video & 0x0FFE) | (fb.word(index) & 1)));
      if (setup.set_marks) fb.set_mark(index, setup.mark);
    };
    for (int g0 = x0 & ~3; g0 < x0 + width; g0 += 4) {
      const int lo = std::max(g0, x0), hi = std::min(g0 + 4, x0 + width);
      const pel::Ycc* px = row.data() + (lo - x0);  // the group's samples, from column lo on
      if (lo == g0 && hi == g0 + 4) {
        // A whole group (every one but the window's edges): four samples, and a division by four.
        const int a = std::clamp((px[0].a + px[1].a + px[2].a + px[3].a) / 4, -128, 127);
        const int b = std::clamp((px[0].b + px[1].b + px[2].b + px[3].b) / 4, -128, 127);
        for (unsigned k = 0; k < 4; ++k) put(g0 + static_cast<int>(k), px[k].y, pel::make(0, a, b, k));
        continue;
      }
      int sa = 0, sb = 0;
      for (int c = lo; c < hi; ++c) sa += px[c - lo].a, sb += px[c - lo].b;
      const int a = std::clamp(sa / (hi - lo), -128, 127), b = std::clamp(sb / (hi - lo), -128, 127);
      for (int c = lo; c < hi; ++c)
        put(c, px[c - lo].y, pel::make(0, a, b, static_cast<unsigned>(c & 3)));
    }
  }
}

}  // namespace korax::machine
