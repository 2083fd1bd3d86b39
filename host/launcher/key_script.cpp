#include "host/launcher/key_script.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>

#include "host/decimal.h"
#include "host/launcher/keys.h"
#include "machine/excerpt.h"

namespace korax::host {
namespace {

using machine::Nanos;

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

}  // namespace

// Reads a script twice: once counting what it holds (and finding the first bad token), then
// keeping it in vectors of exactly that size.
class KeyScriptReader {
 public:
  static KeyScript read(std::string_view text) {
    // A key's place must fit; the launcher's limit on a script is far below this.
    if (text.size() >= std::numeric_limits<KeyScript::Place>::max())
      throw KeyScriptError("a key script of " + std::to_string(text.size()) + " bytes is too long");
    const Counts counts = parse(text, nullptr);
    KeyScript script;
    script.keys_.reserve(counts.keys);
    script.holds_.reserve(counts.holds);
    script.cables_.reserve(counts.cables);
    script.lines_.reserve(counts.lines);
    parse(text, &script);
    return script;
  }

 private:
  struct Counts {
    std::size_t keys = 0, holds = 0, cables = 0, lines = 0;
  };
  // Keeps what it reads in `script`, unless that is null; counts it either way.
  static Counts parse(std::string_view text, KeyScript* script);
};

KeyScriptReader::Counts KeyScriptReader::parse(std::string_view text, KeyScript* script) {
  Counts n;
  std::optional<Nanos> hold;  // delays in a row add up; one at the very end holds nothing back
  std::size_t cables = 0;     // cable tokens waiting for the next key
  int cables_line = 0;
  int line = 1;
  int keys_line = 0;  // the line of the last key
  auto add = [&](machine::Key key) {
    const auto place = static_cast<KeyScript::Place>(n.keys);
    if (line != keys_line) {
      ++n.lines;
      if (script) script->lines_.push_back({place, static_cast<std::uint32_t>(line)});
      keys_line = line;
    }
    if (hold) {
      ++n.holds;
      if (script) script->holds_.push_back({place, *hold});
    }
    ++n.keys;
    if (script) script->keys_.push_back(key);
    hold.reset();
    cables = 0;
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
      // It goes with the key that comes next, at that key's place.
      ++n.cables;
      if (script) script->cables_.push_back({static_cast<KeyScript::Place>(n.keys), *action});
      ++cables;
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
      if (*hold > kLongestHold) {
        // Each delay is good; together they pass what a run can wait.
        throw KeyScriptError("delays in a row add up to more than " +
                             std::to_string(kLongestHold / machine::kSecond) + " s at '" +
                             machine::excerpt(token) + "', line " + std::to_string(line));
      }
      continue;
    }
    const auto key = key_for_token(token);
    if (!key) bad_token(token, line);
    add(*key);
  }
  if (cables > 0) {
    throw KeyScriptError("a cable token at line " + std::to_string(cables_line) +
                         " needs a key after it: the cable changes as that key goes in");
  }
  return n;
}

ScriptKey KeyScript::operator[](std::size_t i) const {
  ScriptKey k;
  k.key = keys_[i];
  const auto place = static_cast<Place>(i);
  const auto hold = std::ranges::lower_bound(holds_, place, {}, &Hold::key);
  if (hold != holds_.end() && hold->key == place) k.hold = hold->hold;
  for (auto c = std::ranges::lower_bound(cables_, place, {}, &Cable::key);
       c != cables_.end() && c->key == place; ++c)
    k.cables.push_back(c->action);
  // The last line that starts at or before this key.
  const auto next_line = std::ranges::upper_bound(lines_, place, {}, &LineStart::key);
  k.line = static_cast<int>(std::prev(next_line)->line);
  return k;
}

std::size_t KeyScript::bytes() const {
  return keys_.capacity() * sizeof(machine::Key) + holds_.capacity() * sizeof(Hold) +
         cables_.capacity() * sizeof(Cable) + lines_.capacity() * sizeof(LineStart);
}

KeyScript parse_key_script(std::string_view text) { return KeyScriptReader::read(text); }

}  // namespace korax::host
