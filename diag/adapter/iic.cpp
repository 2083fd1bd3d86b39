// The software I2C bus master on the card's two line registers. Writing 1 to reg_sda or reg_scl
// releases the line (it rises unless a chip holds it low), 0 pulls it low; a read gives the line's
// real level in bit 0. Bit timing is counted loops only: every line change is followed by the
// settling delay, and a chip holding the clock is waited for a fixed number of polls.
//
// Layers: out_delay and the line helpers (line_high, raise_scl) touch the bus; iicstart, iicstop, iicack, send_byte and
// read_byte make its conditions and bytes; iicsend and iicread are the transfers. The comments
// give the lines' levels (SDA/SCL) after each step.

#include <array>
#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

namespace {

// The settling delay after a line change, in passes of the delay loop, and the poll limit while
// waiting for a chip. Decided: kept as counts; at 0.5 us a pass a line settles for about 50 us.
constexpr std::int32_t iic_delay = 100;
// The bits of a byte in the order they go on the wire: most significant first.
constexpr std::array<std::uint8_t, 8> bmask{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// A line's level as read back: true while it is released and no chip holds it low.
bool line_high(Korax& k, RegWord line) { return (k.inpw(line) & 1) != 0; }

// SCL released, then polled while a chip holds it low (clock stretching), at most iic_delay
// polls, counted in `polls`. True when SCL reads high after the wait.
bool raise_scl(Korax& k, std::uint16_t& polls) {
  k.out_delay(k.reg_scl, 1);
  polls = 0;
  while (!line_high(k, k.reg_scl) && polls < iic_delay) ++polls;
  return line_high(k, k.reg_scl);
}

}  // namespace

void Korax::iicdelay(std::int32_t time) {
  // Count down until the count goes negative: time + 1 passes.
  if (time >= 0) busy_loop(static_cast<std::uint32_t>(time) + 1);
}

void Korax::out_delay(RegWord port, std::uint8_t databyte) {
  outpw(port, static_cast<std::uint16_t>(static_cast<std::int8_t>(databyte)));
  iicdelay(iic_delay);
}

void Korax::iicstart() {
  // Both lines are released by the busy check before every transfer.
  out_delay(reg_scl, 1);  // SDA 1, SCL 1
  out_delay(reg_sda, 0);  // SDA falls while SCL is high: start
  out_delay(reg_scl, 0);  // SDA 0, SCL 0
}

void Korax::iicstop() {
  out_delay(reg_sda, 0);  // SDA 0
  out_delay(reg_scl, 1);  // SCL 1
  out_delay(reg_sda, 1);  // SDA rises while SCL is high: stop; both released
}

void Korax::iicack(std::int16_t pos_ack) {
  if (pos_ack != 0) {
    out_delay(reg_sda, 0);  // SDA 0: acknowledge
    out_delay(reg_scl, 1);  // the chip samples it
    out_delay(reg_scl, 0);
    out_delay(reg_sda, 1);  // SDA released, SCL 0
  } else {
    out_delay(reg_sda, 1);  // SDA 1: no acknowledge
    out_delay(reg_scl, 1);
    out_delay(reg_scl, 0);  // SDA 1, SCL 0
  }
}

std::int16_t Korax::iicbus_busy() {
  outpw(reg_sda, 1);
  outpw(reg_scl, 1);
  pause(20);
  // A line still low after 0.2 s gets one more second.
  if (!line_high(*this, reg_sda)) {
    pause(100);
    return line_high(*this, reg_sda) ? 0 : 1;
  }
  if (line_high(*this, reg_scl)) return 0;
  pause(100);
  return line_high(*this, reg_scl) ? 0 : 1;
}

std::int16_t Korax::send_byte(std::uint8_t data) {
  for (std::uint8_t bit : bmask) {
    out_delay(reg_sda, (data & bit) != 0 ? 1 : 0);  // SDA the bit, SCL 0
    std::uint16_t c = 0;
    // SCL released: the chip samples the bit; a chip may hold the clock.
    if (!raise_scl(*this, c)) return 3;  // held too long: no stop, SCL left released
    out_delay(reg_scl, 0);               // SCL 0
  }

  // The acknowledge bit: the chip pulls SDA low while SCL is high.
  out_delay(reg_sda, 1);  // SDA released
  std::uint16_t c = 0;
  if (!raise_scl(*this, c)) c = 0;  // SCL released; a clock still held is not a failure here
  // The acknowledge wait continues the clock wait's count.
  while (line_high(*this, reg_sda) && c < iic_delay) ++c;
  if (line_high(*this, reg_sda)) {
    out_delay(reg_scl, 0);  // SDA 1, SCL 0
    iicstop();              // both released
    return 2;
  }
  out_delay(reg_scl, 0);  // SCL 0; the chip lets SDA go
  return 0;
}

std::int16_t Korax::read_byte(std::uint8_t* data, std::int16_t _ack) {
  *data = 0;
  out_delay(reg_sda, 1);  // SDA released for the chip to drive
  for (std::uint8_t bit : bmask) {
    std::uint16_t c = 0;
    if (!raise_scl(*this, c)) return 3;  // SCL released: the chip's bit is on SDA; held too long
    if (line_high(*this, reg_sda)) *data = static_cast<std::uint8_t>(*data + bit);
    out_delay(reg_scl, 0);  // SCL 0: the chip puts the next bit on SDA
  }
  iicack(_ack);
  return 0;
}

std::int16_t Korax::iicsend(std::uint8_t* data) {
  if (iicbus_busy() != 0) return 1;  // nothing driven
  iicstart();
  // The address and the first byte go whatever the count says.
  std::int16_t result = send_byte(data[1]);
  if (result != 0) return result;
  result = send_byte(data[2]);
  if (result != 0) return result;
  for (std::uint16_t i = 3; i <= data[0] && result == 0; ++i) result = send_byte(data[i]);
  iicstop();
  return result;
}

std::int16_t Korax::iicread(std::uint8_t* data) {
  if (iicbus_busy() != 0) return 1;
  iicstart();
  const std::int16_t result = send_byte(static_cast<std::uint8_t>(data[1] | 1));  // read bit
  if (result != 0) return result;
  const std::int16_t got = read_byte(&data[2], 0);  // one byte, answered with no acknowledge
  iicstop();
  return got;
}

}  // namespace korax::diag
