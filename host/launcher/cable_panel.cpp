/*
 * Turns key presses into changes to the machine's video cables or into the choice of a scenario to
 * restart on, and lays out the text that shows both. The set-up list is built first, by reading
 * each folder's JSON files and boiling each down to one line; the panel then works on its own copy
 * of that list. The key handler and the drawing methods meet only in the panel's fields: which
 * page is up, the chosen input, the chosen set-up and the last message. Drawing changes none of
 * them, so the lines can be asked for at any time.
 */
#include "host/launcher/cable_panel.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/launcher/key_record.h"
#include "host/launcher/key_script.h"
#include "machine/host_file.h"
#include "machine/machine.h"

namespace korax::host {

namespace scan = machine::scan;

// An action without a source is the P key's case: the input gets back the cable it had. The
// exception from a refused cable is left to the caller.
void change_cable(machine::Machine& machine, const CableAction& action) {
  if (!action.plug) {
    machine.unplug(action.input);
  } else if (action.source) {
    machine.plug(action.input, machine::InputCable{*action.source});
  } else {
    machine.plug(action.input);
  }
}

namespace {

// A JSON value in few characters: "ntsc", 5.0, ["v200"], {"standard": "pal", …}.
std::string brief(const nlohmann::json& value) {
  // The order of the tests matters: an object with a "standard" must be caught before the general
  // object case, which would spell out its whole contents. So {"standard": "pal", "picture": …}
  // gives "pal picture", while ["v200", 5.0] recurses to "v200 5.0". An empty array gives an empty
  // string.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.contains("standard") && value["standard"].is_string())
    return value["standard"].get<std::string>() + (value.contains("picture") ? " picture"
                                                   : value.contains("video") ? " tape" : "");
  if (value.is_array()) {
    std::string out;
    for (const nlohmann::json& v : value) out += (out.empty() ? "" : " ") + brief(v);
    return out;
  }
  if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
  if (value.is_object()) {
    std::string out;
    for (const auto& [key, v] : value.items()) out += (out.empty() ? "" : " ") + key + " " + brief(v);
    return out;
  }
  return value.dump();
}

}  // namespace

std::string describe_setup(const std::string& json_text) {
  // With exceptions off, malformed text parses to a discarded value, which is no object, so it
  // takes the same way out as valid JSON of another kind.
  const nlohmann::json s = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!s.is_object()) return "not a scenario";
  std::vector<std::string> parts;
  // A null card means a machine without one; a missing key means the scenario says nothing about
  // the card. Each key is tested with contains first, because operator[] on a const JSON object
  // must not be given a key it lacks.
  if (s.contains("card") && s["card"].is_null()) {
    parts.push_back("no card");
  } else if (s.contains("card") && s["card"].is_object()) {
    const nlohmann::json& card = s["card"];
    if (card.contains("faults") && card["faults"].is_object()) {
      std::string faults;
      for (const auto& [key, value] : card["faults"].items()) {
        std::string name = key;
        std::replace(name.begin(), name.end(), '_', ' ');
        faults += (faults.empty() ? "" : ", ") + name;
        // A boolean fault is listed by name alone, others with their value: {"a_b": true, "c": 5}
        // gives "a b, c 5".
        if (!value.is_boolean()) faults += " " + brief(value);
      }
      if (!faults.empty()) parts.push_back(faults);
    }
    if (card.contains("inputs")) parts.push_back("inputs " + brief(card["inputs"]));
    if (card.contains("chips")) parts.push_back("chips " + brief(card["chips"]));
    if (card.contains("slot")) parts.push_back("slot " + brief(card["slot"]));
    if (card.contains("dac_address")) parts.push_back("DAC at " + brief(card["dac_address"]));
    if (card.contains("audio_inputs")) parts.push_back("line inputs " + brief(card["audio_inputs"]));
    if (card.contains("decoder_settle"))
      parts.push_back("decoder settles in " + brief(card["decoder_settle"]) + " s");
  }
  if (s.contains("dos_version")) {
    std::string version = brief(s["dos_version"]);
    // A version held as an array comes back from brief with spaces: [3, 3] is "3 3" and becomes
    // "3.3".
    std::replace(version.begin(), version.end(), ' ', '.');
    parts.push_back("DOS " + version);
  }
  if (s.contains("dos_free_kib")) parts.push_back(brief(s["dos_free_kib"]) + " KiB free");
  if (s.contains("time_of_day")) parts.push_back("at " + brief(s["time_of_day"]));
  if (s.contains("disk") && s["disk"].is_object()) {
    if (s["disk"].contains("absent")) parts.push_back("diskette lacks " + brief(s["disk"]["absent"]));
    if (s["disk"].contains("read_error"))
      parts.push_back(brief(s["disk"]["read_error"]) + " unreadable");
  }
  // Must come before the expected codes are added, so that a scenario which changes nothing but
  // states a result still reads "the healthy card; passes".
  if (parts.empty()) parts.push_back("the healthy card");
  if (s.contains("expected") && s["expected"].is_object() && s["expected"].contains("codes")) {
    const std::string codes = brief(s["expected"]["codes"]);
    parts.push_back(codes.empty() ? "passes" : "shows " + codes);
  }
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : "; ") + part;
  // Only printable ASCII reaches the panel.
  for (char& c : line)
    if (c < 0x20 || c > 0x7e) c = '?';
  return line;
}

