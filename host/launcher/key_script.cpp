#include "host/launcher/key_script.h"

#include <cctype>

#include "host/decimal.h"
#include "host/launcher/keys.h"
#include "machine/excerpt.h"

namespace korax::host {
namespace {

using machine::Nanos;

static_assert(sizeof(ScriptKey) <= 48, "a key of a script takes at most 48 bytes");

// Delays in a row add up; past this they are surely a slip of the pen (and would overflow).
constexpr Nanos kLongestHold = 999'999'999 * machine::kSecond;

[[noreturn]] void bad_token(std::string_view token, int line) {
  throw KeyScriptError("bad key-script token '" + machine::excerpt(token) + "' at line " +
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
  return parse_decimal(rest, unit);
}

// "<unplug V3>", "<plug V3>", "<plug V3 pal>"; nullopt if the token is not one of them.
std::optional<CableAction> parse_cable(std::string_view token) {
  std::vector<std::string_view> words;
  std::string_view inner = token.substr(1, token.size() - 2);
  while (!inner.empty()) {
    const auto start = inner.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    inner.remove_prefix(start);
    const auto end = inner.find_first_of(" \t");
    words.push_back(inner.substr(0, end));
    inner.remove_prefix(end == std::string_view::npos ? inner.size() : end);
  }
  if (words.size() < 2 || words.size() > 3) return std::nullopt;
  CableAction a;
  if (words[0] == "plug") {
    a.plug = true;
  } else if (words[0] != "unplug" || words.size() != 2) {
    return std::nullopt;
  }
  if (words[1].size() != 2 || (words[1][0] != 'V' && words[1][0] != 'v') || words[1][1] < '1' ||
      words[1][1] > '3')
    return std::nullopt;
  a.input = words[1][1] - '1';
  if (words.size() == 3) {
    using machine::VideoSource;
    constexpr std::pair<std::string_view, VideoSource> kSources[] = {
        {"ntsc", VideoSource::Ntsc}, {"svhs", VideoSource::Svhs}, {"pal", VideoSource::Pal},
        {"unlockable", VideoSource::Unlockable}};
    for (const auto& [name, source] : kSources)
      if (words[2] == name) a.source = source;
    // V3 carries an S-VHS source's chrominance; the source itself needs V1 or V2.
    if (!a.source || (a.input == 2 && a.source == VideoSource::Svhs)) return std::nullopt;
  }
  return a;
}

// Reads the script; with `keys` null it only counts them (and finds the first bad token).
std::size_t parse(std::string_view text, std::vector<ScriptKey>* keys) {
  std::size_t count = 0;
  std::optional<Nanos> hold;  // delays in a row add up; one at the very end holds nothing back
  std::vector<CableAction> cables;  // for the next key
  int cables_line = 0;
  int line = 1;
  auto add = [&](machine::Key key) {
    ++count;
    if (keys) keys->push_back({hold, std::move(cables), line, key});
    hold.reset();
    cables.clear();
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
    const bool lone = i + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 1]));
    if (c == '<' && !lone) {
      // A cable token, blanks inside, up to the '>' on the same line. (A '<' alone types itself.)
      while (i < text.size() && text[i] != '>' && text[i] != '\n') ++i;
      const bool closed = i < text.size() && text[i] == '>';
      if (closed) ++i;
      const std::string_view token = text.substr(start, i - start);
      const auto action = closed ? parse_cable(token) : std::nullopt;
      if (!action || (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))))
        bad_token(token, line);
      cables.push_back(*action);
      cables_line = line;
      continue;
    }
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
  if (!cables.empty()) {
    throw KeyScriptError("a cable token at line " + std::to_string(cables_line) +
                         " needs a key after it: the cable changes as that key goes in");
  }
  return count;
}

}  // namespace

std::vector<ScriptKey> parse_key_script(std::string_view text) {
  // Counted first, so that the keys take what they need and no more than that.
  std::vector<ScriptKey> keys;
  keys.reserve(parse(text, nullptr));
  parse(text, &keys);
  return keys;
}

}  // namespace korax::host
