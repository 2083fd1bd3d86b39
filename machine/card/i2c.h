#pragma once
// The card's I2C bus and the bit-level slave that each of its chips is built on.
//
// The bus is open-drain: SDA and SCL are each low if the master (the card's logic, driven through
// reg_sda and reg_scl) or any chip pulls them low, or a fault holds them low. The chips see only
// the lines' levels: every change is handed to every chip in the order it happened, SCL before
// SDA when both change at once.
//
// The slave follows the lines as a chip does: a start is SDA falling while SCL is high, a stop SDA
// rising while SCL is high; bits are sampled on SCL's rising edge and a slave changes SDA only
// while SCL is low (after a falling edge). After the eighth bit of its address byte the chip
// whose address matches pulls SDA low for the acknowledge clock; a write is then a subaddress and
// data bytes (each acknowledged), a read sends bytes most significant bit first until the master
// does not acknowledge. A chip that is not addressed waits for the next start or stop.
//
// Clock stretching: a chip can be made to hold SCL low when the master releases it at the first
// clock of every byte after its address (the chip busy with the byte before); it lets go once
// the master has read the clock line the set number of times, or after kStretchLimit of virtual
// time, whichever comes first, so that a master that gives up does not find the bus held for
// ever. Because a stop condition begins with the same clock release, a stretching chip delays
// the stop's clock too; a master that does not wait for the clock there sends its stop while
// SCL is still low, the chips do not see it, and the next start puts them right.

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/device.h"

namespace korax::machine {

class I2cSlave {
 public:
  static constexpr Nanos kStretchLimit = 10 * kMilli;

  // `address` is the chip's 8-bit write address; `readable`: it acknowledges address + 1.
  I2cSlave(std::uint8_t address, bool readable) : address_(address), readable_(readable) {}
  virtual ~I2cSlave() = default;
  I2cSlave(const I2cSlave&) = delete;
  I2cSlave& operator=(const I2cSlave&) = delete;

  std::uint8_t address() const { return address_; }
  void set_stretch(int polls) { stretch_polls_ = polls; }

  // What the chip does to the lines: true = released.
  bool sda_out() const { return !sda_low_; }
  bool scl_out() const { return !scl_hold_; }

  // Line changes, as the bus sees them.
  void scl_changed(bool level, bool sda, Nanos now);
  void sda_changed(bool level, bool scl, Nanos now);
  // The master lets SCL go; the chip may hold it.
  void master_releases_scl(Nanos now);
  // The master reads SCL: counts a poll of a held clock. Time lets a held clock go too.
  void scl_polled();
  void time_passes(Nanos now);

 protected:
  // A write transfer to the chip begins (after its address was acknowledged).
  virtual void write_begins() {}
  // A data byte of a write transfer; true to acknowledge it.
  virtual bool write_byte(std::uint8_t byte, Nanos now) = 0;
  // The next byte of a read transfer.
  virtual std::uint8_t read_byte(Nanos /*now*/) { return 0xFF; }

 private:
  enum class Mode : std::uint8_t { Idle, Address, Write, Read, Ignore };

  void drive_bit();

  std::uint8_t address_;
  bool readable_;
  int stretch_polls_ = 0;

  Mode mode_ = Mode::Idle;
  int rises_ = 0;            // clock pulses begun in the current byte; 9: the acknowledge
  std::uint8_t shift_ = 0;   // the byte being received
  std::uint8_t out_ = 0;     // the byte being sent
  bool reading_ = false;     // the address asked for a read
  bool master_acked_ = false;
  bool sda_low_ = false;
  bool scl_hold_ = false;
  int stretch_left_ = 0;
  Nanos stretch_until_ = 0;
};

// A chip with a row of byte registers written from a subaddress with auto-increment. Writes past
// the last register are acknowledged and lost.
class I2cRegisterChip : public I2cSlave {
 public:
  I2cRegisterChip(std::uint8_t address, bool readable, int registers, std::uint8_t value_mask)
      : I2cSlave(address, readable), regs_(static_cast<std::size_t>(registers)), mask_(value_mask) {}

  const std::vector<std::uint8_t>& registers() const { return regs_; }
  // How many data bytes have been stored since power-on.
  int writes() const { return writes_; }
  // Told just before a write changes a register's value (what the chip does is about to change).
  void on_change(std::function<void(Nanos)> callback) { on_change_ = std::move(callback); }

 protected:
  void write_begins() override { expect_subaddress_ = true; }
  bool write_byte(std::uint8_t byte, Nanos now) override;
  // A register was written; `old` is the value it held.
  virtual void stored(int /*reg*/, std::uint8_t /*old*/, Nanos /*now*/) {}

 private:
  std::function<void(Nanos)> on_change_;
  std::vector<std::uint8_t> regs_;
  std::uint8_t mask_;
  bool expect_subaddress_ = true;
  unsigned pointer_ = 0;
  int writes_ = 0;
};

class I2cBus {
 public:
  void attach(I2cSlave* chip) { chips_.push_back(chip); }
  // A fault that holds a line low until `until` (kNever: for ever).
  void hold_low(bool scl, Nanos until);

  // The master's outputs: true releases the line, false pulls it low.
  void set_master_sda(bool level, Nanos now);
  void set_master_scl(bool level, Nanos now);
  // The lines' levels as the master reads them.
  bool read_sda(Nanos now);
  bool read_scl(Nanos now);

 private:
  bool sda_level(Nanos now) const;
  bool scl_level(Nanos now) const;
  void propagate(Nanos now);

  std::vector<I2cSlave*> chips_;
  bool master_sda_ = true;
  bool master_scl_ = true;
  bool seen_sda_ = true;  // the levels the chips last saw
  bool seen_scl_ = true;
  bool hold_scl_ = false;
  Nanos hold_until_ = 0;  // no hold
};

}  // namespace korax::machine
