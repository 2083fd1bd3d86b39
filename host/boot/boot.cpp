#include "host/boot/boot.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "driver/korxinit.h"
#include "host/machine_log_output.h"
#include "host/output_file.h"
#include "machine/card/card.h"
#include "machine/excerpt.h"
#include "machine/host_file.h"
#include "machine/kestrel.h"
#include "machine/machine.h"

namespace korax::boot {

namespace fs = std::filesystem;
using host::NamedPath;
using host::OutputFile;
using machine::FarPtr;
using machine::RequestPacket;

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Decimal digits only: no sign, no blank, no hexadecimal.
std::uint8_t parse_request(const std::string& text) {
  int n = 0;
  for (const char c : text) n = c >= '0' && c <= '9' && n <= 255 ? n * 10 + (c - '0') : 256;
  if (text.empty() || n < 1 || n > 255) {
    throw UsageError("--request needs a command code from 1 to 255, not '" +
                     machine::excerpt(text) + "' (INIT is sent by the boot itself)");
  }
  return static_cast<std::uint8_t>(n);
}

// Seconds as the messages print them: whole ones without a fraction.
std::string virtual_seconds(machine::Nanos t) {
  char s[32];
  if (t % machine::kSecond == 0) {
    std::snprintf(s, sizeof s, "%lld", static_cast<long long>(t / machine::kSecond));
  } else {
    std::snprintf(s, sizeof s, "%.3f", static_cast<double>(t) / 1e9);
  }
  return s;
}

std::string hex4(std::uint16_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%04X", v);
  return s;
}

// The console as the screen shows it: code page 437, and each line feed with its carriage return
// one line end. For the terminal (`for_terminal`), carriage returns are dropped and every control
// code but the tab and the line feed shows as its code page 437 glyph, as the adapter draws it:
// a CONFIG.SYS line the driver echoes cannot move the terminal's cursor or change its state.
std::string console_text(std::string_view bytes, bool for_terminal) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (for_terminal && b == '\r') continue;
    const bool control = b < 0x20 || b == 0x7F;
    if (b < 0x80 && !(for_terminal && control && b != '\t' && b != '\n')) {
      out.push_back(c);
    } else {
      machine::append_utf8(out, machine::cp437_to_unicode(b));
    }
  }
  return out;
}

struct Request {
  std::uint8_t command = 0;
  bool sent = false;
  std::uint16_t status = 0;
  std::uint16_t code_end = 0, data_end = 0;
};

nlohmann::json final_state(machine::Machine& machine, const machine::Kestrel& os,
                           const std::vector<Request>& requests) {
  nlohmann::json reqs = nlohmann::json::array();
  for (const Request& r : requests) {
    nlohmann::json j{{"command", r.command}};
    if (!r.sent) {
      j["status"] = nullptr;
    } else {
      j["status"] = r.status;
      if (r.command == machine::request_command::kInit) {
        j["code_end"] = r.code_end;
        j["data_end"] = r.data_end;
      }
    }
    reqs.push_back(std::move(j));
  }
  nlohmann::json ports = nlohmann::json::object();
  for (const auto& [port, value] : machine.card_port_writes()) ports[hex4(port)] = value;

  nlohmann::json frame_buffer = nullptr, pattern_x = nullptr, pattern_y = nullptr;
  if (const machine::Card* card = machine.card()) {
    std::size_t ones = 0, other = 0;
    for (int line = 0; line < machine::Card::kLines; ++line) {
      for (int column = 0; column < machine::Card::kColumns; ++column) {
        (card->fb_word(line, column) == 0x0001 ? ones : other) += 1;
      }
    }
    frame_buffer = {{"words_0x0001", ones}, {"other", other}};
    pattern_x = card->pattern_ram(0);
    pattern_y = card->pattern_ram(1);
  }
  return {
      {"console", console_text(os.console(), false)},
      {"requests", std::move(reqs)},
      {"ports", std::move(ports)},
      {"frame_buffer", std::move(frame_buffer)},
      {"pattern_ram", std::move(pattern_x)},
      {"pattern_ram_y", std::move(pattern_y)},
      {"virtual_seconds", static_cast<double>(machine.pc().now()) / 1e9},
      {"log", host::log_json(machine.pc().log())},
  };
}

}  // namespace

