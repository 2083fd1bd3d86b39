#pragma once
// What the video tests' suites share: the card brought up as the bring-up leaves it (detection
// run, reset_vexil done), a log of the register words the program writes in order, and an
// operator who notes, at every key the program waits for, the screen, the video mode and the
// card's registers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "diag/adapter/regs.h"
#include "machine/card/card.h"
#include "machine/card/registers.h"
#include "machine/vga.h"
#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {

namespace cardreg = machine::cardreg;

// Sits on the card's register block in front of the card and passes every access on; notes the
// words written, in order. Runs of one value written to the data port are kept as one entry
// with their count, and data-port reads are only counted, so a fill costs one entry.
class RegisterLog : public machine::PortDevice {
 public:
  struct Write {
    std::uint16_t offset;
    std::uint16_t value;
    std::uint32_t count;  // > 1 only for the data port
    machine::Nanos at;    // the (first) write's time
  };

  RegisterLog(machine::Pc& pc, machine::Card& card) : pc_(pc), card_(card), base_(card.iobase()) {
    pc.attach_ports(this, base_,
                    static_cast<std::uint16_t>(base_ + machine::Card::kRegisterSpan - 1));
  }

  std::uint8_t read8(std::uint16_t port) override { return card_.read8(port); }
  void write8(std::uint16_t port, std::uint8_t value) override {
    note(static_cast<std::uint16_t>((port - base_) & ~1u), value);
    card_.write8(port, value);
  }
  std::uint16_t read16(std::uint16_t port) override {
    if (port - base_ == cardreg::fbdata) ++data_reads;
    return card_.read16(port);
  }
  void write16(std::uint16_t port, std::uint16_t value) override {
    note(static_cast<std::uint16_t>(port - base_), value);
    card_.write16(port, value);
    if (after_write) after_write(static_cast<std::uint16_t>(port - base_), value);
  }

  std::vector<Write> writes;
  std::uint64_t data_reads = 0;
  // Called after each word reaches the card (a test may look at the card there).
  std::function<void(std::uint16_t offset, std::uint16_t value)> after_write;

  // The writes to the registers other than the data port, as (offset, value).
  std::vector<std::pair<std::uint16_t, std::uint16_t>> settings() const {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    for (const Write& w : writes)
      if (w.offset != cardreg::fbdata) out.emplace_back(w.offset, w.value);
    return out;
  }
  // The values written to one register, in order.
  std::vector<std::uint16_t> values(std::uint16_t offset) const {
    std::vector<std::uint16_t> out;
    for (const Write& w : writes)
      if (w.offset == offset) out.push_back(w.value);
    return out;
  }
  // The data-port words written, one per write.
  std::vector<std::uint16_t> data() const {
    std::vector<std::uint16_t> out;
    for (const Write& w : writes)
      if (w.offset == cardreg::fbdata) out.insert(out.end(), w.count, w.value);
    return out;
  }
  // The time of the first write of `value` to `offset` at or after `from`; -1 if none.
  machine::Nanos time_of(std::uint16_t offset, std::uint16_t value, machine::Nanos from = 0) const {
    for (const Write& w : writes)
      if (w.offset == offset && w.value == value && w.at >= from) return w.at;
    return -1;
  }
  void clear() {
    writes.clear();
    data_reads = 0;
  }

 private:
  void note(std::uint16_t offset, std::uint16_t value) {
    if (offset == cardreg::fbdata && !writes.empty() && writes.back().offset == offset &&
        writes.back().value == value) {
      ++writes.back().count;
      return;
    }
    writes.push_back({offset, value, 1, pc_.now()});
  }

  machine::Pc& pc_;
  machine::Card& card_;
  std::uint16_t base_;
};

// What the operator sees and the card holds when the program waits for a key.
struct Look {
  Screen screen;
  std::uint8_t video_mode = 0;
  std::uint16_t scan_lines = 0;
  std::uint8_t border = 0;
  std::array<std::uint16_t, 0x3A> regs{};  // the card's registers by offset
  std::vector<machine::TextCell> cells;    // the library's text of a graphics mode
  std::vector<std::uint8_t> decoder;       // the 9051's registers
  std::vector<std::uint8_t> dac;           // the 8444's
  machine::Nanos at = 0;

  std::uint16_t reg(std::uint16_t offset) const { return regs[offset]; }
  // The library's text at row `row` of a graphics mode, `len` characters from column `col`
  // (0-based), as it stands; '\0' where nothing stands.
  std::string graphics_text(int row, int col, int len, int cols) const {
    std::string out;
    for (int i = 0; i < len; ++i)
      out.push_back(static_cast<char>(cells[static_cast<std::size_t>(row * cols + col + i)].ch));
    return out;
  }
};

