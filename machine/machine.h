#pragma once
// The host's side of the machine: a scenario (which card, in which slot, with which faults, on
// which DOS) and the assembled PC with its devices. The programs never include this header.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/card/card_scenario.h"
#include "machine/pc.h"
#include "machine/pos_bus.h"
#include "machine/sources/line_input.h"
#include "machine/sources/video_inputs.h"
#include "machine/speakers.h"
#include "machine/vga.h"

namespace korax::machine {

// A scenario file that cannot be used; the message names the key at fault.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The diskette's faults: a file that opens but cannot be read, files that are not there.
struct DiskScenario {
  std::string read_error;           // DOS name; empty: none
  std::vector<std::string> absent;  // DOS names
};

struct Scenario {
  std::array<std::uint8_t, 2> dos_version{5, 0};
  std::uint32_t time_of_day = 9 * 360000;  // hundredths of a second since midnight
  std::uint32_t dos_free_kib = 384;        // conventional memory free for the program's far heap
  std::optional<CardScenario> card = CardScenario{};
  DiskScenario disk;
  std::vector<std::filesystem::path> files;  // the pictures and sounds it names, as found
};

// Parses a scenario from JSON text; files it names (a source's picture, a WAV file on a line
// input) are found from `base`. Unknown keys and bad values throw ScenarioError.
Scenario parse_scenario(const std::string& json_text, const std::filesystem::path& base = ".");
// Reads and parses a scenario file; every ScenarioError's message names the file once.
Scenario load_scenario(const std::filesystem::path& file);

class Card;

// The PC with its option-select bus and (if the scenario has one) the adapter card.
class Machine {
 public:
  Machine(const Scenario& scenario, std::filesystem::path disk);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Pc& pc() { return *pc_; }
  const Pc& pc() const { return *pc_; }
  const Scenario& scenario() const { return scenario_; }
  // The card, or nullptr when the scenario has none: for the boot host's dump and the tests,
  // which look inside it. The launcher and the operator see the machine through what follows.
  Card* card() { return card_.get(); }
  const Card* card() const { return card_.get(); }
  // The last value written to each of the card's ports (option-select and registers).
  std::map<std::uint16_t, std::uint16_t> card_port_writes() const;
  // The picture on the monitor now: the VGA's, with the card's video keyed in when the machine
  // has the card (which brings its frame buffer up to date for it).
  RgbImage monitor();
  // The same into `out`, whose buffer is used again when it has the size already.
  void monitor(RgbImage& out);
  // The speakers, on which the card's audio sounds (silent without a card).
  Speakers& speakers() { return speakers_; }

  // ---- The monitor's changes, for a front end that draws only when the picture changed ------
  // Whether the monitor shows any of the card's video now (its output is on; never without a
  // card), and a number that changes whenever the card's part of the picture may have changed (a
  // new frame while sampling, a write to the frame buffer or an output register, a cable; 0
  // without a card). Neither samples anything for the asking. The VGA's part has its own
  // version (Vga::version()).
  bool monitor_shows_video() const;
  std::uint64_t monitor_video_version();

  // ---- The bench: the cables at the card's three video inputs, and what they bring -----------
  // Whether there are connectors to plug into (the machine has a card).
  bool has_inputs() const { return card_ != nullptr; }
  // Takes the cable out of video input 0-2; plugs one in: the input's own cable of the scenario
  // when none is given. Nothing happens without a card. Throws std::invalid_argument for an S-VHS
  // source plugged into V3 (it needs V3 for its chrominance) or an input out of range.
  void unplug(int input);
  void plug(int input, std::optional<InputCable> cable = std::nullopt);
  // The video inputs as plugged now: each one's source and cable (nullptr without a card).
  const VideoInputs* video_inputs() const;
  // What line input 0-1 carries, as the scenario plugged it for the whole run (nullptr without
  // a card or for another input).
  const AudioInput* line_input(int input) const;

  // ---- The loop-back probe ------------------------------------------------------------------
  // A probe clipped on the card's audio loop-back (test 23): called with the virtual time and the
  // loop's slots each time a loop-back that ran ends (the card's AudioSection::set_loop_probe
  // says which); an empty probe takes it off. Nothing happens without a card.
  using LoopProbe = std::function<void(Nanos at, const std::vector<std::uint16_t>& slots)>;
  void set_loop_probe(LoopProbe probe);

 private:
  Scenario scenario_;
  std::unique_ptr<Pc> pc_;
  Speakers speakers_;
  std::unique_ptr<Card> card_;
  std::unique_ptr<PosBus> pos_bus_;
};

}  // namespace korax::machine