std::string usage_text() {
  return "usage: korax-boot --config FILE --drive C=DIR [--drive D=DIR ...] [--scenario FILE]\n"
         "                  [--request N ...] [--dump-json FILE] [--log FILE] [--help]\n"
         "\n"
         "Starts the Kestrel system on a simulated PC and card as far as the KORXINIT.SYS\n"
         "lines of its CONFIG.SYS: each loads the boot-time logic loader and sends it INIT.\n"
         "\n"
         "  --config FILE       the CONFIG.SYS to read\n"
         "  --drive L=DIR       the files of drive L: are those of folder DIR (C: is needed)\n"
         "  --scenario FILE     the machine and card (JSON); default: a healthy card\n"
         "  --request N         after INIT, send the driver request N (1 to 255); repeatable\n"
         "  --dump-json FILE    write the console, the requests and the card's state as JSON\n"
         "  --log FILE          write the machine's log as it happens: each access the card\n"
         "                      model does not know and each feature of the card or the\n"
         "                      interrupt controllers it does not model, when it first\n"
         "                      happens and at its 10th, 100th … time\n"
         "  --help              show this text\n"
         "\n"
         "Exit status: 0 every request was answered, 1 the dump, the log or standard output could\n"
         "not be written or the machine stopped a request, 2 usage, scenario or CONFIG.SYS error.\n";
}

namespace {

// "--drive L=DIR": the files of drive L: are those of folder DIR, each letter once.
void take_drive(Options& options, const std::string& v) {
  if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0]))) {
    throw UsageError("--drive needs LETTER=DIR, not '" + machine::excerpt(v) + "'");
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  if (options.drives.count(letter)) {
    throw UsageError(std::string("drive ") + letter + ": is mapped twice");
  }
  std::error_code ec;
  if (!fs::is_directory(v.substr(2), ec)) {
    throw UsageError("--drive " + machine::excerpt(v, 200) + ": '" +
                     machine::excerpt(v.substr(2), 200) + "' is not a folder");
  }
  options.drives[letter] = v.substr(2);
}

}  // namespace

Options parse_options(const std::vector<std::string>& args) {
  Options options;
  host::cli::Parser parser;
  parser.value("--config", options.config);
  parser.repeatable("--drive", [&](const std::string& v) { take_drive(options, v); });
  parser.value("--scenario", options.scenario);
  parser.repeatable("--request", [&](const std::string& v) {
    options.requests.push_back(parse_request(v));
  });
  parser.value("--dump-json", options.dump_json).value("--log", options.log);
  options.help = parser.parse(args);
  if (options.help) return options;
  if (options.config.empty()) throw UsageError("--config is needed");
  if (!options.drives.count(machine::Kestrel::kBootDrive)) {
    throw UsageError("--drive C=DIR is needed: C: is the boot drive");
  }
  return options;
}

std::vector<std::string> korxinit_lines(std::string_view config_sys) {
  // A Ctrl-Z ends the file, as the kernel reads it.
  config_sys = config_sys.substr(0, config_sys.find('\x1A'));
  std::vector<std::string> out;
  while (!config_sys.empty()) {
    const std::size_t nl = config_sys.find('\n');
    std::string_view line = config_sys.substr(0, nl);
    config_sys = nl == std::string_view::npos ? std::string_view{} : config_sys.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (upper(line.substr(i, 6)) != "DEVICE") continue;
    i += 6;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::string_view arguments = line.substr(i);

    // The driver's file: the first word; its name is what follows the last separator.
    std::size_t end = 0;
    while (end < arguments.size() && !is_blank(arguments[end])) ++end;
    std::string_view driver = arguments.substr(0, end);
    if (const std::size_t cut = driver.find_last_of("\\/:"); cut != std::string_view::npos) {
      driver.remove_prefix(cut + 1);
    }
    if (upper(driver) == "KORXINIT.SYS") out.emplace_back(arguments);
  }
  return out;
}

