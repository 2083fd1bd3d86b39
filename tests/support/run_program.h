#pragma once
// What the end-to-end tests share: a folder of the running test's own, whole files read back, and
// a built program run in a shell with its standard streams in files.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace korax::testsupport {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A path for the shell's command line, in single quotes. The test folders hold no quotes.
inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// An empty folder for the running test alone: <temp>/<prefix>.<pid>/<test name>, per process so
// that two builds' test runs at the same time keep apart. Removed, with its parent, at the end.
class TestFolder {
 public:
  explicit TestFolder(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / (prefix + "." + std::to_string(::getpid())) /
           (info ? info->name() : "outside-a-test");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TestFolder() {
    std::error_code ec;
    fs::remove_all(dir_.parent_path(), ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const fs::path& path() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  // Writes `text` to the file `name` in the folder and returns its path.
  fs::path file(const std::string& name, const std::string& text) const {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  fs::path dir_;
};

struct RunResult {
  int status = -1;  // the exit status; -1 when a signal ended the program
  std::string out, err;
};

// What the shell command line `command` prints on its standard output.
inline std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Runs the shell command line `command` with `input` as its standard input (no terminal
// anywhere), its standard output and error kept in files of `folder`.
inline RunResult run_program(const std::string& command, const TestFolder& folder,
                             const std::string& input = "") {
  const fs::path in = folder.file("stdin.txt", input), out = folder / "stdout.txt",
                 err = folder / "stderr.txt";
  const std::string line = command + " <" + quoted(in) + " >" + quoted(out) + " 2>" + quoted(err);
  const int rc = std::system(line.c_str());
  RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace korax::testsupport
