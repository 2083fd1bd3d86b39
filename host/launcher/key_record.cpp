#include "host/launcher/key_record.h"

#include <cerrno>
#include <cstdio>

#include "host/output_file.h"

#include "host/launcher/keys.h"

namespace korax::host {

bool KeyRecorder::open(const std::filesystem::path& file, std::string& error) {
  path_ = file;
  errno = 0;
  file_.open(file, std::ios::binary | std::ios::trunc);
  if (!file_) {
    error = stream_failure(errno);
    return false;
  }
  // What was recorded before the file was opened goes in first.
  file_ << "# keys recorded by korax --record; korax --keys FILE replays them\n" << text_
        << std::flush;
  return true;
}

void KeyRecorder::write(const std::string& text) {
  text_ += text;
  if (file_.is_open()) file_ << text << std::flush;
}

void KeyRecorder::replayed(const std::string& script, const std::string& name,
                           machine::Nanos last_taken, int in_flight) {
  // The name stands in a comment: a line end or a control byte in it must not end the comment.
  std::string shown;
  for (const char c : name) shown += c >= 0x20 && c < 0x7f ? c : '?';
  write("# replayed from " + shown + " (--resume)\n" + script +
        (script.empty() || script.back() == '\n' ? "" : "\n") + "# then typed\n");
  last_taken_ = last_taken;
  in_flight_ = in_flight;
}

std::string KeyRecorder::text() const {
  std::string text = "# keys recorded by korax; korax --resume FILE goes on from here\n" + text_;
  if (!cables_.empty()) text += "# after the last key: " + cables_ + '\n';
  return text;
}

std::string KeyRecorder::token(machine::Key key) {
  // A quote opens a run and # a comment: as one character of a run they type themselves.
  if (key.ascii == '"' && key.scan == key_for_char('"')->scan) return "\"\\\"\"";
  if (key.ascii == '#' && key.scan == key_for_char('#')->scan) return "\"#\"";
  return token_for_key(key);
}

std::string KeyRecorder::delay(machine::Nanos nanos) {
  if (nanos < 0) nanos = 0;
  char text[48];
  const long long whole = nanos / machine::kSecond, part = nanos % machine::kSecond;
  if (part == 0) {
    std::snprintf(text, sizeof text, "@%llds", whole);
  } else {
    std::snprintf(text, sizeof text, "@%lld.%09lld", whole, part);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    return s + "s";
  }
  return text;
}

void KeyRecorder::typed(machine::Nanos now, machine::Key key) {
  const std::string name = token(key);
  if (name.starts_with("<")) {
    // A key of code page 437's upper half has no token: the replay goes without it.
    write("# not in key-script notation: " + name + '\n');
    return;
  }
  write(cables_ + delay(now - last_taken_) + ' ' + name + '\n');
  cables_.clear();
  ++in_flight_;
}

void KeyRecorder::cable(const CableAction& action) {
  std::string t = action.plug ? "<plug V" : "<unplug V";
  t += static_cast<char>('1' + action.input);
  if (action.source) {
    switch (*action.source) {
      case machine::VideoSource::Ntsc: t += " ntsc"; break;
      case machine::VideoSource::Svhs: t += " svhs"; break;
      case machine::VideoSource::Pal: t += " pal"; break;
      case machine::VideoSource::Unlockable: t += " unlockable"; break;
      default: break;
    }
  }
  cables_ += t + "> ";
}

void KeyRecorder::needed(machine::Nanos now) {
  if (in_flight_ > 0) last_taken_ = now;
  in_flight_ = 0;
}

void KeyRecorder::taken(machine::Nanos now) {
  if (in_flight_ > 0) --in_flight_;
  last_taken_ = now;
}

bool KeyRecorder::finish() {
  if (!file_.is_open()) return true;
  // Cables changed after the last key have no key to go with; they are noted.
  if (!cables_.empty()) file_ << "# after the last key: " << cables_ << '\n';
  file_.close();
  return !file_.fail();
}

}  // namespace korax::host
