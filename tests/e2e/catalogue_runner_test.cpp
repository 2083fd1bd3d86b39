// korax-catalogue as a careful runner: a named pipe where a scenario should be is refused at once,
// two scenarios of one name run with files of their own, and a signal ends its korax runs and
// takes its temporary folder away.

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::quoted;
using ::testing::HasSubstr;

const char kNoCard[] =
    R"({"card": null, "expected": {"codes": ["V10"], "end_screen": "DIAGNOSTICS HAS COMPLETED."}})";

TEST(CatalogueRunner, ANamedPipeAsAScenarioIsRefusedAtOnce) {
  const testsupport::TestFolder folder("catalogue_pipe");
  fs::create_directories(folder / "cat");
  ASSERT_EQ(::mkfifo((folder / "cat" / "pipe.json").c_str(), 0600), 0);
  for (const fs::path& given : {folder / "cat" / "pipe.json", folder / "cat"}) {
    SCOPED_TRACE(given);
    const auto r = testsupport::run_program(
        "timeout 20 " + quoted(KORAX_CATALOGUE_BINARY) + " " + quoted(given), folder);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "korax-catalogue: " + (folder / "cat" / "pipe.json").string() +
                         " is not a regular file (a device, a pipe or a socket)\n");
  }
}

TEST(CatalogueRunner, ScenariosOfOneNameRunWithFilesOfTheirOwn) {
  const testsupport::TestFolder folder("catalogue_names");
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  std::ofstream(folder / "a" / "x.json") << kNoCard;
  // The same name, another fault: the bring-up stops at another box.
  std::ofstream(folder / "b" / "x.json")
      << R"({"card": {"faults": {"logic": "corrupt"}}, "expected": {"codes": ["V20"]}})";
  const auto r = testsupport::run_program(
      "timeout 120 " + quoted(KORAX_CATALOGUE_BINARY) + " -j 2 --disk " +
          quoted(KORAX_TEST_DISK_DIR) + " --keep " + quoted(folder / "kept") + " " +
          quoted(folder / "a" / "x.json") + " " + quoted(folder / "b" / "x.json"),
      folder);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("2 passed, 0 failed"));
  EXPECT_THAT(testsupport::slurp(folder / "kept" / "x.report.json"), HasSubstr("\"V10\""));
  EXPECT_THAT(testsupport::slurp(folder / "kept" / "x-2.report.json"), HasSubstr("\"V20\""));
  EXPECT_TRUE(fs::exists(folder / "kept" / "x-2.out.txt"));
}

// A folder's scenarios include those of the folders inside it (the fault strengths' folder
// within the catalogue's): its own files first, then each inner folder's.
TEST(CatalogueRunner, AFolderRunsTheScenariosOfItsInnerFoldersToo) {
  const testsupport::TestFolder folder("catalogue_inner");
  fs::create_directories(folder / "cat" / "inner");
  std::ofstream(folder / "cat" / "z-top.json") << kNoCard;
  std::ofstream(folder / "cat" / "inner" / "a-inner.json")
      << R"({"card": {"faults": {"logic": "corrupt"}}, "expected": {"codes": ["V20"]}})";
  std::ofstream(folder / "cat" / "inner" / "notes.txt") << "not a scenario";
  const auto r = testsupport::run_program("timeout 120 " + quoted(KORAX_CATALOGUE_BINARY) +
                                              " -j 2 --disk " + quoted(KORAX_TEST_DISK_DIR) + " " +
                                              quoted(folder / "cat"),
                                          folder);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("2 passed, 0 failed"));
  const auto top = r.out.find("z-top"), inner = r.out.find("a-inner");
  ASSERT_NE(top, std::string::npos) << r.out;
  ASSERT_NE(inner, std::string::npos) << r.out;
  EXPECT_LT(top, inner) << r.out;
}

// The korax processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> pids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid …
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && line.find("(korax)") != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST(CatalogueRunner, ASignalEndsItsRunsAndTakesItsFolderAway) {
  const testsupport::TestFolder folder("catalogue_signal");
  fs::create_directories(folder / "tmp");
  fs::create_directories(folder / "cat");
  // Healthy cards: each run takes seconds of wall time.
  for (const char* name : {"one.json", "two.json"})
    std::ofstream(folder / "cat" / name)
        << R"({"expected": {"codes": [], "end_screen": "DIAGNOSTICS HAS SUCCESSFULLY COMPLETED."}})";
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      ::execl(KORAX_CATALOGUE_BINARY, KORAX_CATALOGUE_BINARY, "-j", "2", "--disk",
              KORAX_TEST_DISK_DIR, (folder / "cat").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::vector<pid_t> runs;
    for (int i = 0; i < 2000 && runs.size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      runs = children_of(pid);
    }
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_FALSE(fs::is_empty(folder / "tmp"));
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // Its runs are gone (reaped by it: no process of that number is left), and so is its folder.
    for (const pid_t run : runs) EXPECT_NE(::kill(run, 0), 0) << run;
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
  }
}

}  // namespace
}  // namespace korax::e2e
