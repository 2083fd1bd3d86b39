/*
 * Keeps the port bus's tables: which device owns each port, and which ports have words lent to the
 * bus. Ownership comes first: a lend call is refused unless the caller owns the port, and
 * attaching a device over a port withdraws whatever was lent there.
 */
#include "machine/device.h"

#include <stdexcept>

namespace korax::machine {

std::uint16_t PortDevice::read16(std::uint16_t port) {
  const std::uint8_t lo = read8(port);
  // The cast wraps the high byte of a word at port 0xFFFF to port 0.
  const std::uint8_t hi = read8(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

void PortDevice::write16(std::uint16_t port, std::uint16_t value) {
  write8(port, static_cast<std::uint8_t>(value));
  write8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void Board::attach_ports(PortDevice* device, std::uint16_t first, std::uint16_t last) {
  std::size_t index = 0;
  // Slot 0 means nobody, so the search starts at 1. Slots fill upward, so a device attached again
  // for another range is found before an empty slot and keeps its index.
  for (std::size_t i = 1; i < devices_.size(); ++i) {
    if (devices_[i] == device || devices_[i] == nullptr) {
      index = i;
      break;
    }
  }
  if (index == 0) throw std::length_error("too many port devices");
  devices_[index] = device;
  // The counter is wider than a port so that the loop ends when last is 0xFFFF.
  for (std::uint32_t p = first; p <= last; ++p) {
    take_back_word_cell(static_cast<std::uint16_t>(p));  // a cell is its port's old owner's
    take_back_word_window(static_cast<std::uint16_t>(p));
    take_back_read_word(static_cast<std::uint16_t>(p));
    port_owner_[p] = static_cast<std::uint8_t>(index);
  }
}

bool Board::lend_word_cell(const PortDevice* owner, std::uint16_t port, std::uint16_t* cell) {
  if (owner == nullptr || devices_[port_owner_[port]] != owner || cell == nullptr) return false;
  // A port that already has a cell keeps its slot; only the pointer changes.
  if (const std::uint8_t lent = word_cell_[port]) {
    cells_[lent] = cell;
    return true;
  }
  for (std::size_t i = 1; i < cells_.size(); ++i) {
    if (cells_[i] == nullptr) {
      cells_[i] = cell;
      word_cell_[port] = static_cast<std::uint8_t>(i);
      return true;
    }
  }
  throw std::length_error("too many word cells lent to the bus");
}

void Board::take_back_word_cell(std::uint16_t port) {
  if (const std::uint8_t lent = word_cell_[port]) {
    cells_[lent] = nullptr;
    word_cell_[port] = 0;
  }
}

bool Board::lend_word_window(const PortDevice* owner, std::uint16_t port, WordWindow* window) {
  if (owner == nullptr || devices_[port_owner_[port]] != owner || window == nullptr) return false;
  if (window_port_ != kNoWindow && window_port_ != port) return false;
  window_port_ = port;
  window_ = window;
  return true;
}

void Board::take_back_word_window(std::uint16_t port) {
  // kNoWindow lies above every 16-bit port, so this also returns when nothing is lent.
  if (window_port_ != port) return;
  window_port_ = kNoWindow;
  window_ = nullptr;
}

bool Board::lend_read_word(const PortDevice* owner, std::uint16_t port, const std::uint16_t* word, Nanos until) {
  if (owner == nullptr || devices_[port_owner_[port]] != owner || word == nullptr) return false;
  if (read_port_ != kNoWindow && read_port_ != port) return false;
  read_port_ = port;
  read_word_ = word;
  read_until_ = until;
  return true;
}

void Board::take_back_read_word(std::uint16_t port) {
  if (read_port_ != port) return;
  read_port_ = kNoWindow;
  read_word_ = nullptr;
  read_until_ = 0;
}

void Board::attach_timed(TimedDevice* device) {
  timed_.push_back(device);
  // Brings the next event forward to the present, so the new device need not wait for an unrelated
  // later one.
  schedule(now());
}

}  // namespace korax::machine
