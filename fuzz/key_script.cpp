// The key-script reader on any text: it reads the keys or refuses the script with a short,
// escaped message naming a line; every key it reads has a token that names it again
// (token → key → token), and the keys written back as a script read as the same keys.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "fuzz/harness.h"
#include "host/launcher/key_script.h"
#include "host/launcher/keys.h"

namespace {

using korax::fuzz::require;
using namespace korax::host;

// A key as a script types it: its token, or a quoted run where the token alone would mean
// something else (a comment, a run, a cable).
std::string script_token(korax::machine::Key key) {
  const std::string token = token_for_key(key);
  if (token == "\"") return "\"\\\"\"";
  if (token == "#") return "\"#\"";
  if (token == "\\") return "\"\\\\\"";
  return token;
}

std::string cable_token(const CableAction& a) {
  static const char* const kSources[] = {"none", "ntsc", "svhs", "pal", "unlockable"};
  std::string t = std::string(a.plug ? "<plug V" : "<unplug V") + char('1' + a.input);
  if (a.source) t += std::string(" ") + kSources[static_cast<int>(*a.source)];
  return t + ">";
}

// Whether a refusal names a line of the script ("… at line 3", "…, line 3"): the last "line N"
// of the message, with N from 1 to the script's number of lines. Its wording around is free.
bool names_a_line(const std::string& message, std::string_view text) {
  const std::size_t at = message.rfind("line ");
  if (at == std::string::npos || (at > 0 && std::isalnum(static_cast<unsigned char>(message[at - 1]))))
    return false;
  std::size_t i = at + 5, n = 0, digits = 0;
  for (; i < message.size() && std::isdigit(static_cast<unsigned char>(message[i])) && digits < 12; ++i, ++digits)
    n = n * 10 + static_cast<std::size_t>(message[i] - '0');
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  return digits > 0 && n >= 1 && n <= lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = korax::fuzz::text_of(data, size);
  KeyScript keys;
  try {
    keys = parse_key_script(text);
  } catch (const KeyScriptError& e) {
    const std::string message = e.what();
    require(korax::fuzz::fit_message(message), "a refusal is one short, printable line", message);
    require(names_a_line(message, text), "a refusal names a line of the script", message);
    return 0;
  }
  require(keys.size() <= size, "a script's bytes give at most one key each");
  require(keys.bytes() <= KeyScript::kBytesPerTextByte * size + 16,
          "a script takes a few bytes for each of its bytes");

  std::string again;
  int line = 1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const ScriptKey k = keys[i];
    require(k.line >= line, "a key's line is never before the previous key's");
    line = k.line;
    const std::string token = token_for_key(k.key);
    const auto back = key_for_token(token);
    require(back && back->ascii == k.key.ascii && back->scan == k.key.scan,
            "a key's token names the same key", token);
    require(token_for_key(*back) == token, "the token of that key is the same token", token);
    for (const CableAction& a : k.cables) again += cable_token(a) + " ";
    if (k.hold) {
      char hold[40];
      std::snprintf(hold, sizeof hold, "@%lld.%09llds ", static_cast<long long>(*k.hold / 1'000'000'000),
                    static_cast<long long>(*k.hold % 1'000'000'000));
      again += hold;
    }
    again += script_token(k.key) + "\n";
  }
  const KeyScript reread = parse_key_script(again);
  require(reread.size() == keys.size(), "the keys written back read as as many keys", again);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    require(reread[i].key.ascii == keys[i].key.ascii && reread[i].key.scan == keys[i].key.scan &&
                reread[i].hold == keys[i].hold && reread[i].cables == keys[i].cables,
            "the keys written back read as the same keys", again);
  }
  return 0;
}
