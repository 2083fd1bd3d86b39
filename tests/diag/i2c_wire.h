#pragma once
// Listening to the master's side of the card's I2C bus: a device on the two line registers that
// hands every access on to the card and keeps what the master drove, then reads that back as
// transfers. A start is the master taking SDA low while its SCL is released (it ends a transfer
// still open), a stop the master releasing SDA while its SCL is released; the bits of a transfer
// are the master's SDA at each release of its SCL, nine to a byte (the ninth, the acknowledge
// clock, is dropped). Bytes the chips send show as 0xFF: the master leaves SDA released while they
// drive it.

#include <cstdint>
#include <vector>

#include "diag/adapter/regs.h"
#include "machine/card/card.h"
#include "machine/pc.h"

namespace korax::diag::testing {

class WireTap : public machine::PortDevice {
 public:
  struct Transfer {
    std::vector<std::uint8_t> bytes;
    bool stopped = false;
  };

  // Puts itself in front of the card's reg_sda and reg_scl.
  WireTap(machine::Pc& pc, machine::Card& card) : card_(card), base_(card.iobase()) {
    pc.attach_ports(this, static_cast<std::uint16_t>(base_ + regoff::sda),
                    static_cast<std::uint16_t>(base_ + regoff::scl + 1));
  }

  std::uint8_t read8(std::uint16_t port) override { return card_.read8(port); }
  std::uint16_t read16(std::uint16_t port) override { return card_.read16(port); }
  void write8(std::uint16_t port, std::uint8_t value) override {
    note(port, value);
    card_.write8(port, value);
  }
  void write16(std::uint16_t port, std::uint16_t value) override {
    note(port, value);
    card_.write16(port, value);
  }

  std::vector<Transfer> transfers() const {
    std::vector<Transfer> out;
    bool sda = true, scl = true, open = false;
    std::vector<bool> bits;
    const auto close_bytes = [&] {
      Transfer& t = out.back();
      t.bytes.clear();
      for (std::size_t i = 0; i + 9 <= bits.size(); i += 9) {
        std::uint8_t b = 0;
        for (std::size_t k = 0; k < 8; ++k) b = static_cast<std::uint8_t>((b << 1) | bits[i + k]);
        t.bytes.push_back(b);
      }
    };
    for (const Edge& e : edges_) {
      if (e.scl_line) {
        if (e.level && !scl && open) bits.push_back(sda);
        scl = e.level;
        continue;
      }
      if (scl && sda && !e.level) {  // start, or a repeated start
        if (open) close_bytes();
        out.push_back({});
        bits.clear();
        open = true;
      } else if (scl && !sda && e.level && open) {  // stop
        close_bytes();
        out.back().stopped = true;
        open = false;
      }
      sda = e.level;
    }
    if (open) close_bytes();
    return out;
  }
  // Every transfer's bytes, for a compact comparison.
  std::vector<std::vector<std::uint8_t>> messages() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const Transfer& t : transfers()) out.push_back(t.bytes);
    return out;
  }
  void clear() { edges_.clear(); }

 private:
  struct Edge {
    bool scl_line;
    bool level;
  };
  void note(std::uint16_t port, std::uint16_t value) {
    const bool scl_line = port - base_ == regoff::scl;
    const bool level = (value & 1) != 0;
    bool& last = scl_line ? scl_ : sda_;
    if (level != last) edges_.push_back({scl_line, level});
    last = level;
  }

  machine::Card& card_;
  std::uint16_t base_;
  bool sda_ = true, scl_ = true;
  std::vector<Edge> edges_;
};

}  // namespace korax::diag::testing
