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
  bool jobs_given = false, timeout_given = false;
  // This machine's share of the list: shard `shard` (from 1) of `shards`; 1 of 1 is all of it.
  int shard = 1, shards = 1;
  bool sharded = false;  // by --shard or the test runners' GTEST_SHARD_INDEX/GTEST_TOTAL_SHARDS
  bool merge = false;  // join the shards' --keep folders (the inputs) into one table and page
  std::vector<std::filesystem::path> inputs;
  bool help = false;
};

std::string usage();

// The options of argv and the shard the environment names (GTEST_SHARD_INDEX, from 0, and
// GTEST_TOTAL_SHARDS, when --shard is not given); throws host::cli::UsageError for a command line
// that cannot be used.
Options parse(int argc, char** argv);

}  // namespace korax::catalogue