std::vector<BenchSetUp> find_setups(
    const std::vector<std::pair<std::string, std::filesystem::path>>& folders) {
  std::vector<BenchSetUp> setups;
  for (const auto& [prefix, folder] : folders) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The error code overloads keep a missing or unreadable folder from throwing; the loop just
    // ends.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".json" && it->is_regular_file(ec)) files.push_back(it->path());
    // Directory order is unspecified. Sorting within each folder keeps the list steady from run to
    // run, while the folders stay in the order given.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
      std::string why;
      const std::optional<std::string> text =
          machine::read_text_file(file, machine::kTextFileLimit, why);
      // A file that cannot be read keeps its place in the list, with the reason as its
      // description.
      setups.push_back({prefix + file.stem().string(), file,
                        text ? describe_setup(*text) : "cannot be read: " + why});
    }
  }
  return setups;
}

// Enter has closed the panel by the time a set-up is refused, so it is opened again here. The
// chosen row is left alone and still points at the refused one.
void CablePanel::refuse(const std::string& why) {
  open_ = true;
  setups_page_ = true;
  message_ = why;
}

// Esc and Tab are tested first, so they work on both pages. The pointer returned points into the
// panel's own list and is good only until that list is replaced.
const BenchSetUp* CablePanel::key(machine::Key key, machine::Machine& machine, KeyRecorder* recorder) {
  const char c = static_cast<char>(key.ascii);
  if (key.ascii == 27) {
    open_ = false;
  } else if (key.ascii == 9) {
    setups_page_ = !setups_page_;
    message_.clear();
  } else if (setups_page_) {
    const int count = static_cast<int>(setups_.size());
    // With no set-ups the clamp below would have an upper bound of -1, under its lower one, and
    // Enter would index an empty list.
    if (count == 0) return nullptr;
    int next = chosen_;
    switch (key.scan) {
      case scan::Up: next -= 1; break;
      case scan::Down: next += 1; break;
      case scan::PgUp: next -= kSetUpRows; break;
      case scan::PgDn: next += kSetUpRows; break;
      case scan::Home: next = 0; break;
      case scan::End: next = count - 1; break;
      default: break;
    }
    // Moves stop at the ends instead of wrapping: with 20 set-ups, PgDn from index 15 asks for 27
    // and lands on 19.
    chosen_ = std::clamp(next, 0, count - 1);
    if (key.ascii == 13) {
      open_ = false;
      message_.clear();
      return &setups_[static_cast<std::size_t>(chosen_)];
    }
  } else if (c >= '1' && c <= '3') {
    input_ = c - '1';
  } else if (key.scan == scan::Up || key.scan == scan::Down) {
    // Adding 2 modulo 3 steps back by one without a negative remainder: Up from 0 gives 2, Down
    // from 2 gives 0.
    input_ = (input_ + (key.scan == scan::Up ? 2 : 1)) % 3;
  } else if (machine.has_inputs()) {
    // Starts out as what P means, plug with no source; the other letters change one field. An
    // unknown key returns before the message is touched.
    CableAction action{input_, true, std::nullopt};
    switch (c) {
      case 'u': case 'U': action.plug = false; break;
      case 'p': case 'P': break;
      case 'n': case 'N': action.source = machine::VideoSource::Ntsc; break;
      case 's': case 'S': action.source = machine::VideoSource::Svhs; break;
      case 'a': case 'A': action.source = machine::VideoSource::Pal; break;
      case 'x': case 'X': action.source = machine::VideoSource::Unlockable; break;
      default: return nullptr;
    }
    try {
      // The change comes before the recording, so a cable that is refused throws past the recorder
      // and is never recorded.
      change_cable(machine, action);
      if (recorder) recorder->cable(action);
      message_.clear();
    } catch (const std::invalid_argument& e) {
      message_ = e.what();
    }
  }
  return nullptr;
}

