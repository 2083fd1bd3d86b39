#pragma once
// korax-boot: system start of the Kestrel operating system on the simulated PC and card, as far
// as the boot-time logic loader goes. The host plays the kernel's loader: it reads a CONFIG.SYS,
// and for each DEVICE= line that names KORXINIT.SYS it loads a fresh copy of the driver, sends
// it INIT with the text after "DEVICE=", and then the further requests asked for on the command
// line. It prints what the driver wrote on the console and one line per request.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli.h"
#include "machine/pc.h"

namespace korax::boot {

// A command line that cannot be used; the message says why.
using UsageError = host::cli::UsageError;

struct Options {
  std::filesystem::path config;
  std::map<char, std::filesystem::path> drives;  // upper-case letter → folder
  std::optional<std::filesystem::path> scenario;
  std::vector<std::uint8_t> requests;            // command codes after INIT, in order
  std::optional<std::filesystem::path> dump_json;
  std::optional<std::filesystem::path> log;  // the machine's log, written as it happens
  bool help = false;
  // A request the driver has not answered after this much virtual time stops the boot. The
  // driver's own waits are all bounded, so a healthy or faulty card needs a few seconds at most.
  machine::Nanos request_time_limit = 600 * machine::kSecond;
};

std::string usage_text();
// Throws UsageError.
Options parse_options(const std::vector<std::string>& args);

// The argument texts (the text after "DEVICE=", blanks after the '=' dropped) of the CONFIG.SYS
// lines that load KORXINIT.SYS, in file order.
std::vector<std::string> korxinit_lines(std::string_view config_sys);

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the dump could not be written; a request was stopped
inline constexpr int kExitUsage = 2;

// The whole run; returns the exit status.
int boot(const Options& options, std::ostream& out, std::ostream& err);
int boot_main(int argc, char** argv);

}  // namespace korax::boot
