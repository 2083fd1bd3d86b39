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
  class Parser;
  // Keeps what it reads in `script`, unless that is null; counts it either way.
  static Counts parse(std::string_view text, KeyScript* script);
};

// One pass over a script's text, token by token: blanks, line ends and comments, a cable token,
// a quoted run, and a word (a delay or a key).
class KeyScriptReader::Parser {
 public:
  Parser(std::string_view text, KeyScript* script) : text_(text), script_(script) {}

  Counts run() {
    while (i_ < text_.size()) {
      if (skip_blank_or_comment()) continue;
      const char c = text_[i_];
      const bool lone = i_ + 1 == text_.size() || is_blank(text_[i_ + 1]);
      if (c == '<' && !lone) cable_token();  // a '<' alone types itself
      else if (c == '"') quoted_run();
      else word();
    }
    if (cables_ > 0) {
      throw KeyScriptError("a cable token at line " + std::to_string(cables_line_) +
                           " needs a key after it: the cable changes as that key goes in");
    }
    return n_;
  }

 private:
  static bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
  // Whether the token that ends at the current place is followed by a blank or the end.
  bool at_token_end() const { return i_ == text_.size() || is_blank(text_[i_]); }

  // Steps over a blank, a line end or a comment; false at the start of a token.
  bool skip_blank_or_comment() {
    const char c = text_[i_];
    if (c == '\n') {
      ++line_;
      ++i_;
    } else if (is_blank(c)) {
      ++i_;
    } else if (c == '#') {
      while (i_ < text_.size() && text_[i_] != '\n') ++i_;
    } else {
      return false;
    }
    return true;
  }

  // A cable token, blanks inside, up to the '>' on the same line. It goes with the key that
  // comes next, at that key's place.
  void cable_token() {
    const std::size_t start = i_;
    while (i_ < text_.size() && text_[i_] != '>' && text_[i_] != '\n') ++i_;
    const bool closed = i_ < text_.size() && text_[i_] == '>';
    if (closed) ++i_;
    const std::string_view token = text_.substr(start, i_ - start);
    const auto action = closed ? parse_cable(token) : std::nullopt;
    if (!action || !at_token_end()) bad_token(token, line_);
    ++n_.cables;
    if (script_) script_->cables_.push_back({static_cast<KeyScript::Place>(n_.keys), *action});
    ++cables_;
    cables_line_ = line_;
  }

  // A run of characters up to the closing quote on the same line.
  void quoted_run() {
    const std::size_t start = i_;
    std::string run;
    ++i_;
    bool closed = false;
    while (i_ < text_.size() && text_[i_] != '\n') {
      char ch = text_[i_++];
      if (ch == '"') {
        closed = true;
        break;
      }
      if (ch == '\\' && i_ < text_.size() && (text_[i_] == '"' || text_[i_] == '\\'))
        ch = text_[i_++];
      run.push_back(ch);
    }
    const std::string_view token = text_.substr(start, i_ - start);
    // A quote glued to what follows (""x) is as bad as an unclosed one.
    if (!closed || !at_token_end()) bad_token(token, line_);
    for (char ch : run) {
      const auto key = key_for_char(ch);
      if (!key) bad_token(token, line_);
      add(*key);
    }
  }

  // A delay ("@2.5s"), which holds back the next key, or a key's name.
  void word() {
    const std::size_t start = i_;
    while (!at_token_end()) ++i_;
    const std::string_view token = text_.substr(start, i_ - start);
    if (token.size() > 1 && token[0] == '@') {
      const auto delay = parse_delay(token);
      if (!delay) bad_token(token, line_);
      hold_ = hold_.value_or(0) + *delay;
      if (*hold_ > kLongestHold) {
        // Each delay is good; together they pass what a run can wait.
        throw KeyScriptError("delays in a row add up to more than " +
                             std::to_string(kLongestHold / machine::kSecond) + " s at '" +
                             machine::excerpt(token) + "', line " + std::to_string(line_));
      }
      return;
    }
    const auto key = key_for_token(token);
    if (!key) bad_token(token, line_);
    add(*key);
  }

  // A key at the next place, with the line it starts (if it is the line's first), the delay and
  // the cable tokens before it.
  void add(machine::Key key) {
    const auto place = static_cast<KeyScript::Place>(n_.keys);
    if (line_ != keys_line_) {
      ++n_.lines;
      if (script_) script_->lines_.push_back({place, static_cast<std::uint32_t>(line_)});
      keys_line_ = line_;
    }
    if (hold_) {
      ++n_.holds;
      if (script_) script_->holds_.push_back({place, *hold_});
    }
    ++n_.keys;
    if (script_) script_->keys_.push_back(key);
    hold_.reset();
    cables_ = 0;
  }

  std::string_view text_;
  KeyScript* script_;
  std::size_t i_ = 0;
  Counts n_;
  std::optional<Nanos> hold_;  // delays in a row add up; one at the very end holds nothing back
  std::size_t cables_ = 0;     // cable tokens waiting for the next key
  int cables_line_ = 0;
  int line_ = 1;
  int keys_line_ = 0;  // the line of the last key
};

KeyScriptReader::Counts KeyScriptReader::parse(std::string_view text, KeyScript* script) {
  return Parser(text, script).run();
}

ScriptKey KeyScript::operator[](std::size_t i) const {
  ScriptKey k;
  k.key = keys_[i];
  const auto place = static_cast<Place>(i);
  // (std::lower_bound with comparators: the web build's standard library has no ranges versions.)
  const auto hold = std::lower_bound(holds_.begin(), holds_.end(), place,
                                     [](const Hold& h, Place p) { return h.key < p; });
  if (hold != holds_.end() && hold->key == place) k.hold = hold->hold;
  for (auto c = std::lower_bound(cables_.begin(), cables_.end(), place,
                                 [](const Cable& cable, Place p) { return cable.key < p; });
       c != cables_.end() && c->key == place; ++c)
    k.cables.push_back(c->action);
  // The last line that starts at or before this key.
  const auto next_line = std::upper_bound(lines_.begin(), lines_.end(), place,
                                          [](Place p, const LineStart& l) { return p < l.key; });
  k.line = static_cast<int>(std::prev(next_line)->line);
  return k;
}

std::size_t KeyScript::bytes() const {
  return keys_.capacity() * sizeof(machine::Key) + holds_.capacity() * sizeof(Hold) +
         cables_.capacity() * sizeof(Cable) + lines_.capacity() * sizeof(LineStart);
}

KeyScript parse_key_script(std::string_view text) { return KeyScriptReader::read(text); }

}  // namespace korax::host
