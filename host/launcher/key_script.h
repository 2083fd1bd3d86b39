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

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/pc.h"

namespace korax::host {

struct ScriptKey {
  machine::Key key;
  // Set for a key behind an @ delay: how long after the previous key was taken it goes in.
  std::optional<machine::Nanos> hold;
  int line = 0;  // where the key's token stands, counted from 1
};

// A token the parser does not know; the message names the token and its line.
class KeyScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws KeyScriptError at the first bad token.
std::vector<ScriptKey> parse_key_script(std::string_view text);

}  // namespace korax::host
