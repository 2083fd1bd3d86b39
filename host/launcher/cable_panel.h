#pragma once
// The cable panel (F11) of the window and the terminal: the card's three video inputs, which the
// person unplugs and plugs as at the bench (test 5 asks for V3 to be free, test 8's parrot wants
// a source), by keys the PC never sees. Each front end draws its lines in its own way.

#include <string>
#include <vector>

#include "machine/pc.h"

namespace korax::machine {
class Machine;
}

namespace korax::host {

class KeyRecorder;
struct CableAction;

// Does to the machine's video cables what `action` says: unplugs an input, or plugs it back with
// its own cable or a new source (nothing without a card). Throws std::invalid_argument for a
// cable that cannot go there (machine::Machine::plug).
void change_cable(machine::Machine& machine, const CableAction& action);

class CablePanel {
 public:
  // The panel's width in characters, every line padded or cut to it.
  static constexpr int kWidth = 48;

  bool open() const { return open_; }
  // F11: opens the panel, or closes it.
  void toggle() {
    open_ = !open_;
    message_.clear();
  }
  // A key while the panel is open: Esc closes it, 1-3 or the arrows choose an input, U unplugs
  // it, P plugs its own cable back, N, S, A, X plug a source into it. A cable that cannot go
  // there (an S-VHS source on V3) leaves the reason on the panel. What is done to the cables is
  // also told to `recorder`, when there is one.
  void key(machine::Key key, machine::Machine& machine, KeyRecorder* recorder);
  // What the panel shows now, line by line, each kWidth + 2 characters (a margin all round).
  std::vector<std::string> lines(const machine::Machine& machine) const;

 private:
  bool open_ = false;
  int input_ = 0;        // V1 to V3: 0 to 2
  std::string message_;  // what the last action said
};

}  // namespace korax::host
