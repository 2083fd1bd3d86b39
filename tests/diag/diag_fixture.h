#pragma once
// What the diagnostics' tests share: an operator who types from a list and ends the run when
// the list is used up, a copy of the screen each time the program waited for a key, and a
// program on a fresh machine.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "diag/korax.h"
#include "machine/machine.h"

namespace korax::diag::testing {

using machine::Halt;
using machine::Key;
using machine::Pc;

inline Key key(char c) { return Key{static_cast<std::uint8_t>(c), 0}; }
inline Key byte_key(std::uint8_t c) { return Key{c, 0}; }
inline Key ctrl(char letter) { return Key{static_cast<std::uint8_t>(letter - 'A' + 1), 0}; }
inline Key extended(std::uint8_t scan) { return Key{0, scan}; }
inline const Key kEnter{0x0D, 0x1C};
inline const Key kEsc{0x1B, 0x01};

// The text screen as bytes (code page 437), rows 0 to 24.
struct Screen {
  std::array<std::uint8_t, 80 * 25> chars{};
  std::array<std::uint8_t, 80 * 25> attrs{};

  static Screen of(const Pc& pc) {
    Screen s;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        s.chars[r * 80 + c] = pc.char_at(r, c);
        s.attrs[r * 80 + c] = pc.attr_at(r, c);
      }
    return s;
  }
  // `len` characters of row `row` from column `col`.
  std::string text(int row, int col, int len) const {
    std::string out;
    for (int i = 0; i < len; ++i) out.push_back(static_cast<char>(chars[row * 80 + col + i]));
    return out;
  }
  std::string row(int r) const { return text(r, 0, 80); }
  std::uint8_t attr(int row, int col) const { return attrs[row * 80 + col]; }
  bool blank_row(int r) const { return row(r) == std::string(80, ' '); }
};

// Hands over the listed keys one at a time, when the program asks for one, and keeps the screen
// as it stood at every request. With the list used up, the operator switches the PC off.
class ScriptedOperator : public machine::Frontend {
 public:
  std::deque<Key> keys;
  std::vector<Screen> waits;

  void key_needed(Pc& pc) override {
    waits.push_back(Screen::of(pc));
    if (keys.empty()) throw Halt{Halt::Reason::KeysExhausted};
    pc.type_key(keys.front(), true);
    keys.pop_front();
  }
  void poll(Pc&) override {}
};

// A program on a fresh machine of the given scenario, with a bound on virtual time so that a
// wait that never ends stops the test instead of hanging it.
struct Rig {
  explicit Rig(const machine::Scenario& scenario = {}, std::initializer_list<Key> typed = {})
      : machine(scenario, std::filesystem::temp_directory_path()), program(machine.pc()) {
    op.keys.assign(typed.begin(), typed.end());
    pc().set_frontend(&op);
    pc().set_time_limit(3600 * machine::kSecond);
  }
  Pc& pc() { return machine.pc(); }

  // Runs the program's main until it returns (its exit status) or the machine halts it.
  std::optional<int> run_main() {
    try {
      return program.main();
    } catch (const Halt& h) {
      halt = h.reason;
      return std::nullopt;
    }
  }

  machine::Machine machine;
  ScriptedOperator op;
  Korax program;
  std::optional<Halt::Reason> halt;
};

inline machine::Scenario no_card() {
  machine::Scenario s;
  s.card.reset();
  return s;
}

}  // namespace korax::diag::testing
