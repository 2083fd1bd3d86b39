#pragma once
// --record: what a person at the window or the terminal did, written as a key script that
// --keys replays headless to the same screens. Each key is written with the @ delay at which it
// was typed, counted as the script's reader counts it: from the moment the previous key was
// taken by the program, or thrown away by the flush of a read. A cable the person unplugged or
// plugged is written as its token before the next key (a replay does it as that key goes in).
//
// Lines are flushed as they are written, so a run that is killed still leaves its keys. The
// recording is also kept as text (text()), with or without a file: a save point writes it out
// as it stands.

#include <filesystem>
#include <fstream>
#include <string>

#include "host/launcher/key_script.h"
#include "machine/pc.h"

namespace korax::host {

class KeyRecorder {
 public:
  // Starts the file afresh; false with the reason in `error`.
  bool open(const std::filesystem::path& file, std::string& error);

  // The run went on from a key script replayed up to virtual time `last_taken`, when its last
  // key was taken (--resume): the script's text comes first, and the next key's delay counts
  // from then.
  // `in_flight` keys of it were typed and not yet taken.
  void replayed(const std::string& script, const std::string& name, machine::Nanos last_taken,
                int in_flight);

  // The person typed `key` into the type-ahead buffer at virtual time `now`.
  void typed(machine::Nanos now, machine::Key key);
  // The person changed a cable; it goes with the next key.
  void cable(const CableAction& action);
  // The program waits for a key and the buffer is empty: keys typed and not taken were flushed.
  void needed(machine::Nanos now);
  // The program took a key.
  void taken(machine::Nanos now);
  // Closes the file; false if anything could not be written.
  bool finish();

  // The recording so far, as a key script (with a note of cables changed after the last key).
  std::string text() const;

  // The script token for a key, as the reader takes it back ("Enter", "^C", "y", "\"\\\"\"").
  static std::string token(machine::Key key);
  // "@1.25s": a delay in the script's notation, to the nanosecond.
  static std::string delay(machine::Nanos nanos);

 private:
  // Adds to the text, and to the file when there is one.
  void write(const std::string& text);

  std::ofstream file_;
  std::string text_;
  std::filesystem::path path_;
  std::string cables_;  // tokens waiting for the next key
  int in_flight_ = 0;   // typed, not yet taken or flushed
  machine::Nanos last_taken_ = 0;
};

}  // namespace korax::host
