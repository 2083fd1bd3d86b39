#pragma once
// The card's frame buffer as a unit of its own: 512 lines of 1024 12-bit words, an input-protect
// mark per pel, and the processor's way in, the line and column address counters (reg_pcyaddr,
// reg_pcxaddr) with the column auto-increment (reg_pcxainc). Sampling writes into it and the
// monitor reads from it (card_sampling.cpp, card_monitor.cpp); the card's registers drive the
// counters and the data port (card.cpp). card.h gives the rules: the counters' widths and wrap,
// the words' power-on contents, what the protect marks do.
//
// Its fault, a data bit that holds its level in a range of lines and columns, is the small class
// StuckDataBit below: every store asks it, whoever stores (the processor, sampling, the audio
// section).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/card/card_scenario.h"
#include "machine/device.h"

namespace korax::machine {

// The fault of a frame-buffer data bit that holds a level (CardFaults::StuckBit), in one place:
// the frame buffer passes each word it stores through it.
class StuckDataBit {
 public:
  explicit StuckDataBit(const std::optional<CardFaults::StuckBit>& fault);

  bool present() const { return fault_.has_value(); }
  // The word as the memory keeps it at `index` (line × 1024 + column).
  std::uint16_t stored(std::size_t index, std::uint16_t value) const {
    return fault_ ? held(index, value) : value;
  }

 private:
  [[gnu::noinline]] std::uint16_t held(std::size_t index, std::uint16_t value) const {
    return in_range(index) ? static_cast<std::uint16_t>((value & and_) | or_) : value;
  }
  bool in_range(std::size_t index) const {
    const int line = static_cast<int>(index >> 10), column = static_cast<int>(index & 1023);
    return line >= fault_->first_line && line <= fault_->last_line &&
           column >= fault_->first_column && column <= fault_->last_column;
  }

  std::optional<CardFaults::StuckBit> fault_;
  std::uint16_t and_ = 0x0FFF;
  std::uint16_t or_ = 0;
};

class FrameBuffer {
 public:
  static constexpr int kLines = 512;
  static constexpr int kColumns = 1024;
  static constexpr int kPictureLines = 480;  // the lines sampling may write
  static constexpr unsigned kLineMask = kLines - 1;      // the line counter: 9 bits
  static constexpr unsigned kColumnMask = kColumns - 1;  // the column counter: 10 bits
  static constexpr std::uint16_t kWordMask = 0x0FFF;     // 12 data lines

  // The memory holds what it powered up with: fixed pseudo-random words, through the stuck bit.
  explicit FrameBuffer(const std::optional<CardFaults::StuckBit>& stuck_bit);
  FrameBuffer(const FrameBuffer&) = delete;  // it points into its own words
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // ---- The words and the marks ------------------------------------------------------------------
  static std::size_t index(int line, int column) {
    return (static_cast<std::size_t>(line & static_cast<int>(kLineMask)) << 10) |
           static_cast<std::size_t>(column & static_cast<int>(kColumnMask));
  }
  std::uint16_t word(std::size_t index) const { return words_[index]; }
  std::uint16_t word(int line, int column) const { return words_[index(line, column)]; }
  // The 1024 words of a line, for the display, which reads a line at a time.
  const std::uint16_t* line_words(int line) const { return &words_[index(line, 0)]; }
  // Stores the low 12 bits of `value`, as the stuck bit lets them be.
  void store(std::size_t index, std::uint16_t value) {
    words_[index] = static_cast<std::uint16_t>(stuck_.stored(index, value) & kWordMask);
  }
  bool marked(std::size_t index) const { return marks_[index] != 0; }
  bool marked(int line, int column) const { return marked(index(line, column)); }
  void set_mark(std::size_t index, bool mark) { marks_[index] = mark ? 1 : 0; }

  // ---- The processor's address counters --------------------------------------------------------
  unsigned line() const { return line_; }
  unsigned column() const { return port_.column; }
  void set_line(unsigned line) {
    line_ = line & kLineMask;
    port_.row = &words_[static_cast<std::size_t>(line_) << 10];
  }
  void set_column(unsigned column) { port_.column = column & kColumnMask; }
  // reg_pcxainc bit 0: each data-port access moves to the next column.
  void set_auto_increment(bool on) { port_.step = on ? 1 : 0; }
  // The counters as a newly started logic has them: line and column 0, no auto-increment.
  void reset_counters() {
    set_line(0);
    port_.column = port_.step = 0;
  }
  // Where the next data-port access goes.
  std::size_t address() const { return (static_cast<std::size_t>(line_) << 10) | port_.column; }

  // ---- The data port -------------------------------------------------------------------------
  // A read: the word at the address, then the column moves on (with auto-increment; past column
  // 1023 to 0 of the same line).
  std::uint16_t read_next() {
    const std::uint16_t v = port_.row[port_.column];
    next_column();
    return v;
  }
  // A write that leaves the protect marks alone, then the column moves on.
  void write_next(std::uint16_t value) {
    store(address(), value);
    next_column();
  }
  // The same for a buffer without a stuck bit (the card's plain data path, which a stuck bit
  // keeps the data port off): nothing to ask.
  void write_next_plain(std::uint16_t value) {
    port_.row[port_.column] = static_cast<std::uint16_t>(value & kWordMask);
    next_column();
  }
  // The data port's counters and the line's words, to lend the bus while the port's plain case
  // holds (no stuck bit, nothing else to see the words: the owner says when). The window's
  // `last` is the word last written through it.
  WordWindow& data_port() { return port_; }
  const WordWindow& data_port() const { return port_; }

  // A write that sets the address's protect mark to `mark` as it stores (reg_ilcr bit 2).
  void write_next_marking(std::uint16_t value, bool mark) {
    set_mark(address(), mark);
    write_next(value);
  }

 private:
  void next_column() { port_.column = (port_.column + port_.step) & kColumnMask; }

  std::vector<std::uint16_t> words_;
  std::vector<std::uint8_t> marks_;
  unsigned line_ = 0;
  // The data port: its accesses go to port_.row[port_.column], the line's words, and the column
  // steps by port_.step (1 with the column auto-increment on).
  WordWindow port_;
  StuckDataBit stuck_;
};

}  // namespace korax::machine
