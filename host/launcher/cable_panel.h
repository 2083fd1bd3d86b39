#pragma once
// The bench panel (F11) of the window and the terminal: the card's three video inputs, which the
// person unplugs and plugs as at the bench (test 5 asks for V3 to be free, test 8's parrot wants
// a source), by keys the PC never sees; and, on its second page (Tab), the set-ups (the shipped
// scenarios and the fault catalogue's), one of which the PC can be restarted on. Each front end
// draws its lines in its own way.

#include <filesystem>
#include <string>
#include <utility>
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

// A bench the PC can be restarted on: a scenario file, with one line that says what it is.
struct BenchSetUp {
  std::string name;  // as the panel lists it ("no-card", "catalogue/v200-...")
  std::filesystem::path file;
  std::string description;
};

// One line on what a scenario's JSON sets up, from what it changes from the healthy card: the
// card or its absence, its inputs, its faults, the diskette, DOS, and what a run must show.
std::string describe_setup(const std::string& json_text);
// The set-ups in `folders` (a prefix for the names, and a folder): each folder's *.json files,
// by name; a folder that is missing gives none.
std::vector<BenchSetUp> find_setups(
    const std::vector<std::pair<std::string, std::filesystem::path>>& folders);

class CablePanel {
 public:
  // The panel's width in characters, every line padded or cut to it: the cables' page, and the
  // set-ups' page (as wide as an 80-column screen allows).
  static constexpr int kWidth = 48;
  static constexpr int kSetUpsWidth = 76;
  // How many set-ups the page lists at once.
  static constexpr int kSetUpRows = 12;

  void set_setups(std::vector<BenchSetUp> setups) { setups_ = std::move(setups); }
  const std::vector<BenchSetUp>& setups() const { return setups_; }

  bool open() const { return open_; }
  // F11: opens the panel (at its cables), or closes it.
  void toggle() {
    open_ = !open_;
    setups_page_ = false;
    message_.clear();
  }
  // A key while the panel is open: Esc closes it, Tab turns to the other page. On the cables'
  // page 1-3 or the arrows choose an input, U unplugs it, P plugs its own cable back, N, S, A, X
  // plug a source into it; a cable that cannot go there (an S-VHS source on V3) leaves the
  // reason on the panel, and what is done to the cables is also told to `recorder`, when there
  // is one. On the set-ups' page the arrows, PgUp, PgDn, Home and End choose one, and Enter
  // returns it (the panel closes): the PC is to be restarted on it. Else null.
  const BenchSetUp* key(machine::Key key, machine::Machine& machine, KeyRecorder* recorder);
  // Says why a chosen set-up could not be used, on the set-ups' page, opened again.
  void refuse(const std::string& why);
  // What the panel shows now, line by line, all of one width (kWidth + 2 characters, or
  // kSetUpsWidth + 2 for the set-ups; a margin all round).
  std::vector<std::string> lines(const machine::Machine& machine) const;

 private:
  std::vector<std::string> setup_lines() const;
  std::vector<std::string> cable_lines(const machine::Machine& machine) const;

  bool open_ = false;
  bool setups_page_ = false;
  int input_ = 0;        // V1 to V3: 0 to 2
  std::string message_;  // what the last action said
  std::vector<BenchSetUp> setups_;
  int chosen_ = 0;  // the set-up the arrow points at
};

}  // namespace korax::host