namespace {

// Checks that the dump and the log write over no input (the CONFIG.SYS, the scenario and its
// files, a drive's files) nor each other, and begins them, each as a temporary file beside its
// place. False, with the reason on `err`, when the boot cannot go ahead.
bool begin_outputs(const Options& options, const machine::Scenario& scenario, OutputFile& dump,
                   host::LogOutput& log, std::ostream& err) {
  std::vector<NamedPath> inputs = {{"--config", options.config}};
  if (options.scenario) inputs.push_back({"--scenario", *options.scenario});
  for (const std::filesystem::path& file : scenario.files) inputs.push_back({"--scenario's", file});
  for (const auto& [letter, folder] : options.drives)
    inputs.push_back(host::folder_input(std::string("--drive ") + letter, folder));
  std::vector<NamedPath> outputs;
  if (options.dump_json) outputs.push_back({"--dump-json", *options.dump_json});
  if (options.log) outputs.push_back({"--log", *options.log});
  const std::string conflict = host::output_conflict(inputs, outputs);
  if (!conflict.empty()) {
    err << "korax-boot: " << conflict << "\n";
    return false;
  }
  if (std::string why; options.dump_json && !dump.begin(*options.dump_json, why)) {
    err << "korax-boot: " << host::cannot_write(*options.dump_json, why) << "\n";
    return false;
  }
  if (std::string why; options.log && !log.begin(*options.log, why)) {
    dump.discard();
    err << "korax-boot: " << why << "\n";
    return false;
  }
  return true;
}

// The requests to each driver the CONFIG.SYS loads, on one machine: each DEVICE= line's INIT
// and then the further requests, the driver's console output and each answer printed as they
// come, and the answers kept for the dump.
class Booting {
 public:
  Booting(const Options& options, machine::Pc& pc, machine::Kestrel& os, std::ostream& out)
      : options_(options), pc_(pc), os_(os), out_(out) {}

  std::vector<Request> requests;

  // Every line's requests; false when the kernel has no selector left for the next one.
  bool all(const std::vector<std::string>& lines) {
    for (const std::string& arguments : lines) {
      // Each DEVICE= line loads its own copy of the driver; one that is not kept is freed
      // before the next line loads.
      driver::Korxinit korxinit(pc_, os_);
      if (!send(korxinit, machine::request_command::kInit, arguments)) return false;
      const Request init = requests.back();
      show_console();
      out_ << "INIT status=" << hex4(init.status) << " code_end=" << hex4(init.code_end)
           << " data_end=" << hex4(init.data_end) << "\n";
      // A driver that fails INIT with both ends 0 is not kept: nothing reaches it any more.
      const bool kept = !((init.status & machine::request_status::kError) &&
                          init.code_end == 0 && init.data_end == 0);
      for (const std::uint8_t command : options_.requests) {
        if (!kept) {
          requests.push_back(Request{command, false, 0, 0, 0});
          out_ << "REQ " << int(command) << " not sent: the driver was not kept\n";
          continue;
        }
        if (!send(korxinit, command, {})) return false;
        show_console();
        out_ << "REQ " << int(command) << " status=" << hex4(requests.back().status) << "\n";
      }
    }
    return true;
  }

  // What the drivers wrote on the console since the last call.
  void show_console() {
    const std::string text = console_text(std::string_view(os_.console()).substr(shown_), true);
    shown_ = os_.console().size();
    out_ << text;
    if (!text.empty() && text.back() != '\n') out_ << '\n';
  }

 private:
  // Sends one request and keeps its answer; false when the kernel has no selector left for it.
  // Each request has the whole time limit to itself; the kernel frees the packet once answered.
  bool send(driver::Korxinit& drv, std::uint8_t command, std::string_view arguments) {
    const std::optional<FarPtr> packet = os_.new_request(command, arguments);
    if (!packet) return false;
    pc_.set_time_limit(pc_.now() + options_.request_time_limit);
    drv.strategy(*packet);
    Request r;
    r.command = command;
    r.sent = true;
    r.status = os_.peek16(*packet + offsetof(RequestPacket, status));
    r.code_end = os_.peek16(*packet + offsetof(RequestPacket, code_end));
    r.data_end = os_.peek16(*packet + offsetof(RequestPacket, data_end));
    os_.release_request(*packet);
    requests.push_back(r);
    return true;
  }

