#pragma once
// The Quorvane Video Adapter/A as seen from the option bus: its option-select (POS) registers,
// reached through the bus's setup port while its slot is in setup mode, and its block of 29
// word-wide registers at the I/O base that the option byte selects.
//
// What it models now: the adapter identifier 0x80B3 in POS registers 0 and 1, POS register 2
// (enable) and 3 (logic configuration port) as plain latches, the option byte in POS register 4
// (from the scenario; the card ignores writes to it, as its setting comes from the system's
// configuration), and a register block that records the last value written to each register.
// What it does not model yet: the logic (until it is loaded the registers float and read 0xFFFF),
// the frame buffer, the I2C chips, the timing and the interrupt.

#include <array>
#include <cstdint>
#include <map>

#include "machine/pc.h"

namespace korax::machine {

class Card : public PortDevice {
 public:
  static constexpr std::uint16_t kRegisterSpan = 0x3A;  // ports iobase + 0x00 … + 0x39

  explicit Card(std::uint8_t pos4);

  // The I/O base the option byte selects: 0x0300, 0x1300, … 0x7300.
  std::uint16_t iobase() const { return static_cast<std::uint16_t>(((pos4_ & 7) << 12) | 0x300); }

  // Option-select registers 0 to 7, while the card's slot is in setup mode.
  std::uint8_t pos_read(int reg) const;
  void pos_write(int reg, std::uint8_t value);

  // The register block.
  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;
  std::uint16_t read16(std::uint16_t port) override;
  void write16(std::uint16_t port, std::uint16_t value) override;

  // The last value written to each port of the card that was written (POS registers at
  // 0x100 + n, registers at their absolute ports).
  std::map<std::uint16_t, std::uint16_t> port_writes() const;

 private:
  std::uint8_t pos4_;
  std::array<std::uint8_t, 8> pos_{};
  std::array<bool, 8> pos_written_{};
  std::array<std::uint16_t, kRegisterSpan> regs_{};
  std::array<bool, kRegisterSpan> reg_written_{};
};

// The option-select bus of the system board: the adapter setup port 0x96 selects one slot for
// setup (0x08 + slot), 0x00 ends setup; POS registers 0 to 7 at ports 0x100 to 0x107 then reach the
// card in that slot. An empty slot, or no slot in setup, reads 0xFF.
class PosBus : public PortDevice {
 public:
  static constexpr std::uint16_t kSetupPort = 0x96;
  static constexpr std::uint16_t kPosBase = 0x100;

  PosBus(Card* card, int slot) : card_(card), slot_(slot) {}

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;

  std::uint8_t setup() const { return setup_; }

 private:
  Card* selected() const;

  Card* card_;
  int slot_;
  std::uint8_t setup_ = 0;
};

}  // namespace korax::machine
