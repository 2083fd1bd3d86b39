// The test menu end to end: the built korax binary in advanced mode, headless, with a key script
// that loops a test until a held-back Esc, asks for an error code with F10 and returns to DOS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using testsupport::slurp;

TEST(MenuRun, ALoopUntilEscThenF10ThenReturnToDos) {
  const testsupport::TestFolder folder("korax_e2e_menu");
  const fs::path transcript = folder / "t.txt";
  const fs::path keys = folder.file("keys.txt",
                                    "^A Enter              # advanced mode, prerequisites\n"
                                    "Right Down Down Down Enter  # loop test 3\n"
                                    "@2s x @1s Esc          # x does not end the loop; Esc does\n"
                                    "Left Down F10 Enter    # test 4's error box\n"
                                    "Up Up Up Up Up Enter   # RETURN TO DOS\n");
  const auto run = testsupport::run_program(
      testsupport::quoted(KORAX_BINARY) + " --disk " + testsupport::quoted(KORAX_TEST_DISK_DIR) +
          " --keys " + testsupport::quoted(keys) + " --transcript " +
          testsupport::quoted(transcript),
      folder);
  const std::string& screen = run.out;
  const std::string log = slurp(transcript);

  EXPECT_EQ(run.status, 0) << run.err;
  // The end-of-run screen, failed by the box (and by the test that is not built yet).
  EXPECT_THAT(screen, HasSubstr("DIAGNOSTICS HAS COMPLETED."));
  // Test 4's box stood on the screen when the Enter that closed it was taken.
  EXPECT_THAT(log, HasSubstr("=== key 13 Enter"));
  const std::string box = log.substr(log.find("=== key 13 Enter"));
  EXPECT_THAT(box.substr(0, box.find("=== key 14")), HasSubstr("ERROR #V400"));

  // The loop's passes take the keys as they come.
  std::map<int, double> taken;
  const std::regex line(R"(=== key (\d+) \S+ t=([0-9.]+))");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    taken[std::stoi((*it)[1])] = std::stod((*it)[2]);
  ASSERT_EQ(taken.size(), 19u);
  EXPECT_NEAR(taken[8] - taken[7], 2.0, 0.1);  // x, two seconds into the loop
  EXPECT_NEAR(taken[9] - taken[8], 1.0, 0.1);  // Esc, a second later
  // The reset that closes the loop (seconds: it clears the frame buffer) came after the Esc:
  // the x had not ended the loop.
  EXPECT_GT(taken[10] - taken[9], 0.5);
}

TEST(MenuRun, AKeyHeldBackIntoAProbeIsDroppedByTheMenusFlush) {
  // F3 probes V2, which carries nothing: the probe takes seconds. The Down typed a second into
  // it waits in the type-ahead buffer, and the menu's next read flushes it, as it would a
  // person's key: the highlight stays on the first item.
  const testsupport::TestFolder folder("korax_e2e_menu");
  const fs::path dump = folder / "dump.json";
  const auto run = testsupport::run_program(
      testsupport::quoted(KORAX_BINARY) + " --disk " + testsupport::quoted(KORAX_TEST_DISK_DIR) +
          " --keys - --dump-json " + testsupport::quoted(dump),
      folder, "^A Enter F3 @1s Down");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Use the Up and Down Arrow keys to Highlight your selection"));
  const nlohmann::json d = nlohmann::json::parse(slurp(dump));
  // Item rows start at row 8, the item text at column 22: blue on light grey is the highlight.
  const auto attr = [&](int row) { return d["attrs"][row].get<std::string>().substr(2 * 22, 2); };
  EXPECT_EQ(attr(8), "71");
  EXPECT_EQ(attr(9), "17");
  // The probe did run for seconds past the Down's time.
  EXPECT_GT(d["virtual_seconds"].get<double>(), 8.0);
}

}  // namespace
}  // namespace korax::e2e
