#pragma once
// A piece of what a user wrote (a key-script token, a scenario key, an argument), made fit to stand
// in a one-line message: every byte outside printable ASCII is written as \xNN and a backslash as
// \\, so that nothing reaches the terminal raw and a NUL does not cut the message short; a long
// piece is cut where its excerpt would pass `max` characters, and "..." says so.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace korax::machine {

inline std::string excerpt(std::string_view text, std::size_t max = 40) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    char piece[4] = {static_cast<char>(b)};
    std::size_t n = 1;
    if (b == '\\') {
      piece[1] = '\\';
      n = 2;
    } else if (b < 0x20 || b >= 0x7F) {
      piece[0] = '\\';
      piece[1] = 'x';
      piece[2] = kHex[b >> 4];
      piece[3] = kHex[b & 15];
      n = 4;
    }
    if (out.size() + n > max) return out + "...";
    out.append(piece, n);
  }
  return out;
}

// A path in a message, by the same rule as every other piece of what a user wrote: escaped, and
// cut past 200 characters. Every program's messages show paths through it.
inline std::string path_text(const std::filesystem::path& path) { return excerpt(path.native(), 200); }

}  // namespace korax::machine
