// The bring-up end to end: the built korax binary, headless with a key script, on the shipped
// scenarios. The screen printed when the script runs out, and the final-state dump, show where
// each run stopped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using testsupport::slurp;

struct Outcome {
  int status = -1;
  std::string screen;  // standard output: the last screen
  nlohmann::json dump;
};

class BringUpRun : public ::testing::Test {
 protected:
  // Runs korax on a shipped scenario with the key script given on standard input.
  Outcome run(const std::string& scenario, const std::string& keys) const {
    const fs::path dump = folder_ / "dump.json";
    const auto r = testsupport::run_program(
        testsupport::quoted(KORAX_BINARY) + " --scenario " +
            testsupport::quoted(fs::path(KORAX_SCENARIOS_DIR) / scenario) + " --disk " +
            testsupport::quoted(KORAX_TEST_DISK_DIR) + " --keys - --dump-json " +
            testsupport::quoted(dump),
        folder_, keys);
    return {r.status, r.out, nlohmann::json::parse(slurp(dump))};
  }

  testsupport::TestFolder folder_{"korax_e2e_bringup"};  // gtest names the test before making it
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
