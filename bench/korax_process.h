#pragma once
// Runs the built korax as a whole process for the benchmarks that time whole runs: headless on
// the build's diskette with a key script, its screen thrown away.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#ifndef KORAX_BINARY
#error "the build names the korax binary in KORAX_BINARY"
#endif

extern char** environ;

namespace korax::bench {

// Runs korax with the key script and any further options; its exit status, or -1 when it could
// not be started or did not exit by itself.
inline int run_korax(const std::string& keys, std::vector<std::string> more = {}) {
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
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The final state of one run with the key script (--dump-json), or null when it failed.
inline nlohmann::json final_state(const std::string& keys) {
  const std::filesystem::path dump = std::filesystem::temp_directory_path() /
                                     ("korax_bench_" + std::to_string(getpid()) + ".json");
  nlohmann::json state;
  if (run_korax(keys, {"--dump-json", dump.string()}) == 0) {
    std::ifstream in(dump);
    state = nlohmann::json::parse(in, nullptr, false);
    if (state.is_discarded()) state = nullptr;
  }
  std::error_code ec;
  std::filesystem::remove(dump, ec);
  return state;
}

// A key script written to a file of the temporary folder for the benchmark's lifetime.
class KeyFile {
 public:
  KeyFile(const std::string& name, const std::string& text)
      : path_(std::filesystem::temp_directory_path() /
              ("korax_bench_" + std::to_string(getpid()) + "_" + name + ".keys")) {
    std::ofstream(path_) << text;
  }
  ~KeyFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace korax::bench
