#pragma once
// An 8259A-style programmable interrupt controller: eight request inputs, a mask, in-service
// bits with fixed priority, end-of-interrupt commands, and one output. The chip knows nothing of
// the board: its inputs are lines the board drives (set_input), its output is a callback, and the
// processor's acknowledge cycle is a call (acknowledge). Cascading is the board's wiring: a slave's
// output drives one of the master's inputs, and the board asks the slave for the vector when the
// master acknowledges that input.
//
// What it models: initialisation words ICW1 to ICW4 (vector base, cascade word, 8086 mode), the
// mask (OCW1), non-specific and specific end-of-interrupt (OCW2), the IRR/ISR read select (OCW3),
// edge-triggered requests and fully nested priority (level 0 highest).
// What it does not: level-triggered mode, rotating priorities, special mask mode, poll mode,
// buffered mode, special fully nested mode, automatic end-of-interrupt and the 8080/8085 mode
// (the commands are accepted and ignored, and each use is told to on_unmodelled, which the board
// wires to the machine's log).
//
// Decided where the chip's behaviour is unclear for a model: a request whose input falls again
// before it is acknowledged is withdrawn (no spurious level-7 interrupt is produced for it); an
// acknowledge with nothing pending returns level 7 without setting an in-service bit, as the chip
// does for a spurious interrupt.

#include <cstdint>
#include <functional>
#include <string_view>

#include "machine/device.h"

namespace korax::machine {

class Pic8259 : public PortDevice {
 public:
  // `base` is the command port (0x20 or 0xA0); base + 1 is the data port. The vector base and
  // the mask are the state the BIOS leaves after its initialisation.
  Pic8259(std::uint16_t base, std::uint8_t vector_base, std::uint8_t mask);

  // A request line, 0 to 7. A rising edge latches a request.
  void set_input(int level, bool state);
  // The INT output; the callback hears every change.
  bool output() const { return output_; }
  void on_output(std::function<void(bool)> callback) { on_output_ = std::move(callback); }
  // Hears each command word that asks for something the model does not do.
  void on_unmodelled(std::function<void(std::string_view)> callback) {
    on_unmodelled_ = std::move(callback);
  }

  // The processor's acknowledge: the level taken (its in-service bit set, its request cleared).
  int acknowledge();
  std::uint8_t vector_for(int level) const {
    return static_cast<std::uint8_t>((vector_base_ & 0xF8) | (level & 7));
  }

  std::uint8_t imr() const { return imr_; }
  std::uint8_t irr() const { return irr_; }
  std::uint8_t isr() const { return isr_; }

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;

 private:
  void update_output();
  void unmodelled(std::string_view what) {
    if (on_unmodelled_) on_unmodelled_(what);
  }

  std::uint16_t base_;
  std::uint8_t vector_base_;
  std::uint8_t imr_;
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t lines_ = 0;
  bool read_isr_ = false;
  int init_step_ = 0;  // 0: initialised; 2, 3, 4: the next initialisation word expected
  bool single_ = false;
  bool need_icw4_ = false;
  bool output_ = false;
  std::function<void(bool)> on_output_;
  std::function<void(std::string_view)> on_unmodelled_;
};

}  // namespace korax::machine
