#pragma once
// The option-select bus of the system board: the adapter setup port 0x96 selects one slot for
// setup (0x08 + slot), 0x00 ends setup; POS registers 0 to 7 at ports 0x100 to 0x107 then reach the
// card in that slot. An empty slot, or no slot in setup, reads 0xFF.

#include <cstdint>

#include "machine/device.h"

namespace korax::machine {

class Card;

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
