#include "host/launcher/key_script.h"

#include <cctype>
#include <cstdint>

#include "host/launcher/keys.h"

namespace korax::host {
namespace {

using machine::Nanos;

// Delays in a row add up; past this they are surely a slip of the pen (and would overflow).
constexpr Nanos kLongestHold = 999'999'999 * machine::kSecond;

[[noreturn]] void bad_token(std::string_view token, int line) {
  throw KeyScriptError("bad key-script token '" + std::string(token) + "' at line " +
                       std::to_string(line));
}

// "@2.5s" or "@300ms" → nanoseconds; nullopt if the token is not a well-formed delay. Done in
// integers so that "@0.1s" is exactly 100 ms.
std::optional<Nanos> parse_delay(std::string_view token) {
  std::string_view rest = token.substr(1);
  Nanos unit = 0;
  if (rest.ends_with("ms")) {
    unit = machine::kMilli;
    rest.remove_suffix(2);
  } else if (rest.ends_with("s")) {
    unit = machine::kSecond;
    rest.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  const auto dot = rest.find('.');
  const std::string_view whole = rest.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? "" : rest.substr(dot + 1);
  // Nine digits of whole units keep the product inside 64 bits.
  if (whole.empty() || whole.size() > 9) return std::nullopt;
  if (dot != std::string_view::npos && frac.empty()) return std::nullopt;
  Nanos value = 0;
  for (char c : whole) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  value *= unit;
  Nanos place = unit;
  for (char c : frac) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    place /= 10;  // digits finer than a nanosecond add nothing
    value += place * (c - '0');
  }
  return value;
}

}  // namespace

std::vector<ScriptKey> parse_key_script(std::string_view text) {
  std::vector<ScriptKey> keys;
  std::optional<Nanos> hold;  // delays in a row add up; one at the very end holds nothing back
  int line = 1;
  auto add = [&](machine::Key key) {
    keys.push_back({key, hold, line});
    hold.reset();
  };

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    const std::size_t start = i;
    if (c == '"') {
      // A run of characters up to the closing quote on the same line.
      std::string run;
      ++i;
      bool closed = false;
      while (i < text.size() && text[i] != '\n') {
        char ch = text[i++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) ch = text[i++];
        run.push_back(ch);
      }
      const std::string_view token = text.substr(start, i - start);
      // A quote glued to what follows (""x) is as bad as an unclosed one.
      if (!closed || (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))))
        bad_token(token, line);
      for (char ch : run) {
        const auto key = key_for_char(ch);
        if (!key) bad_token(token, line);
        add(*key);
      }
      continue;
    }
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view token = text.substr(start, i - start);
    if (token.size() > 1 && token[0] == '@') {
      const auto delay = parse_delay(token);
      if (!delay) bad_token(token, line);
      hold = hold.value_or(0) + *delay;
      if (*hold > kLongestHold) bad_token(token, line);
      continue;
    }
    const auto key = key_for_token(token);
    if (!key) bad_token(token, line);
    add(*key);
  }
  return keys;
}

}  // namespace korax::host
