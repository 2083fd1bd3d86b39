/*
 * Turns a stuck-bit fault into AND/OR masks and fills the frame memory through them, so power-on
 * words already show the fault.
 */
#include "machine/card/frame_buffer.h"

#include "machine/mix32.h"

namespace korax::machine {

StuckDataBit::StuckDataBit(const std::optional<CardFaults::StuckBit>& fault) : fault_(fault) {
  if (!fault_) return;
  const auto mask = static_cast<std::uint16_t>(1u << fault_->bit);
  // Bit 3 stuck high gives and_ 0x0FF7, or_ 0x0008; stuck low leaves or_ 0.
  and_ = static_cast<std::uint16_t>(0x0FFF & ~mask);
  or_ = fault_->value ? mask : 0;
}

FrameBuffer::FrameBuffer(const std::optional<CardFaults::StuckBit>& stuck_bit)
    : words_(static_cast<std::size_t>(kLines) * kColumns),
      marks_(words_.size(), 0),
      stuck_(stuck_bit) {
  // Stays valid because words_ is never resized.
  port_.row = words_.data();
  port_.column_mask = kColumnMask;
  port_.word_mask = kWordMask;
  port_.read_fill = 0xF000;  // data lines 12-15 float
  for (std::size_t i = 0; i < words_.size(); ++i) {
    store(i, static_cast<std::uint16_t>(mix32(static_cast<std::uint32_t>(i) ^ 0x51C0FFEEu)));
  }
}

}  // namespace korax::machine
