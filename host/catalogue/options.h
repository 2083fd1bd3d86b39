#pragma once
// korax-catalogue's command line.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korax::catalogue {

struct Options {
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::filesystem::path korax;
  std::optional<std::filesystem::path> disk;
  std::optional<std::filesystem::path> keep;
  std::optional<std::filesystem::path> html;  // the table as a page, the runs' pages beside it
  double timeout = 300;  // wall seconds a scenario's run may take before it is stopped
  std::vector<std::filesystem::path> inputs;
  bool help = false;
};

std::string usage();

// The options of argv; throws host::cli::UsageError for a command line that cannot be used.
Options parse(int argc, char** argv);

}  // namespace korax::catalogue