// What stood on the monitor for a while between keys: the text screen, the mode, the border.
struct Sight {
  Screen screen;
  std::uint8_t video_mode = 0;
  std::uint8_t border = 0;
  std::uint16_t scan_lines = 0;
  std::vector<machine::TextCell> cells;  // the library's text of a graphics mode
  machine::Nanos at = 0;                 // when it was first seen

  // As Look::graphics_text.
  std::string graphics_text(int row, int col, int len, int cols) const {
    std::string out;
    for (int i = 0; i < len; ++i)
      out.push_back(static_cast<char>(cells[static_cast<std::size_t>(row * cols + col + i)].ch));
    return out;
  }
};

class WatchingOperator : public ScriptedOperator {
 public:
  machine::Card* card = nullptr;
  std::vector<Look> looks;
  std::vector<Sight> sights;  // each change the polls found

  // Called at every poll (a test may look at the monitor there).
  std::function<void(Pc&)> at_poll;

  void poll(Pc& pc) override {
    if (at_poll) at_poll(pc);
    ScriptedOperator::poll(pc);
    Sight now{seen.back(), pc.video_mode(), pc.border(), pc.scan_lines(), {}, pc.now()};
    if (pc.vga().graphics()) now.cells = pc.vga().text_cells();
    const auto same_cells = [](const std::vector<machine::TextCell>& a,
                               const std::vector<machine::TextCell>& b) {
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.ch == y.ch && x.colour == y.colour;
             });
    };
    if (sights.empty() || !(sights.back().screen == now.screen) ||
        sights.back().video_mode != now.video_mode || sights.back().border != now.border ||
        sights.back().scan_lines != now.scan_lines || !same_cells(sights.back().cells, now.cells))
      sights.push_back(std::move(now));
  }
  // The first sight for which `pred` holds.
  template <class Pred>
  const Sight* first_sight(Pred pred) const {
    for (const Sight& s : sights)
      if (pred(s)) return &s;
    return nullptr;
  }
  // Called at every look, before the key is handed over (a test may change the machine there).
  std::function<void(Pc&, std::size_t)> at_key;

  void key_needed(Pc& pc) override {
    Look look;
    look.screen = Screen::of(pc);
    look.video_mode = pc.video_mode();
    look.scan_lines = pc.scan_lines();
    look.border = pc.border();
    look.cells = pc.vga().text_cells();
    look.at = pc.now();
    if (card != nullptr) {
      for (std::uint16_t off = 0; off < look.regs.size(); off += 2) look.regs[off] = card->reg(off);
      look.decoder = card->decoder().registers();
      if (card->dac() != nullptr) look.dac = card->dac()->registers();
    }
    looks.push_back(std::move(look));
    if (at_key) at_key(pc, looks.size() - 1);
    ScriptedOperator::key_needed(pc);
  }
};

// The program on a card brought up as the bring-up leaves it before the first test (bring_up);
// from then on the register log runs.
struct VideoRig {
  explicit VideoRig(const machine::Scenario& scenario = {}, std::initializer_list<Key> typed = {},
                    const std::filesystem::path& disk = TestDisk::path())
      : machine(scenario, disk), program(machine.pc()) {
    op.card = machine.card();
    pc().set_frontend(&op);
    pc().set_time_limit(3600 * machine::kSecond);
    bring_up(program);
    log.emplace(pc(), card());
    op.keys.assign(typed.begin(), typed.end());
  }
  Pc& pc() { return machine.pc(); }
  machine::Card& card() { return *machine.card(); }
  std::uint16_t fb(int line, int column) { return card().fb_word(line, column); }

  // Runs a test routine until it returns, or until the keys are used up (nullopt).
  std::optional<std::int16_t> run(Korax::TestRoutine test) {
    try {
      return (program.*test)();
    } catch (const Halt&) {
      return std::nullopt;
    }
  }
  // The register writes of the run as (offset, value), for reading the order of things.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> settings() const { return log->settings(); }

  machine::Machine machine;
  WatchingOperator op;
  Korax program;
  std::optional<RegisterLog> log;
};

// The index of the first (offset, value) at or after `from` in a list of settings; npos if none.
inline std::size_t find_setting(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& s,
                                std::uint16_t offset, std::uint16_t value, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i].first == offset && s[i].second == value) return i;
  return std::string::npos;
}

// True when the settings hold these (offset, value) pairs in this order (others may lie between).
inline ::testing::AssertionResult InOrder(
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& s,
    std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> wanted) {
  std::size_t at = 0;
  for (const auto& [offset, value] : wanted) {
    const std::size_t i = find_setting(s, offset, value, at);
    if (i == std::string::npos)
      return ::testing::AssertionFailure()
             << "no write of 0x" << std::hex << value << " to offset 0x" << offset
             << " after the earlier ones";
    at = i + 1;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace korax::diag::testing
