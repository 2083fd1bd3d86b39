#include "machine/card/card.h"

namespace korax::machine {

namespace {
constexpr std::uint8_t kIdLow = 0xB3;
constexpr std::uint8_t kIdHigh = 0x80;
}  // namespace

Card::Card(std::uint8_t pos4) : pos4_(pos4) {}

std::uint8_t Card::pos_read(int reg) const {
  switch (reg) {
    case 0: return kIdLow;
    case 1: return kIdHigh;
    case 2:
    case 3: return pos_[reg];
    case 4: return pos4_;
    default: return 0xFF;
  }
}

void Card::pos_write(int reg, std::uint8_t value) {
  if (reg < 0 || reg > 7) return;
  pos_written_[reg] = true;
  pos_[reg] = value;
}

std::uint8_t Card::read8(std::uint16_t port) {
  const std::uint16_t word = read16(static_cast<std::uint16_t>(port & ~1u));
  return static_cast<std::uint8_t>((port & 1) ? word >> 8 : word);
}

void Card::write8(std::uint16_t port, std::uint8_t value) {
  // A byte written to a register's even port reaches the register as its low byte.
  write16(static_cast<std::uint16_t>(port & ~1u), (port & 1) ? value << 8 : value);
}

std::uint16_t Card::read16(std::uint16_t /*port*/) {
  return 0xFFFF;  // no logic loaded: the bus floats
}

void Card::write16(std::uint16_t port, std::uint16_t value) {
  const auto offset = static_cast<std::uint16_t>(port - iobase());
  if (offset >= kRegisterSpan) return;
  regs_[offset] = value;
  reg_written_[offset] = true;
}

std::map<std::uint16_t, std::uint16_t> Card::port_writes() const {
  std::map<std::uint16_t, std::uint16_t> out;
  for (int i = 0; i < 8; ++i) {
    if (pos_written_[i]) out[static_cast<std::uint16_t>(PosBus::kPosBase + i)] = pos_[i];
  }
  for (std::uint16_t off = 0; off < kRegisterSpan; ++off) {
    if (reg_written_[off]) out[static_cast<std::uint16_t>(iobase() + off)] = regs_[off];
  }
  return out;
}

Card* PosBus::selected() const {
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
