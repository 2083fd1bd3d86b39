#pragma once
// One scenario of the catalogue as korax-catalogue runs it: what it must show, and what its run
// gave.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/output_file.h"

namespace korax::catalogue {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Case {
  fs::path scenario;
  std::string name;  // the run's files' name: the scenario's, made unique among the runs
  std::vector<std::string> expected;
  std::optional<std::string> expected_end;  // the end-of-run screen's line, when named
  std::size_t index = 0;  // its place in the whole list, of every shard
  fs::path files;         // the folder of its run's files (the report, its page)
  // What the run gave.
  pid_t pid = -1;
  Clock::time_point started;
  double wall = 0;
  int status = -1;  // korax's exit status; -1 killed by a signal or stopped at the time-out
  bool timed_out = false;
  Clock::time_point stop_sent;  // when it was asked to stop (at the time-out)
  std::unique_ptr<host::OutputFile> out;  // its standard output and error
  std::vector<std::string> shown;
  std::string end = "-";
  double virtual_seconds = 0;
  std::string problem;  // why the verdict is a mismatch
  // What failed first, as the run's page sums it up: the first question answered N (its text and
  // the reason given) and the first error box (its code and message); empty where none.
  std::string first_n, first_n_reason, first_box;
};

// The catalogue's scenario files: each FILE given, and the .json files of each FOLDER and of the
// folders inside it.
std::vector<fs::path> scenario_files(const std::vector<fs::path>& inputs);

// The scenarios of `files`, each with a name of its own. False, with the reason on standard
// error, for a scenario that cannot be run.
bool load_cases(const std::vector<fs::path>& files, std::vector<Case>& cases);

// Reads what a finished run gave (its report, or its last line) into c, and its verdict.
void finish(Case& c, int wait_status, const fs::path& out_dir);

// A regular file of at most 1 MiB (a scenario or a report is a few KiB): a named pipe, a device
// or a folder is refused before it is opened, so that nothing can hold the runner for ever.
std::optional<std::string> read_small_file(const fs::path& p, std::string& why);

}  // namespace korax::catalogue
