// The headless standard sequence as a whole process: the built korax on the healthy card with
// the key script keys/standard-sequence.keys (tests 1 to 9, every question answered Y after a
// look at the picture, then test 21 and the end-of-run screen), beside a run of the bring-up
// alone (keys/bring-up.keys: up to the prerequisites screen). Each iteration starts the program
// and waits for it; the wall time is what is measured. At the end the medians are printed with
// the virtual time each run covers; the goal is under 1 s for the standard sequence.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kSequence = std::string(KORAX_KEYS_DIR) + "/standard-sequence.keys";
const std::string kBringUp = std::string(KORAX_KEYS_DIR) + "/bring-up.keys";

// Runs korax headless on the healthy card with a key script, its screen thrown away; true when
// it ended with status 0.
bool run_korax(const std::string& keys, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {KORAX_BINARY, "--disk", KORAX_DISK_DIR, "--keys", keys};
  args.insert(args.end(), more.begin(), more.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void whole_run(benchmark::State& state, const std::string& keys) {
  for (auto _ : state) {
    if (!run_korax(keys)) {
      state.SkipWithError("korax did not end with status 0");
      return;
    }
  }
}

void BM_StandardSequenceTests1To9(benchmark::State& state) { whole_run(state, kSequence); }
BENCHMARK(BM_StandardSequenceTests1To9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BringUpOnly(benchmark::State& state) { whole_run(state, kBringUp); }
BENCHMARK(BM_BringUpOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The virtual time a run covers, from its final state.
double virtual_seconds(const std::string& keys) {
  const fs::path dump =
      fs::temp_directory_path() / ("korax_bench_" + std::to_string(getpid()) + ".json");
  double seconds = -1;
  if (run_korax(keys, {"--dump-json", dump.string()})) {
    std::ifstream in(dump);
    seconds = nlohmann::json::parse(in, nullptr, false).value("virtual_seconds", -1.0);
  }
  std::error_code ec;
  fs::remove(dump, ec);
  return seconds;
}

// After the runs: each side's wall time (the median of the repetitions) and the virtual time.
class SequenceReporter : public korax::bench::MedianReporter {
 public:
  SequenceReporter() : MedianReporter(true) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto seq = ns_per_iteration_.find("BM_StandardSequenceTests1To9");
    const auto up = ns_per_iteration_.find("BM_BringUpOnly");
    if (seq == ns_per_iteration_.end() || up == ns_per_iteration_.end()) return;
    std::printf(
        "\nstandard sequence (tests 1 to 9): %.3f s of wall time for %.1f s of virtual time "
        "(goal: under 1 s); bring-up only: %.3f s for %.1f s\n",
        seq->second / 1e9, virtual_seconds(kSequence), up->second / 1e9, virtual_seconds(kBringUp));
  }
};

}  // namespace

int main(int argc, char** argv) {
  SequenceReporter reporter;
  return korax::bench::run_benchmarks(argc, argv, reporter);
}
