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
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::quoted;
using ::testing::HasSubstr;

// A test runner that shards these tests (GTEST_SHARD_INDEX, GTEST_TOTAL_SHARDS) would shard the
// catalogues they run too: once the tests' own share is chosen, their programs run whole lists.
class WholeListsInTheTests : public ::testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("GTEST_SHARD_INDEX");
    ::unsetenv("GTEST_TOTAL_SHARDS");
  }
};
[[maybe_unused]] ::testing::Environment* const kWholeLists =
    ::testing::AddGlobalTestEnvironment(new WholeListsInTheTests);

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

// The table and pages without the wall seconds, which differ from run to run: a row's last
// figure, the page's last cell of a row, its line of the whole run's time and a run's own.
std::string without_wall_times(const std::string& text) {
  static const std::regex row_wall(R"((\d+\.\d) +\d+\.\d\d)"), cell_wall(R"(<td>[0-9.]+</td></tr>)"),
      all_wall(R"(in [0-9.]+ s of wall time)"), run_wall(R"(Wall time</dt><dd>[0-9.]+)");
  std::string out = std::regex_replace(text, row_wall, "$1 W");
  out = std::regex_replace(out, cell_wall, "<td>W</td></tr>");
  out = std::regex_replace(out, run_wall, "Wall time</dt><dd>W");
  return std::regex_replace(out, all_wall, "in W s of wall time");
}

// The table's rows: every line but the one under them that says how the runs ran.
std::string rows(const std::string& table) {
  std::istringstream in(without_wall_times(table));
  std::string out, line;
  while (std::getline(in, line))
    if (line.find(" of wall time") == std::string::npos) out += line + "\n";
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Four machines' shares of one list, merged, are the table and page one machine makes of it;
// a share missing or given twice is refused.
TEST(CatalogueRunner, FourShardsMergedGiveTheOneMachineResult) {
  const testsupport::TestFolder folder("catalogue_shards");
  fs::create_directories(folder / "cat" / "inner");
  const char logic[] = R"({"card": {"faults": {"logic": "corrupt"}}, "expected": {"codes": ["V20"]}})";
  std::ofstream(folder / "cat" / "a.json") << kNoCard;
  std::ofstream(folder / "cat" / "b.json") << logic;
  std::ofstream(folder / "cat" / "c.json") << R"({"card": null, "expected": {"codes": ["V20"]}})";
  std::ofstream(folder / "cat" / "d.json") << logic;
  std::ofstream(folder / "cat" / "inner" / "a.json") << kNoCard;  // runs as a-2
  const std::string catalogue = "timeout 120 " + quoted(KORAX_CATALOGUE_BINARY);
  const std::string run = catalogue + " -j 2 --disk " + quoted(KORAX_TEST_DISK_DIR) + " ";
  const auto one = testsupport::run_program(
      run + "--keep " + quoted(folder / "one") + " --html " + quoted(folder / "one.html") + " " +
          quoted(folder / "cat"),
      folder);
  ASSERT_EQ(one.status, 1) << one.out << one.err;  // c.json's mismatch
  std::string shards;
  std::size_t rows_run = 0;
  for (int k = 1; k <= 4; ++k) {
    const std::string keep = "k" + std::to_string(k);
    // The second as a test runner names it, from 0.
    const std::string share = k == 2 ? "env GTEST_SHARD_INDEX=1 GTEST_TOTAL_SHARDS=4 " : "";
    const auto r = testsupport::run_program(
        share + run + (k == 2 ? "" : "--shard " + std::to_string(k) + "/4 ") + "--keep " +
            quoted(folder / keep) + " --html " + quoted(folder / (keep + ".html")) + " " +
            quoted(folder / "cat"),
        folder);
    EXPECT_THAT(r.out, HasSubstr("of 5 (shard " + std::to_string(k) + "/4)")) << r.out << r.err;
    rows_run += static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')) - 3;
    shards += " " + quoted(folder / keep);
  }
  EXPECT_EQ(rows_run, 5u);
  fs::create_directories(folder / "merged");
  const auto merged = testsupport::run_program(
      catalogue + " --merge --html " + quoted(folder / "merged" / "one.html") + shards, folder);
  EXPECT_EQ(merged.status, 1) << merged.out << merged.err;
  EXPECT_EQ(rows(merged.out), rows(one.out));
  EXPECT_THAT(rows(one.out), HasSubstr("4 passed, 1 failed"));
  EXPECT_THAT(merged.out, HasSubstr("5 scenarios from 4 shards"));
  EXPECT_EQ(without_wall_times(testsupport::slurp(folder / "merged" / "one.html")),
            without_wall_times(testsupport::slurp(folder / "one.html")));
  ASSERT_EQ(names_in(folder / "merged" / "one-runs"), names_in(folder / "one-runs"));
  for (const std::string& page : names_in(folder / "one-runs")) {
    SCOPED_TRACE(page);
    EXPECT_EQ(without_wall_times(testsupport::slurp(folder / "merged" / "one-runs" / page)),
              without_wall_times(testsupport::slurp(folder / "one-runs" / page)));
  }

  // A summary whose run has a number where its end screen stands.
  fs::create_directories(folder / "odd");
  std::ofstream(folder / "odd" / "shard.json")
      << R"({"shard": 1, "shards": 1, "scenarios": 1, "list": "x", "runs": [{"index": 0, "name": "a", "end": 5}]})";
  const struct {
    std::string folders, message;
  } refused[] = {
      {" " + quoted(folder / "odd"), "korax-catalogue: --merge " + (folder / "odd").string() + ": " +
                                         (folder / "odd" / "shard.json").string() + " is not a shard's summary\n"},
      {" " + quoted(folder / "k1") + " " + quoted(folder / "k2") + " " + quoted(folder / "k4"),
       "korax-catalogue: --merge: shard 3/4 is missing (3 of 4 given)\n"},
      {shards + " " + quoted(folder / "k3"),
       "korax-catalogue: --merge: shard 3/4 is given twice, in " + (folder / "k3").string() +
           " and " + (folder / "k3").string() + "\n"},
      {shards + " " + quoted(folder / "one"),
       "korax-catalogue: --merge " + (folder / "one").string() + " holds a shard of another list than " +
           (folder / "k1").string() + " (1 shards of 5 scenarios against 4 of 5, or other names)\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.folders);
    const auto r = testsupport::run_program(catalogue + " --merge" + c.folders, folder);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace korax::e2e
