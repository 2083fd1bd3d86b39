/*
 * Builds the configuration image and checks it as it is clocked back in. make_image wraps the bits
 * of design_bits in the framing fields; Receiver::clock walks the same fields as a state machine,
 * one bit a call, and a wrong field ends in Error. Both sides share the field constants and
 * crc_step, but each spells out the field order itself, so a layout change must touch both.
 */
#include "machine/card/bitstream.h"

namespace korax::machine::bitstream {

std::vector<bool> design_bits() {
  // The design's contents mean nothing to anything but the logic itself; a fixed xorshift
  // sequence stands in for them, so every build writes the same image.
  std::vector<bool> bits(static_cast<std::size_t>(kFrames) * kFrameDataBits);
  // The seed must not be 0: shifts and XORs of 0 stay 0.
  std::uint32_t x = 0x4B4F5241;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bits[i] = (x & 1) != 0;
  }
  return bits;
}

std::vector<std::uint8_t> make_image() {
  std::vector<std::uint8_t> image;
  image.reserve(kImageBytes);
  const auto put = [&image](bool bit) { image.push_back(bit ? 0x01 : 0x00); };
  const auto put_field = [&put](std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) put(((value >> i) & 1) != 0);
  };

  // 64,951 - 4 - 24 - 64,832 leaves 91 ones.
  for (int i = 0; i < kIdleBits; ++i) put(true);
  put_field(kPreamble, kPreambleBits);
  put_field(kLengthCount, kLengthBits);
  const std::vector<bool> design = design_bits();
  std::uint16_t crc = kCrcInit;
  for (int f = 0; f < kFrames; ++f) {
    put(false);
    for (int i = 0; i < kFrameDataBits; ++i) {
      const bool bit = design[static_cast<std::size_t>(f) * kFrameDataBits + i];
      crc = crc_step(crc, bit);
      put(bit);
    }
    put_field(0b111, 3);
  }
  put_field(crc, kCheckBits);
  put_field(kPostamble, kPostambleBits);
  return image;
}

void Receiver::clock(bool bit) {
  ++clocks_;
  // True on the field's last bit, when shift_ holds the whole field, first bit highest.
  const auto take = [this, bit](int width) {
    shift_ = (shift_ << 1) | (bit ? 1u : 0u);
    return ++field_bits_ == width;
  };
  const auto next = [this](State s) {
    state_ = s;
    shift_ = 0;
    field_bits_ = 0;
  };

  switch (state_) {
    case State::Idle:
      if (bit) return;
      // This 0 is already the preamble's first bit, so it is taken once next has cleared the
      // count.
      next(State::Preamble);
      take(kPreambleBits);
      return;
    case State::Preamble:
      if (take(kPreambleBits)) next(shift_ == kPreamble ? State::Length : State::Error);
      return;
    case State::Length:
      if (take(kLengthBits)) next(shift_ == kLengthCount ? State::Frames : State::Error);
      return;
    case State::Frames: {
      // Position 0 must be 0, 1 to 128 hold data, 129 to 131 must be 1.
      const bool ok = frame_pos_ == 0                    ? !bit
                      : frame_pos_ <= kFrameDataBits     ? true
                                                         : bit;
      if (!ok) {
        next(State::Error);
        return;
      }
      if (frame_pos_ >= 1 && frame_pos_ <= kFrameDataBits) crc_ = crc_step(crc_, bit);
      if (++frame_pos_ == kFrameBits) {
        frame_pos_ = 0;
        if (++frame_ == static_cast<std::uint32_t>(kFrames)) next(State::Check);
      }
      return;
    }
    case State::Check:
      if (take(kCheckBits)) next(shift_ == crc_ ? State::Postamble : State::Error);
      return;
    case State::Postamble:
      if (take(kPostambleBits)) next(shift_ == kPostamble ? State::Startup : State::Error);
      return;
    case State::Startup:
      // Only the number of clocks matters here, not the bits.
      if (take(kStartupClocks)) next(State::Done);
      return;
    case State::Done:
    case State::Error:
      return;
  }
}

}  // namespace korax::machine::bitstream
