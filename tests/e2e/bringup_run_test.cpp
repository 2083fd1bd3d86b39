// The bring-up end to end: the built korax binary, headless with a key script, on the shipped
// scenarios. The screen printed when the script runs out, and the final-state dump, show where
// each run stopped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;
  std::string screen;  // standard output: the last screen
  nlohmann::json dump;
};

class BringUpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korax_e2e_bringup_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs korax on a shipped scenario with the key script given on standard input.
  Outcome run(const std::string& scenario, const std::string& keys) const {
    const fs::path in = dir_ / "keys.txt", out = dir_ / "out.txt", dump = dir_ / "dump.json";
    std::ofstream(in) << keys;
    const std::string cmd = std::string(KORAX_BINARY) + " --scenario " + KORAX_SCENARIOS_DIR +
                            "/" + scenario + " --disk " + KORAX_TEST_DISK_DIR +
                            " --keys - --dump-json " + dump.string() + " <" + in.string() + " >" +
                            out.string() + " 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.screen = slurp(out);
    r.dump = nlohmann::json::parse(slurp(dump));
    return r;
  }

  fs::path dir_;
};

TEST_F(BringUpRun, TheHealthyCardComesUpToThePrerequisitesScreen) {
  const Outcome r = run("healthy.json", "Enter");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.screen, HasSubstr("The following prerequisites must be met in order for the"));
  EXPECT_EQ(r.dump["stdout"], "");
  // The logic load, 25 frames of the interrupt check, the detection's waits: seconds.
  EXPECT_GT(r.dump["virtual_seconds"].get<double>(), 2.0);
  // The card ends in its known state: video output off, full-screen window.
  EXPECT_EQ(r.dump["ports"]["0x0332"], 2);
  EXPECT_EQ(r.dump["ports"]["0x0324"], 0);
}

TEST_F(BringUpRun, UnderDosTenTheBringUpRowsStayOnTheScreen) {
  const Outcome r = run("dos10.json", "^F");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.screen, HasSubstr("QUORVANE VIDEO ADAPTER DIAGNOSTICS"));
  for (const char* row : {"INITIALIZING PLA................DONE",
                          "INITIALIZING ADAPTER............DONE",
                          "LOADING PATTERN RAM.............DONE",
                          "CLEARING VIDEO BUFFER...........DONE"})
    EXPECT_THAT(r.screen, HasSubstr(row));
  EXPECT_THAT(r.screen, Not(HasSubstr("CHECKING INTERRUPT")));
  EXPECT_EQ(r.dump["stdout"], "\r\nBase address = 3300");
}

TEST_F(BringUpRun, EachFailingStepStopsAtItsBox) {
  const struct {
    const char* scenario;
    const char* code;
    const char* message;
    const char* last_row;  // the last bring-up row above the box
  } cases[] = {
      {"logic-corrupt.json", "ERROR #V20", "Adapter not initialized.", "INITIALIZING PLA"},
      {"no-init-file.json", "ERROR #V30", "Could not open KORAX.RAW", "INITIALIZING PLA"},
      {"init-file-unreadable.json", "ERROR #V40", "Could not read KORAX.RAW",
       "INITIALIZING PLA"},
      {"control-readback.json", "ERROR #V50", "Error reading adapter registers.",
       "INITIALIZING ADAPTER"},
      {"no-8444.json", "ERROR #V60", "Error IIC BUS failure.", "INITIALIZING ADAPTER"},
      {"no-interrupt.json", "ERROR #A1002", "Interrupt Failure", "CHECKING INTERRUPT"},
      {"no-source.json", "ERROR #V70", "Error no Video Source.", "CHECKING INTERRUPT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const Outcome r = run(c.scenario, "Enter");
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.screen, HasSubstr(c.code));
    EXPECT_THAT(r.screen, HasSubstr(c.message));
    EXPECT_THAT(r.screen, HasSubstr(c.last_row));
  }
}

TEST_F(BringUpRun, FactoryModeTellsWhichChipFailedAndGoesOn) {
  const struct {
    const char* scenario;
    const char* out;
  } cases[] = {
      {"no-8444.json",
       "\r\nBase address = 300\r\nIIC failure to find the 8444 chip"
       "\r\nIIC failure to initialize 8444 chip"},
      {"silent-6300.json", "\r\nBase address = 300\r\nIIC failure to initialize 6300 chip"},
      {"silent-9051.json", "\r\nBase address = 300\r\nIIC failure to initialize 9051 chip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    // Y at each box; the 9051 that does not answer also leaves detection without a source.
    const Outcome r = run(c.scenario, "^F y y y");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.dump["stdout"], c.out);
  }
}

}  // namespace
}  // namespace korax::e2e
