#pragma once
// The command-line grammar the host programs share: "--name VALUE" or "--name=VALUE" for each
// option that takes a value, "--help" or "-h" alone, nothing else.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/excerpt.h"

namespace korax::host::cli {

// A command line that cannot be used; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Walks the arguments after the program name. Each option of `known` must have a non-empty value
// and is handed to take(name, value) in order; the result says whether help was asked for.
// An option may be given once, unless it is one of `repeatable`: a second one is refused rather
// than let the last one win unseen. A lone "-" is an argument, not an option, and like any other
// argument it is refused. What the user wrote is quoted in a message as a short, escaped excerpt.
template <class Take>
bool scan(const std::vector<std::string>& args, std::initializer_list<std::string_view> known,
          Take take, std::initializer_list<std::string_view> repeatable = {}) {
  bool help = false;
  std::vector<std::string> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "--help" || name == "-h") {
      if (value) throw UsageError("--help takes no value");
      help = true;
      continue;
    }
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      if (name.starts_with("-") && name != "-")
        throw UsageError("unknown option " + machine::excerpt(name));
      throw UsageError("unexpected argument '" + machine::excerpt(name) + "'");
    }
    if (std::find(repeatable.begin(), repeatable.end(), name) == repeatable.end()) {
      if (std::find(given.begin(), given.end(), name) != given.end())
        throw UsageError(name + " is given twice");
      given.push_back(name);
    }
    if (!value) {
      if (i + 1 == args.size()) throw UsageError(name + " needs a value");
      value = args[++i];
    }
    if (value->empty()) throw UsageError(name + " needs a value");
    take(name, *value);
  }
  return help;
}

}  // namespace korax::host::cli
