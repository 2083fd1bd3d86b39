// Tests 21 to 23 headless on the healthy card, timed as a whole process: the built korax runs a
// key script that goes to the audio menu in advanced mode, runs "20 - Run tests 21 through 23"
// (two playbacks of KORAX.DAT, a recording and its playback, the five loop-back steps, each
// followed by its pause) and returns to DOS. The wall time of the process, start-up, bring-up and
// all, against the goal of half a second; the virtual time it covered is printed beside it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef KORAX_BINARY
#error "the build names the korax binary in KORAX_BINARY"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kKeys =
    "^A Enter\n"
    "Down Down Down Down Down Down Down Down Down Down Down Enter  # 11 - AUDIO TEST MENU\n"
    "Enter     # 20 - Run tests 21 through 23\n"
    "Up Enter  # 26 - RETURN TO DOS\n";

// Runs korax with the key script; its exit status, or -1.
int run_korax(const fs::path& keys, const fs::path& dump) {
  std::vector<std::string> args = {KORAX_BINARY, "--disk", KORAX_DISK_DIR, "--keys", keys.string()};
  if (!dump.empty()) args.insert(args.end(), {"--dump-json", dump.string()});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void BM_AudioTests21To23AsAProcess(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("korax_bench_audio_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path keys = dir / "audio.keys", dump = dir / "dump.json";
  std::ofstream(keys) << kKeys;
  // Once beforehand, for the virtual time and to see that the run ends as it should.
  if (run_korax(keys, dump) != 0) {
    state.SkipWithError("korax did not end with status 0");
    fs::remove_all(dir);
    return;
  }
  std::ifstream in(dump);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = text.find("\"virtual_seconds\":");
  if (at != std::string::npos) state.counters["virtual_s"] = std::stod(text.substr(at + 18));
  if (text.find("SUCCESSFULLY COMPLETED") == std::string::npos)
    state.SkipWithError("the run did not end as a success");

  for (auto _ : state) {
    if (run_korax(keys, {}) != 0) state.SkipWithError("korax failed");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_AudioTests21To23AsAProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
