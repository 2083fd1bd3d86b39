#pragma once
// The machine's log (machine/machine_log.h) as the host programs write it, korax and korax-boot
// alike: the dump's "log" array, and the `--log FILE` file written as things happen.
//
//   "log": [{"device": "card", "what": "…", "count": n, "first_seconds": x}, ...]
//
// Each distinct entry once, with its count and the virtual time it first happened; past the
// log's kMaxEntries one entry of device "machine" counts the occurrences not kept.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "host/output_file.h"
#include "machine/machine_log.h"

namespace korax::host {

nlohmann::json log_json(const machine::MachineLog& log);

// One line of `--log`: "t=12.000001 card: what happened" and, past the first time, how often.
std::string log_line(const machine::MachineLog::Entry& entry, machine::Nanos now);

// `--log FILE`: begun before the run as every output is (host/output_file.h), fed a line each
// time the log tells of an entry (flushed at once, so that a terminal or a pipe shows the run as
// it goes), and put in place at the end.
class LogOutput {
 public:
  LogOutput() = default;
  LogOutput(const LogOutput&) = delete;
  LogOutput& operator=(const LogOutput&) = delete;
  // Leaves the old file as it was. It does not touch the log, which may be gone by then: a log
  // that outlives its output is told to stop by finish() or discard().
  ~LogOutput() = default;

  // False with the whole message ("cannot write X: it …") when the file cannot be begun.
  bool begin(const std::filesystem::path& target, std::string& why);
  // Listens to `log` until finish() or discard().
  void attach(machine::MachineLog& log);
  // Stops listening and puts the file in place; false, with the reason (for cannot_write), when
  // that cannot be done. The old file then stays.
  bool finish(std::string& why);
  // Stops listening and leaves the old file as it was.
  void discard();

 private:
  void stop_listening();

  OutputFile file_;
  std::ofstream stream_;
  machine::MachineLog* log_ = nullptr;
  int failure_ = 0;  // the error of the first write that failed, or 0
};

}  // namespace korax::host
