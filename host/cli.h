#pragma once
// The command-line grammar the host programs share, read by CLI11: "--name VALUE" or
// "--name=VALUE" for each option that takes a value, "--help" or "-h" alone, and for a program
// that takes them the arguments that are not options. Each option may be given once, unless it
// is repeatable: a second one is refused rather than let the last one win unseen. Every refusal
// is a UsageError of one line; what the user wrote is quoted in it as a short, escaped excerpt.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace korax::host::cli {

// A command line that cannot be used; the message is one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Parser {
 public:
  using Take = std::function<void(const std::string& value)>;

  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // An option that takes a non-empty value, handed to take(value) in the order given. `missing`
  // is the message when the value is missing ("NAME needs a value" unless given).
  Parser& option(const std::string& name, Take take, std::string missing = {});
  // The same, given as often as the user likes.
  Parser& repeatable(const std::string& name, Take take);
  // The value as a path, an optional one or a string.
  template <class T>
  Parser& value(const std::string& name, T& into) {
    return option(name, [&into](const std::string& v) { into = v; });
  }
  // An option without a value, given once.
  Parser& flag(const std::string& name, bool& into);
  // The arguments that are not options, in order. Without this, such an argument is refused;
  // a lone "-" is always refused.
  Parser& arguments(std::vector<std::string>& into);

  // Reads args (the words after the program's name); returns whether help was asked for.
  bool parse(const std::vector<std::string>& args);

 private:
  // The first word that is neither an option nor an argument, refused.
  void refuse_unknown() const;

  std::unique_ptr<CLI::App> app_;
  std::map<std::string, std::string> missing_;  // an option's message for a missing value
  std::map<std::string, int> given_;
  std::set<std::string> repeatable_;
  std::set<std::string> no_value_;  // the flags
  std::vector<std::string>* arguments_ = nullptr;
};

}  // namespace korax::host::cli