std::vector<std::string> CablePanel::setup_lines() const {
  std::vector<std::string> lines;
  lines.push_back(" Set-ups: Enter restarts the PC on one       Tab the cables, Esc closes");
  lines.push_back("");
  const int count = static_cast<int>(setups_.size());
  if (count == 0) lines.push_back("   No set-ups here.");
  // The page that holds the chosen one.
  const int first = chosen_ / kSetUpRows * kSetUpRows;
  // Pages are fixed blocks, not a scrolling window: with 20 set-ups and index 15 chosen, first is
  // 12 and rows 12 to 19 are listed.
  for (int i = first; i < std::min(count, first + kSetUpRows); ++i) {
    const BenchSetUp& s = setups_[static_cast<std::size_t>(i)];
    std::string row = std::string(" ") + (i == chosen_ ? '>' : ' ') + ' ' + s.name;
    // Descriptions line up at column 31; a longer name pushes its own over, with one space still
    // between them.
    row.resize(std::max<std::size_t>(row.size() + 1, 31), ' ');
    lines.push_back(row + s.description);
  }
  // Blank rows fill a short page, so that the foot does not move: 8 set-ups on the last page are
  // followed by 4 blanks.
  for (int i = count - first; i < kSetUpRows; ++i) lines.push_back("");
  lines.push_back("");
  char foot[80];
  std::snprintf(foot, sizeof foot, " Up, Down, PgUp, PgDn choose (%d of %d)", count ? chosen_ + 1 : 0,
                count);
  lines.push_back(foot);
  lines.push_back(message_.empty() ? "" : " " + message_);
  return lines;
}

std::vector<std::string> CablePanel::cable_lines(const machine::Machine& machine) const {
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
      // The source column is 24 wide, enough for the longest text here (23 characters), so the
      // plugged state lines up in all three rows.
      std::snprintf(row, sizeof row, " %c V%d  %-24s %s", i == input_ ? '>' : ' ', i + 1, what,
                    !source ? "" : in.plugged(i) ? "plugged" : "unplugged");
      lines.push_back(row);
    }
  }
  lines.push_back("");
  lines.push_back(" 1-3 choose   U unplug   P plug back as it was");
  lines.push_back(" plug in: N NTSC  S S-VHS  A PAL  X no standard");
  lines.push_back(" Tab: the set-ups (restart on another bench)");
  lines.push_back(message_.empty() ? "" : " " + message_);
  return lines;
}

std::vector<std::string> CablePanel::lines(const machine::Machine& machine) const {
  const int width = setups_page_ ? kSetUpsWidth : kWidth;
  std::vector<std::string> lines = setups_page_ ? setup_lines() : cable_lines(machine);
  // A margin all round, so that no text touches the panel's edges; a line too long is cut.
  for (std::string& line : lines) {
    line.resize(static_cast<std::size_t>(width), ' ');
    line = " " + line + " ";
  }
  // Added after the loop, which would have widened these rows too; they are made at the full
  // width, 48 + 2 or 76 + 2.
  lines.insert(lines.begin(), std::string(static_cast<std::size_t>(width) + 2, ' '));
  lines.push_back(std::string(static_cast<std::size_t>(width) + 2, ' '));
  return lines;
}

}  // namespace korax::host
