#include "host/launcher/cable_panel.h"

#include <cstdio>
#include <stdexcept>

#include "host/launcher/key_record.h"
#include "host/launcher/key_script.h"
#include "machine/machine.h"

namespace korax::host {

namespace scan = machine::scan;

void change_cable(machine::Machine& machine, const CableAction& action) {
  if (!action.plug) {
    machine.unplug(action.input);
  } else if (action.source) {
    machine.plug(action.input, machine::InputCable{*action.source});
  } else {
    machine.plug(action.input);
  }
}

void CablePanel::key(machine::Key key, machine::Machine& machine, KeyRecorder* recorder) {
  const char c = static_cast<char>(key.ascii);
  if (key.ascii == 27) {
    open_ = false;
  } else if (c >= '1' && c <= '3') {
    input_ = c - '1';
  } else if (key.scan == scan::Up || key.scan == scan::Down) {
    input_ = (input_ + (key.scan == scan::Up ? 2 : 1)) % 3;
  } else if (machine.has_inputs()) {
    CableAction action{input_, true, std::nullopt};
    switch (c) {
      case 'u': case 'U': action.plug = false; break;
      case 'p': case 'P': break;
      case 'n': case 'N': action.source = machine::VideoSource::Ntsc; break;
      case 's': case 'S': action.source = machine::VideoSource::Svhs; break;
      case 'a': case 'A': action.source = machine::VideoSource::Pal; break;
      case 'x': case 'X': action.source = machine::VideoSource::Unlockable; break;
      default: return;
    }
    try {
      change_cable(machine, action);
      if (recorder) recorder->cable(action);
      message_.clear();
    } catch (const std::invalid_argument& e) {
      message_ = e.what();
    }
  }
}

std::vector<std::string> CablePanel::lines(const machine::Machine& machine) const {
  std::vector<std::string> lines;
  lines.push_back(" Video inputs                  F11 or Esc closes");
  if (const machine::VideoInputs* inputs = machine.video_inputs(); inputs == nullptr) {
    lines.push_back("   This machine has no card.");
  } else {
    for (int i = 0; i < 3; ++i) {
      const machine::VideoInputs& in = *inputs;
      const char* what = "no source";
      switch (in.cable(i).source) {
        case machine::VideoSource::Ntsc: what = "NTSC"; break;
        case machine::VideoSource::Svhs: what = "S-VHS"; break;
        case machine::VideoSource::Pal: what = "PAL"; break;
        case machine::VideoSource::Unlockable: what = "a signal of no standard"; break;
        case machine::VideoSource::SvhsChroma: what = "S-VHS chrominance"; break;
        case machine::VideoSource::None: break;
      }
      char row[64];
      // An input with no source has no cable to speak of: neither plugged nor unplugged.
      const bool source = in.cable(i).source != machine::VideoSource::None;
      std::snprintf(row, sizeof row, " %c V%d  %-24s %s", i == input_ ? '>' : ' ', i + 1, what,
                    !source ? "" : in.plugged(i) ? "plugged" : "unplugged");
      lines.push_back(row);
    }
  }
  lines.push_back("");
  lines.push_back(" 1-3 choose   U unplug   P plug back as it was");
  lines.push_back(" plug in: N NTSC  S S-VHS  A PAL  X no standard");
  lines.push_back(message_.empty() ? "" : " " + message_.substr(0, kWidth - 2));
  // A margin all round, so that no text touches the panel's edges.
  for (std::string& line : lines) {
    line.resize(kWidth, ' ');
    line = " " + line + " ";
  }
  lines.insert(lines.begin(), std::string(kWidth + 2, ' '));
  lines.push_back(std::string(kWidth + 2, ' '));
  return lines;
}

}  // namespace korax::host
