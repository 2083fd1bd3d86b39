#pragma once
// The keys of the PC keyboard by their names: one table for everyone who types, the launcher (in
// key scripts, the transcript's headers, and for mapping a terminal's keys) and the automatic
// operator (which gives its keys by these names).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/pc.h"

namespace korax::machine {

// The key a script token names: "Enter", "F7", "PgDn", "^F", or one printable character.
// Runs ("text"), comments and delays are not keys; they give nullopt, as does a bad token.
std::optional<Key> key_for_token(std::string_view token);

// A printable ASCII character (0x20 to 0x7E) typed on a US keyboard: its ASCII code and scan code.
std::optional<Key> key_for_char(char c);

// Ctrl and a letter (1 to 26 for A to Z), with the letter key's scan code.
Key ctrl_key(char letter);

// The token that names a key, the inverse of key_for_token: "Enter", "F1", "^A", "Space", "y".
// A key without a name (say 0xE9) is written as its codes, "<E9/00>".
std::string token_for_key(Key key);

}  // namespace korax::machine
