#pragma once
// What the card's tests share: a machine with a card of a given scenario, the card's two ways of
// having its logic loaded (the diagnostics' loader with its read-back, the boot driver's without),
// and a bit-banged I2C master. Everything goes through the PC's ports.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "machine/card/bitstream.h"
#include "machine/card/card.h"
#include "machine/machine.h"

namespace korax::machine::cardtest {

inline constexpr std::uint16_t kSetup = 0x96, kPos2 = 0x102, kPos3 = 0x103, kPos4 = 0x104;

struct LoadResult {
  bool done = false;         // bits 1 and 3 of POS 3 read 1 after the load
  int mismatches = 0;        // read-back differences (diagnostics' loader only)
};

enum class Reset { Diagnostics, BootDriver };

struct CardRig {
  explicit CardRig(const Scenario& s = {})
      : scenario(s), machine(s, std::filesystem::temp_directory_path()) {}
  Pc& pc() { return machine.pc(); }
  Card& card() { return *machine.card(); }
  std::uint16_t base() const { return static_cast<std::uint16_t>(((scenario.card->pos4 & 7) << 12) | 0x300); }
  std::uint16_t port(std::uint16_t offset) const { return static_cast<std::uint16_t>(base() + offset); }
  std::uint16_t in(std::uint16_t offset) { return pc().inpw(port(offset)); }
  void out(std::uint16_t offset, std::uint16_t v) { pc().outpw(port(offset), v); }
  void select() { pc().outp(kSetup, static_cast<std::uint8_t>(0x08 + scenario.card->slot)); }

  // Clocks an image in the way of the given loader; leaves setup mode and the card enabled.
  LoadResult load(const std::vector<std::uint8_t>& image, Reset reset = Reset::Diagnostics,
                  int trailing_clocks = 6) {
    LoadResult result;
    select();
    pc().outp(kPos2, 0x00);
    const bool diag = reset == Reset::Diagnostics;
    const std::uint8_t hi = diag ? 0x80 : 0x00;  // the clock bit during the reset sequence
    pc().outp(kPos3, static_cast<std::uint8_t>(hi | 0x0A));
    pc().busy_loop(16);
    pc().outp(kPos3, hi);
    pc().busy_loop(65536);
    pc().outp(kPos3, static_cast<std::uint8_t>(hi | 0x0A));
    pc().busy_loop(200);
    std::uint8_t last = static_cast<std::uint8_t>(hi | 0x4A);
    pc().outp(kPos3, last);
    pc().busy_loop(65536);
    for (const std::uint8_t b : image) {
      const auto v = static_cast<std::uint8_t>(b | 0x4A);
      pc().outp(kPos3, v);
      if (diag) {
        const auto r = static_cast<std::uint8_t>(pc().inp(kPos3) | 0x4A);
        if (r != v) ++result.mismatches;
        last = static_cast<std::uint8_t>(r | 0x80);
      } else {
        last = static_cast<std::uint8_t>(b | 0xCA);
      }
      pc().outp(kPos3, last);
    }
    for (int i = 0; i < trailing_clocks; ++i) {
      pc().outp(kPos3, static_cast<std::uint8_t>(last & 0x7F));
      pc().outp(kPos3, static_cast<std::uint8_t>(last | 0x80));
    }
    pc().outp(kPos2, 0x01);
    result.done = (pc().inp(kPos3) & 0x0A) == 0x0A;
    pc().outp(kSetup, 0x00);
    return result;
  }
  LoadResult load_good() { return load(bitstream::make_image()); }

  Scenario scenario;
  Machine machine;
};

// A bit-banged I2C master on reg_sda and reg_scl: line access below, protocol above. The
// expected line states are written beside each step.
class I2cMaster {
 public:
  explicit I2cMaster(CardRig& rig, int poll_limit = 100) : rig_(rig), poll_limit_(poll_limit) {}

  // ---- Line access ----
  void sda(bool level) { rig_.out(cardreg::sda, level); }
  void scl(bool level) { rig_.out(cardreg::scl, level); }
  bool get_sda() { return rig_.in(cardreg::sda) & 1; }
  bool get_scl() { return rig_.in(cardreg::scl) & 1; }
  // Releases SCL and waits for it to read high; false when it stays low past the poll limit.
  bool scl_high() {
    scl(true);
    for (int i = 0; i < poll_limit_; ++i) {
      if (get_scl()) return true;
    }
    return get_scl();
  }

  // ---- Protocol ----
  bool start() {              // SDA high, SCL high -> SDA low -> SCL low
    sda(true);
    if (!scl_high()) return false;
    sda(false);
    scl(false);
    return true;
  }
  void stop() {               // SCL low, SDA low -> SCL high -> SDA high
    sda(false);
    scl_high();
    sda(true);
  }
  // One byte out, most significant bit first; returns 0 acknowledged, 2 not, 3 clock held.
  int write(std::uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
      sda((byte >> i) & 1);   // data while SCL low
      if (!scl_high()) return 3;
      scl(false);
    }
    sda(true);                // release SDA for the acknowledge
    if (!scl_high()) return 3;
    const bool ack = !get_sda();  // the slave pulls SDA low
    scl(false);
    return ack ? 0 : 2;
  }
  // One byte in; `ack` says whether to acknowledge it. -1: clock held.
  int read(bool ack) {
    sda(true);
    int byte = 0;
    for (int i = 0; i < 8; ++i) {
      if (!scl_high()) return -1;
      byte = (byte << 1) | (get_sda() ? 1 : 0);  // the slave's bit while SCL high
      scl(false);
    }
    sda(!ack);                // SDA low: acknowledge
    scl_high();
    scl(false);
    sda(true);
    return byte;
  }
  // A whole write transfer: address, subaddress, data. The first non-zero result, or 0.
  int send(std::uint8_t address, std::uint8_t subaddress, const std::vector<std::uint8_t>& data) {
    if (!start()) return 3;
    int r = write(address);
    if (r == 0) r = write(subaddress);
    for (std::size_t i = 0; r == 0 && i < data.size(); ++i) r = write(data[i]);
    stop();
    return r;
  }
  // A one-byte read transfer: the byte, or -2 not acknowledged, -3 clock held.
  int receive(std::uint8_t address) {
    if (!start()) return -3;
    const int r = write(static_cast<std::uint8_t>(address | 1));
    if (r != 0) {
      stop();
      return -r;
    }
    const int byte = read(false);
    stop();
    return byte < 0 ? -3 : byte;
  }

 private:
  CardRig& rig_;
  int poll_limit_;
};

}  // namespace korax::machine::cardtest
