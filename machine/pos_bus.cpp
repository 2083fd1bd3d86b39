/*
 * Routes POS register accesses to the one card, but only while the setup port names its slot.
 */
#include "machine/pos_bus.h"

#include "machine/card/card.h"

namespace korax::machine {

Card* PosBus::selected() const {
  // For slot 2, only a setup value of 0x0A selects the card.
  if (card_ == nullptr || setup_ != 0x08 + slot_) return nullptr;
  return card_;
}

std::uint8_t PosBus::read8(std::uint16_t port) {
  if (port == kSetupPort) return setup_;
  Card* card = selected();
  return card ? card->pos_read(port - kPosBase) : 0xFF;
}

void PosBus::write8(std::uint16_t port, std::uint8_t value) {
  if (port == kSetupPort) {
    setup_ = value;
    return;
  }
  if (Card* card = selected()) card->pos_write(port - kPosBase, value);
}

}  // namespace korax::machine
