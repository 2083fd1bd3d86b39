#pragma once
// Key scripts: the keys a headless run types, one token after another, separated by white space.
//
//   Enter Esc Space Tab Bksp F1 … F10 Up Down Left Right Home End PgUp PgDn   named keys
//   ^A … ^Z                a control character (Ctrl and the letter)
//   Y  n  7  ?             any single printable character stands for itself
//   "text"                 a run of characters (inside it, \" types a quote and \\ a backslash)
//   # …                    a comment to the end of the line
//   @2.5s  @300ms          type the next key once that much virtual time has passed since the
//                          previous key was taken: it goes into the type-ahead buffer then, and
//                          a flush drops it like any key typed ahead
//   <unplug V3>            take the cable out of a video input (V1, V2, V3) …
//   <plug V3>  <plug V3 ntsc>
//                          … or plug it back (as it was, or with a source of another standard:
//                          ntsc, svhs, pal, unlockable), when the next key goes in

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/pc.h"
#include "machine/sources/video_inputs.h"

namespace korax::host {

// What the operator does to a video input's cable.
struct CableAction {
  int input = 0;    // 0 to 2: V1 to V3
  bool plug = false;
  std::optional<machine::VideoSource> source;  // plugged with this source (else as it was)
  bool operator==(const CableAction&) const = default;
};

// One key of a script, as the operator types it.
struct ScriptKey {
  // Set for a key behind an @ delay: how long after the previous key was taken it goes in.
  std::optional<machine::Nanos> hold;
  // Done to the cables just before the key goes in.
  std::vector<CableAction> cables;
  int line = 0;  // where the key's token stands, counted from 1
  machine::Key key;
};

// A script's keys, kept small: two bytes a key, with the rare delays, cable tokens and line
// starts beside them by the key's place; the text is not kept. Every key, line, delay and cable
// token needs text of its own, so the whole takes at most kBytesPerTextByte bytes for each byte
// of the script it came from (and one line start more, for a last line without its line end).
class KeyScript {
 public:
  static constexpr std::size_t kBytesPerTextByte = 5;

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  // The key at place i (below size()).
  ScriptKey operator[](std::size_t i) const;
  // What the script holds in memory, in bytes.
  std::size_t bytes() const;

 private:
  friend class KeyScriptReader;
  using Place = std::uint32_t;  // a key's place; a script of at most 4 GiB has fewer keys
  struct Hold {
    Place key;
    machine::Nanos hold;
  };
  struct Cable {
    Place key;
    CableAction action;
  };
  struct LineStart {
    Place key;  // the first key on this line
    std::uint32_t line;
  };
  std::vector<machine::Key> keys_;
  std::vector<Hold> holds_;     // by place
  std::vector<Cable> cables_;   // by place, in the script's order
  std::vector<LineStart> lines_;  // by place, only the lines with keys
};

// A token the parser does not know; the message names the token and its line.
class KeyScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws KeyScriptError at the first bad token.
KeyScript parse_key_script(std::string_view text);

}  // namespace korax::host
