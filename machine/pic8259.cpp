/*
 * Turns edges on eight input lines into latched requests and drives one output, high while an
 * unmasked request outranks the levels in service. The request, mask and in-service bits are
 * shared state: set_input latches a request, acknowledge moves it into service, and an
 * end-of-interrupt command written through write8 retires it. Changes to these bits are followed
 * by update_output, which derives the output from them afresh.
 */
#include "machine/pic8259.h"

namespace korax::machine {

namespace {

// The highest-priority (lowest-numbered) set bit, or 8 when none is set.
int highest(std::uint8_t bits) {
  for (int level = 0; level < 8; ++level) {
    if (bits & (1u << level)) return level;
  }
  return 8;
}

}  // namespace

Pic8259::Pic8259(std::uint16_t base, std::uint8_t vector_base, std::uint8_t mask)
    : base_(base), vector_base_(vector_base), imr_(mask) {}

void Pic8259::set_input(int level, bool state) {
  const auto bit = static_cast<std::uint8_t>(1u << (level & 7));
  const bool was = (lines_ & bit) != 0;
  // Only a rise latches, so a line held high does not request again once acknowledge has cleared
  // its bit.
  if (state && !was) irr_ |= bit;
  if (!state) irr_ &= static_cast<std::uint8_t>(~bit);
  lines_ = state ? (lines_ | bit) : (lines_ & static_cast<std::uint8_t>(~bit));
  update_output();
}

int Pic8259::acknowledge() {
  const int request = highest(static_cast<std::uint8_t>(irr_ & ~imr_));
  // With irr_ 0x0A and imr_ 0x02 the request is 3; if level 2 is in service, 3 >= 2 returns 7 and
  // changes nothing.
  if (request >= 8 || request >= highest(isr_)) return 7;  // spurious
  const auto bit = static_cast<std::uint8_t>(1u << request);
  irr_ &= static_cast<std::uint8_t>(~bit);
  isr_ |= bit;
  update_output();
  return request;
}

std::uint8_t Pic8259::read8(std::uint16_t port) {
  if (port == base_) return read_isr_ ? isr_ : irr_;
  return imr_;
}

void Pic8259::write8(std::uint16_t port, std::uint8_t value) {
  if (port == base_) {
    if (value & 0x10) {  // ICW1: start of initialisation
      init_step_ = 2;
      single_ = (value & 0x02) != 0;
      need_icw4_ = (value & 0x01) != 0;
      if (value & 0x08) unmodelled("ICW1 level-triggered mode: requests stay edge-triggered");
      if (!need_icw4_) unmodelled("ICW1 without ICW4 (8080/8085 mode): 8086 mode kept");
      imr_ = 0;
      isr_ = 0;
      // lines_ is kept, so an input still high must fall and rise again to request.
      irr_ = 0;
      read_isr_ = false;
    } else if (value & 0x08) {  // OCW3
      if (value & 0x02) read_isr_ = (value & 0x01) != 0;
      if (value & 0x04) unmodelled("OCW3 poll command: not modelled, the read gives IRR or ISR");
      if ((value & 0x60) == 0x60) unmodelled("OCW3 special mask mode: not modelled");
    } else {  // OCW2
      switch (value & 0xE0) {
        case 0x20:  // non-specific end of interrupt
          // The command names no level, so the highest-priority one in service ends: isr_ 0x0A
          // becomes 0x08.
          if (const int level = highest(isr_); level < 8) {
            isr_ &= static_cast<std::uint8_t>(~(1u << level));
          }
          break;
        case 0x60:  // specific end of interrupt
          isr_ &= static_cast<std::uint8_t>(~(1u << (value & 7)));
          break;
        case 0x40:  // no operation
          break;
        default:  // rotation and priority commands
          unmodelled("OCW2 rotation or priority command: not modelled, priority stays fixed");
          break;
      }
    }
  } else {
    switch (init_step_) {
      case 2:
        vector_base_ = value & 0xF8;
        // ICW1 0x11 leads through steps 2, 3, 4, 0; 0x13 skips the cascade word: 2, 4, 0.
        init_step_ = single_ ? (need_icw4_ ? 4 : 0) : 3;
        break;
      case 3:  // cascade word: the board does the wiring
        init_step_ = need_icw4_ ? 4 : 0;
        break;
      case 4:  // mode word: 8086 mode assumed
        init_step_ = 0;
        if (!(value & 0x01)) unmodelled("ICW4 8080/8085 mode: 8086 mode kept");
        if (value & 0x02) unmodelled("ICW4 automatic end of interrupt: not modelled");
        if (value & 0x08) unmodelled("ICW4 buffered mode: not modelled");
        if (value & 0x10) unmodelled("ICW4 special fully nested mode: not modelled");
        break;
      default:  // OCW1
        imr_ = value;
        break;
    }
  }
  update_output();
}

void Pic8259::update_output() {
  const int request = highest(static_cast<std::uint8_t>(irr_ & ~imr_));
  // The output stays low until initialisation ends, and a level cannot interrupt itself.
  const bool out = init_step_ == 0 && request < 8 && request < highest(isr_);
  if (out == output_) return;
  // Stored before the call, so a callback that reads output() sees the new state.
  output_ = out;
  if (on_output_) on_output_(out);
}

}  // namespace korax::machine
