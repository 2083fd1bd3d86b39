/*
 * Assembles the PC from a scenario and forwards the host's requests to its card. The constructor
 * sets DOS, clock and disk first, then builds the card, if there is one, on the finished PC, and
 * lastly the option-select bus. Without a card, queries give an empty, false, zero or null result
 * and changes do nothing.
 */
#include "machine/machine.h"

#include "machine/card/card.h"

namespace korax::machine {

Machine::Machine(const Scenario& scenario, std::filesystem::path disk)
    : scenario_(scenario), pc_(std::make_unique<Pc>()) {
  pc_->set_dos_version(scenario.dos_version[0], scenario.dos_version[1]);
  pc_->set_start_time(scenario.time_of_day);
  pc_->set_dos_free_memory(scenario.dos_free_kib * 1024);
  pc_->set_current_directory(std::move(disk));
  if (!scenario.disk.read_error.empty()) pc_->set_unreadable_file(scenario.disk.read_error);
  for (const std::string& name : scenario.disk.absent) pc_->set_absent_file(name);
  if (scenario.card) {
    card_ = std::make_unique<Card>(*scenario.card, *pc_);
    card_->attach();
    // The raw pointer stays valid because pc_ is declared before card_ and so is destroyed after
    // it; the level is read once, here.
    card_->on_irq([pc = pc_.get(), level = card_->irq_level()](bool state) {
      pc->set_irq(level, state);
    });
    card_->audio().connect(&speakers_);
    speakers_.set_source(&card_->audio());
  }
  // The bus exists even without a card: it then gets a null card and slot -1.
  pos_bus_ = std::make_unique<PosBus>(card_.get(), scenario.card ? scenario.card->slot : -1);
  pc_->attach_ports(pos_bus_.get(), PosBus::kSetupPort, PosBus::kSetupPort);
  // The range includes its last port, so this is eight ports.
  pc_->attach_ports(pos_bus_.get(), PosBus::kPosBase, PosBus::kPosBase + 7);
}

// Defined here because unique_ptr needs the complete Card to delete it, and the header only
// declares it.
Machine::~Machine() = default;

std::map<std::uint16_t, std::uint16_t> Machine::card_port_writes() const {
  return card_ ? card_->port_writes(PosBus::kPosBase) : std::map<std::uint16_t, std::uint16_t>{};
}

bool Machine::monitor_shows_video() const { return card_ != nullptr && card_->video_shown(); }

std::uint64_t Machine::monitor_video_version() { return card_ ? card_->picture_version() : 0; }

void Machine::unplug(int input) {
  if (card_) card_->inputs().unplug(input);
}

void Machine::plug(int input, std::optional<InputCable> cable) {
  if (card_) card_->inputs().plug(input, std::move(cable));
}

const VideoInputs* Machine::video_inputs() const { return card_ ? &card_->inputs() : nullptr; }

const AudioInput* Machine::line_input(int input) const {
  if (!scenario_.card || input < 0 || input > 1) return nullptr;
  // Points into the machine's own scenario copy, so it is valid only while the machine lives.
  return &scenario_.card->audio_inputs[static_cast<std::size_t>(input)];
}

void Machine::set_loop_probe(LoopProbe probe) {
  if (card_) card_->audio().set_loop_probe(std::move(probe));
}

}  // namespace korax::machine

namespace korax::machine {

RgbImage Machine::monitor() {
  RgbImage out;
  monitor(out);
  return out;
}

void Machine::monitor(RgbImage& out) {
  const VgaPicture& vga = pc_->vga().picture();
  if (card_) {
    card_->compose(vga, out);
  } else {
    out = plain_monitor(vga);
  }
}

}  // namespace korax::machine