  const Options& options_;
  machine::Pc& pc_;
  machine::Kestrel& os_;
  std::ostream& out_;
  std::size_t shown_ = 0;  // console bytes printed so far
};

// The INIT requests of the DEVICE= lines, one after the other: kExitOk when every one was
// answered, kExitFailure, with the reason on `err`, when the boot stopped on the way.
int boot_all(Booting& booting, const std::vector<std::string>& lines, const Options& options,
             std::ostream& err) {
  try {
    if (booting.all(lines)) return kExitOk;
    booting.show_console();
    err << "korax-boot: the kernel has no segment selector left for the next request ("
        << machine::Kestrel::kMaxSegments << " segments in use); the boot stops here\n";
  } catch (const machine::Halt&) {
    booting.show_console();
    err << "korax-boot: the machine stopped a request after "
        << virtual_seconds(options.request_time_limit)
        << " virtual seconds without an answer; the boot stops here\n";
  }
  return kExitFailure;
}

}  // namespace

int boot(const Options& options, std::ostream& out, std::ostream& err) {
  std::string why;
  const std::optional<std::string> config_text =
      machine::read_text_file(options.config, machine::kTextFileLimit, why);
  if (!config_text) {
    err << "korax-boot: the CONFIG.SYS '" << machine::path_text(options.config) << "' " << why << "\n";
    return kExitUsage;
  }
  const std::vector<std::string> lines = korxinit_lines(*config_text);
  if (lines.empty()) {
    err << "korax-boot: '" << machine::path_text(options.config)
        << "' has no DEVICE= line for KORXINIT.SYS\n";
    return kExitUsage;
  }

  machine::Scenario scenario;
  if (options.scenario) {
    try {
      scenario = machine::load_scenario(*options.scenario);
    } catch (const machine::ScenarioError& e) {
      err << "korax-boot: " << e.what() << "\n";
      return kExitUsage;
    }
  }

  OutputFile dump;
  host::LogOutput log;
  if ((options.dump_json || options.log) && !begin_outputs(options, scenario, dump, log, err))
    return kExitUsage;

  machine::Machine machine(scenario, options.drives.at(machine::Kestrel::kBootDrive));
  machine::Kestrel os(machine.pc());
  for (const auto& [letter, folder] : options.drives) os.map_drive(letter, folder);
  if (!scenario.disk.read_error.empty()) os.set_unreadable_file(scenario.disk.read_error);
  for (const std::string& name : scenario.disk.absent) os.set_absent_file(name);

  if (options.log) log.attach(machine.pc().log());

  Booting booting(options, machine.pc(), os, out);
  int status = boot_all(booting, lines, options, err);

  if (std::string why; options.log && !log.finish(why)) {
    err << "korax-boot: " << host::cannot_write(*options.log, why) << "\n";
    status = kExitFailure;
  }
  // The dump holds the requests answered so far, however the boot ended.
  if (options.dump_json) {
    if (std::string failure;
        !dump.write_whole(final_state(machine, os, booting.requests).dump(2) + "\n", failure)) {
      err << "korax-boot: " << host::cannot_write(*options.dump_json, failure) << "\n";
      status = kExitFailure;
    }
  }
  if (!out.flush()) {
    err << "korax-boot: cannot write the driver's output to standard output\n";
    status = kExitFailure;
  }
  return status;
}

int boot_main(int argc, char** argv) {
  Options options;
  try {
    options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "korax-boot: " << e.what() << " (korax-boot --help tells more)\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << usage_text();
    return kExitOk;
  }
  // A signal that ends the boot takes an unfinished dump away, leaving the old file.
  host::remove_outputs_on_signal();
  return boot(options, std::cout, std::cerr);
}

}  // namespace korax::boot
