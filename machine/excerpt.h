#pragma once
// A piece of what a user wrote (a key-script token, a scenario key, an argument), made fit to stand
// in a one-line message: every byte outside printable ASCII is written as \xNN and a backslash as
// \\, so that nothing reaches the terminal raw and a NUL does not cut the message short; a long
// piece is cut after `max` of its bytes and "..." says so.

#include <cstddef>
#include <string>
#include <string_view>

namespace korax::machine {

inline std::string excerpt(std::string_view text, std::size_t max = 40) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < max; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  if (text.size() > max) out += "...";
  return out;
}

}  // namespace korax::machine
