#include "host/cli.h"

#include <CLI/CLI.hpp>

#include "machine/excerpt.h"

namespace korax::host::cli {

namespace {

// The option a word names: "--name" of "--name=VALUE".
std::string option_name(const std::string& word) {
  const auto eq = word.find('=');
  return word.starts_with("--") && eq != std::string::npos ? word.substr(0, eq) : word;
}

}  // namespace

Parser::Parser() : app_(std::make_unique<CLI::App>()) {
  // Our own help flag and texts; the first word CLI11 does not know ends its reading, so that
  // the first fault of the line is the one told.
  app_->set_help_flag();
  app_->add_flag("-h,--help");
  app_->prefix_command();
}

Parser::~Parser() = default;

Parser& Parser::option(const std::string& name, Take take, std::string missing) {
  missing_[name] = missing.empty() ? name + " needs a value" : std::move(missing);
  app_->add_option(
          name,
          [this, name, take](const CLI::results_t& results) {
            refuse_unknown();  // a fault earlier on the line is told first
            if (++given_[name] == 2 && !repeatable_.count(name))
              throw UsageError(name + " is given twice");
            if (results.empty() || results.front().empty()) throw UsageError(missing_[name]);
            take(results.front());
            return true;
          })
      ->expected(1)
      ->trigger_on_parse();
  return *this;
}

Parser& Parser::repeatable(const std::string& name, Take take) {
  repeatable_.insert(name);
  option(name, std::move(take));
  return *this;
}

Parser& Parser::flag(const std::string& name, bool& into) {
  app_->add_flag_function(name, [this, name, &into](std::int64_t) {
        refuse_unknown();
        if (++given_[name] == 2) throw UsageError(name + " is given twice");
        into = true;
      })
      ->trigger_on_parse();
  no_value_.insert(name);
  return *this;
}

Parser& Parser::arguments(std::vector<std::string>& into) {
  arguments_ = &into;
  app_->add_option("arguments", into)->expected(0, -1);
  return *this;
}

void Parser::refuse_unknown() const {
  if (const std::vector<std::string> rest = app_->remaining(); !rest.empty()) {
    const std::string name = option_name(rest.front());
    if (name.starts_with("-") && name != "-") throw UsageError("unknown option " + machine::excerpt(name));
    throw UsageError("unexpected argument '" + machine::excerpt(name) + "'");
  }
}

bool Parser::parse(const std::vector<std::string>& args) {
  // What CLI11 reads otherwise: "--" ends the options, "--help=x" sets the flag to x, and
  // "--name=" takes the next word as the value.
  for (const std::string& word : args) {
    const std::string name = option_name(word);
    if (word == "--") throw UsageError("unknown option --");
    if ((name == "--help" || no_value_.count(name)) && name != word)
      throw UsageError(name + " takes no value");
    if (name + "=" == word && missing_.count(name)) throw UsageError(missing_[name]);
    // "-hx" is not help and an option x.
    if (word.starts_with("-h") && word.size() > 2)
      throw UsageError("unknown option " + machine::excerpt(word));
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app_->parse(reversed);
  } catch (const CLI::ArgumentMismatch&) {
    refuse_unknown();
    // A value is missing only at the end of the line: the last word is its option.
    const std::string name = option_name(args.back());
    throw UsageError(missing_.count(name) ? missing_[name] : name + " needs a value");
  } catch (const CLI::ParseError& e) {
    throw UsageError(machine::excerpt(e.what()));
  }
  refuse_unknown();
  if (arguments_)
    for (const std::string& a : *arguments_)
      if (a == "-") throw UsageError("unexpected argument '-'");
  return app_->count("--help") > 0;
}

}  // namespace korax::host::cli
