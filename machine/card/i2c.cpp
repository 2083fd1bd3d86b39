#include "machine/card/i2c.h"

namespace korax::machine {

// ---- The slave ------------------------------------------------------------------------------

void I2cSlave::sda_changed(bool level, bool scl, Nanos now) {
  (void)now;
  if (!scl) return;  // data changes while the clock is low
  sda_low_ = false;
  rises_ = 0;
  shift_ = 0;
  mode_ = level ? Mode::Idle : Mode::Address;  // stop : start (or repeated start)
}

void I2cSlave::scl_changed(bool level, bool sda, Nanos now) {
  if (mode_ == Mode::Idle || mode_ == Mode::Ignore) return;
  if (level) {  // rising edge: the receiver samples
    ++rises_;
    if (rises_ <= 8) {
      if (mode_ != Mode::Read) shift_ = static_cast<std::uint8_t>((shift_ << 1) | (sda ? 1 : 0));
    } else if (mode_ == Mode::Read) {
      master_acked_ = !sda;
    }
    return;
  }

  // Falling edge: the clock that rose last has ended (none yet: the start's own falling edge).
  if (rises_ == 0) return;
  if (rises_ < 8) {
    if (mode_ == Mode::Read) drive_bit();
    return;
  }
  if (rises_ == 8) {  // the eighth bit is in: the acknowledge clock follows
    switch (mode_) {
      case Mode::Address:
        if ((shift_ & 0xFE) == address_ && ((shift_ & 1) == 0 || readable_)) {
          reading_ = (shift_ & 1) != 0;
          sda_low_ = true;
        } else {
          mode_ = Mode::Ignore;
        }
        break;
      case Mode::Write:
        sda_low_ = write_byte(shift_, now);
        break;
      case Mode::Read:
        sda_low_ = false;  // the master acknowledges, or not
        break;
      default:
        break;
    }
    return;
  }

  // The acknowledge clock has ended.
  rises_ = 0;
  shift_ = 0;
  sda_low_ = false;
  switch (mode_) {
    case Mode::Address:
      if (reading_) {
        mode_ = Mode::Read;
        out_ = read_byte(now);
        drive_bit();
      } else {
        mode_ = Mode::Write;
        write_begins();
      }
      break;
    case Mode::Read:
      if (master_acked_) {
        out_ = read_byte(now);
        drive_bit();
      } else {
        mode_ = Mode::Ignore;
      }
      break;
    default:
      break;
  }
}

// The bit of the byte being sent that the next clock carries, most significant first.
void I2cSlave::drive_bit() { sda_low_ = ((out_ >> (7 - rises_)) & 1) == 0; }

void I2cSlave::master_releases_scl(Nanos now) {
  if (stretch_polls_ <= 0 || rises_ != 0) return;
  if (mode_ != Mode::Write && mode_ != Mode::Read) return;
  scl_hold_ = true;
  stretch_left_ = stretch_polls_;
  stretch_until_ = now + kStretchLimit;
}

void I2cSlave::scl_polled() {
  if (!scl_hold_) return;
  if (stretch_left_ == 0) {
    scl_hold_ = false;
  } else {
    --stretch_left_;
  }
}

void I2cSlave::time_passes(Nanos now) {
  if (scl_hold_ && now >= stretch_until_) scl_hold_ = false;
}

// ---- A chip of byte registers -----------------------------------------------------------------

bool I2cRegisterChip::write_byte(std::uint8_t byte, Nanos now) {
  if (expect_subaddress_) {
    expect_subaddress_ = false;
    pointer_ = byte;
    return true;
  }
  if (pointer_ < regs_.size()) {
    const auto value = static_cast<std::uint8_t>(byte & mask_);
    if (value != regs_[pointer_] && on_change_) on_change_(now);
    const std::uint8_t old = regs_[pointer_];
    regs_[pointer_] = value;
    ++writes_;
    stored(static_cast<int>(pointer_), old, now);
  }
  ++pointer_;
  return true;
}

// ---- The bus ----------------------------------------------------------------------------------

void I2cBus::hold_low(bool scl, Nanos until) {
  hold_scl_ = scl;
  hold_until_ = until;
  seen_sda_ = sda_level(0);
  seen_scl_ = scl_level(0);
}

bool I2cBus::sda_level(Nanos now) const {
  if (!master_sda_) return false;
  if (!hold_scl_ && now < hold_until_) return false;
  for (const I2cSlave* c : chips_) {
    if (!c->sda_out()) return false;
  }
  return true;
}

bool I2cBus::scl_level(Nanos now) const {
  if (!master_scl_) return false;
  if (hold_scl_ && now < hold_until_) return false;
  for (const I2cSlave* c : chips_) {
    if (!c->scl_out()) return false;
  }
  return true;
}

// Hands every change of the lines to the chips until they settle; a chip's answer (an
// acknowledge, a data bit) can change a line again.
void I2cBus::propagate(Nanos now) {
  for (I2cSlave* c : chips_) c->time_passes(now);
  for (int round = 0; round < 8; ++round) {
    const bool scl = scl_level(now);
    if (scl != seen_scl_) {
      seen_scl_ = scl;
      for (I2cSlave* c : chips_) c->scl_changed(scl, seen_sda_, now);
      continue;
    }
    const bool sda = sda_level(now);
    if (sda != seen_sda_) {
      seen_sda_ = sda;
      for (I2cSlave* c : chips_) c->sda_changed(sda, seen_scl_, now);
      continue;
    }
    return;
  }
}

void I2cBus::set_master_sda(bool level, Nanos now) {
  master_sda_ = level;
  propagate(now);
}

void I2cBus::set_master_scl(bool level, Nanos now) {
  if (level && !master_scl_) {
    for (I2cSlave* c : chips_) c->master_releases_scl(now);
  }
  master_scl_ = level;
  propagate(now);
}

bool I2cBus::read_sda(Nanos now) {
  propagate(now);
  return seen_sda_;
}

bool I2cBus::read_scl(Nanos now) {
  propagate(now);
  for (I2cSlave* c : chips_) c->scl_polled();
  propagate(now);
  return seen_scl_;
}

}  // namespace korax::machine
