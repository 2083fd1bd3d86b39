#pragma once
// What a device model sees of the PC it is plugged into: the virtual clock, the port bus it
// attaches to, the schedule of its timed events, the word cells it may lend the bus and the
// machine's log. The devices (the interrupt controllers, the option-select bus, the adapter card,
// the I2C chips, the sources) include this header; the programs' interface (machine/pc.h) is the
// Pc built on this Board.
//
// Time: one virtual clock in integer nanoseconds, kept as the time left until the next event, so
// that the step every port access makes is one subtraction and one test (the Pc steps it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine_log.h"

namespace korax::machine {

using Nanos = std::int64_t;

inline constexpr Nanos kMicro = 1'000;
inline constexpr Nanos kMilli = 1'000'000;
inline constexpr Nanos kSecond = 1'000'000'000;
inline constexpr Nanos kNever = INT64_MAX;

// A device that owns a range of ports. Word accesses go to read16/write16; their defaults
// split a word into two byte accesses, low byte at the port, high byte at port + 1.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read8(std::uint16_t port) = 0;
  virtual void write8(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint16_t read16(std::uint16_t port);
  virtual void write16(std::uint16_t port, std::uint16_t value);
};

// A device with behaviour in time (the card's frame timing and interrupt). The machine calls
// service() once the clock has reached the time the device last asked for.
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  // Bring the device up to `now`; return the next time it wants to be called (or kNever).
  virtual Nanos service(Nanos now) = 0;
};

// A memory's data port that the bus serves itself, lent by the port's owner (lend_word_window):
// each word read or written goes to row[column], then the column moves on by `step` within
// `column_mask`. A word written keeps the bits of `word_mask`, and stands whole in `last`; a
// word read has `read_fill` set over the memory's bits (data lines nothing drives).
struct WordWindow {
  std::uint16_t* row = nullptr;
  unsigned column = 0;
  unsigned step = 0;
  unsigned column_mask = 0;
  std::uint16_t word_mask = 0xFFFF;
  std::uint16_t read_fill = 0;
  std::uint16_t last = 0;
};

// The board the devices are plugged into: its clock, its port bus and its log. The Pc is one.
class Board {
 public:
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  Nanos now() const { return next_event_ - until_event_; }

  // The device owns ports [first, last]. Devices are owned by the caller and must outlive the
  // board. Throws std::length_error when the bus has as many devices as it can hold.
  void attach_ports(PortDevice* device, std::uint16_t first, std::uint16_t last);
  void attach_timed(TimedDevice* device);
  // A timed device asks to be serviced no later than `when`.
  void schedule(Nanos when) {
    if (when < next_event_) set_next_event(when);
  }
  // The owner of `port` lends the bus a word cell: from now on a word written to the port is
  // stored there and the owner is not called, as a latch keeps a word and does nothing more.
  // Reads, bytes and words to other ports still reach the owner. The owner takes the cell back
  // (take_back_word_cell) before a word at the port would mean anything more, and before the
  // cell goes away. Returns false, lending nothing, when `owner` does not own the port (a
  // device sits in front of it and sees every word); throws std::length_error when the bus
  // holds as many cells as it can.
  bool lend_word_cell(const PortDevice* owner, std::uint16_t port, std::uint16_t* cell);
  void take_back_word_cell(std::uint16_t port);
  // The owner of `port` lends the bus the port's window (one port at a time): from now on words
  // read and written at the port are served from the window and the owner is not called; bytes
  // still reach it. The same terms as a cell's: the owner takes the window back
  // (take_back_word_window) before a word there would mean more, and before it goes away.
  // Returns false, lending nothing, when `owner` does not own the port or another port has the
  // window.
  bool lend_word_window(const PortDevice* owner, std::uint16_t port, WordWindow* window);
  void take_back_word_window(std::uint16_t port);
  // The owner of `port` lends the bus the word the port reads until virtual time `until` (one
  // port at a time), as a register that holds its word for a while: until then a word read at the
  // port is `*word` with no call into the owner. The owner takes it back
  // (take_back_read_word) as soon as a read would give anything else. Returns false, lending
  // nothing, when `owner` does not own the port or another port has it.
  bool lend_read_word(const PortDevice* owner, std::uint16_t port, const std::uint16_t* word, Nanos until);
  void take_back_read_word(std::uint16_t port);

  // What the program did that the machine's model does not know or does not model (the devices
  // note it here; machine_log.h).
  MachineLog& log() { return log_; }
  const MachineLog& log() const { return log_; }

 protected:
  Board() = default;
  ~Board() = default;

  void set_next_event(Nanos when) {
    until_event_ -= next_event_ - when;  // the clock itself stays where it is
    next_event_ = when;
  }

  // The clock: now() is next_event_ - until_event_.
  Nanos next_event_ = kNever;
  Nanos until_event_ = kNever;

  // Per port: the index into devices_ (0 = nobody).
  std::array<std::uint8_t, 65536> port_owner_{};
  std::array<PortDevice*, 16> devices_{};                 // devices_[0] is always nullptr
  // Per port: the index into cells_ of the word cell lent for it (0 = none); cells_[0] unused.
  std::array<std::uint8_t, 65536> word_cell_{};
  std::array<std::uint16_t*, 256> cells_{};
  // The port whose words the lent window serves (kNoWindow: none).
  static constexpr std::uint32_t kNoWindow = 0x10000;
  std::uint32_t window_port_ = kNoWindow;
  WordWindow* window_ = nullptr;
  // The port whose reads the lent word answers until read_until_ (kNoWindow: none).
  std::uint32_t read_port_ = kNoWindow;
  const std::uint16_t* read_word_ = nullptr;
  Nanos read_until_ = 0;
  std::vector<TimedDevice*> timed_;

  MachineLog log_;
};

}  // namespace korax::machine
