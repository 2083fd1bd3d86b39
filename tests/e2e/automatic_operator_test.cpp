// The automatic operator as the product has it: `korax --operator auto` on the healthy card to the
// end of the run with its report and transcript, the test menu's paths, a question it has no rule
// for, the command line, the README's copy of its rules, and the catalogue runner's verdicts (what
// it may include is a row of the tree's walls, tests/walls_test.cpp).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/launcher/launcher.h"
#include "host/operator/automatic_operator.h"
#include "machine/machine.h"
#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::quoted;
using testsupport::slurp;

const fs::path kSource = fs::path(KORAX_SCENARIOS_DIR).parent_path();

struct AutoRun {
  testsupport::RunResult result;
  nlohmann::json report;
  std::string transcript;
};

AutoRun korax_auto(const testsupport::TestFolder& folder, const std::string& more) {
  AutoRun r;
  r.result = testsupport::run_program(quoted(KORAX_BINARY) + " --disk " +
                                          quoted(KORAX_TEST_DISK_DIR) + " --operator auto" +
                                          " --report " + quoted(folder / "r.json") +
                                          " --transcript " + quoted(folder / "t.txt") + more,
                                      folder);
  if (fs::exists(folder / "r.json")) r.report = nlohmann::json::parse(slurp(folder / "r.json"));
  r.transcript = slurp(folder / "t.txt");
  return r;
}

std::vector<int> tests_of(const nlohmann::json& report) {
  std::vector<int> out;
  for (const auto& t : report["tests"]) out.push_back(t["test"].get<int>());
  return out;
}

TEST(AutomaticOperator, RunsTheHealthyCardsNormalModeToTheEndAndReportsIt) {
  const testsupport::TestFolder folder("auto");
  const AutoRun run = korax_auto(folder, "");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const nlohmann::json& r = run.report;
  EXPECT_EQ(r["mode"], "normal");
  EXPECT_EQ(tests_of(r), (std::vector<int>{24, 1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 22, 23}));
  for (const auto& t : r["tests"]) EXPECT_EQ(t["result"], "passed") << t;
  ASSERT_EQ(r["questions"].size(), 25u);
  std::set<int> asked;
  for (const auto& q : r["questions"]) {
    EXPECT_EQ(q["answer"], "Y") << q;
    EXPECT_FALSE(q["reason"].get<std::string>().empty()) << q;
    EXPECT_EQ(q["by"], "the automatic operator") << q;
    asked.insert(q["question"].get<int>());
  }
  EXPECT_EQ(asked, (std::set<int>{10, 11, 30, 31, 40, 60, 61, 62, 66, 68, 69, 690, 691, 692, 693,
                                  70, 71, 80, 81, 90, 91, 210, 211, 220, 221}));
  EXPECT_TRUE(r["error_boxes"].empty());
  EXPECT_EQ(r["end_screen"], "DIAGNOSTICS HAS SUCCESSFULLY COMPLETED.");
  EXPECT_EQ(r["verdict"], "passed");
  EXPECT_EQ(r["ended"], "the end-of-run screen");
  EXPECT_GT(r["virtual_seconds"].get<double>(), 100.0);  // minutes of virtual time
  EXPECT_GT(r["wall_seconds"].get<double>(), 0.0);
  // Each answer stands in the transcript with what was measured, under the key's header.
  EXPECT_THAT(run.transcript, HasSubstr("--- operator: q11 Y: band 4 nearest Red, its sample Red"));
  EXPECT_THAT(run.transcript, HasSubstr("--- operator: q210 Y: right channel"));
  EXPECT_THAT(run.result.out, HasSubstr("DIAGNOSTICS HAS SUCCESSFULLY COMPLETED."));
}

TEST(AutomaticOperator, ReportsEachErrorBoxWithItsTestAndTheTestAsFailed) {
  const testsupport::TestFolder folder("auto");
  const AutoRun run = korax_auto(folder, " --scenario " + quoted(fs::path(KORAX_SCENARIOS_DIR) /
                                                           "fb-stuck-bit.json"));
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const nlohmann::json& boxes = run.report["error_boxes"];
  ASSERT_EQ(boxes.size(), 2u) << run.report.dump(2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(boxes[i]["number"], i + 1);
    EXPECT_EQ(boxes[i]["code"], "V200");
    EXPECT_EQ(boxes[i]["message"], "Video RAM Error.");
    EXPECT_EQ(boxes[i]["test"], 2);
  }
  EXPECT_LT(boxes[0]["virtual_seconds"], boxes[1]["virtual_seconds"]);
  EXPECT_EQ(run.report["tests"].back()["test"], 2);
  EXPECT_EQ(run.report["tests"].back()["result"], "failed");
  EXPECT_EQ(run.report["verdict"], "failed");
}

// The test menu's way: every group and both controls screens, then back to DOS.
TEST(AutomaticOperator, TakesTheTestMenuInAdvancedAndFactoryMode) {
  for (const std::string mode : {"advanced", "factory"}) {
    const testsupport::TestFolder folder("auto");
    const AutoRun run =
        korax_auto(folder, " --mode " + mode + " --dump-json " + quoted(folder / "d.json"));
    ASSERT_EQ(run.result.status, 0) << mode << run.result.err;
    // Everything the program did, factory mode's overlay key of test 4 included, is modelled.
    EXPECT_EQ(nlohmann::json::parse(slurp(folder / "d.json"))["log"], nlohmann::json::array())
        << mode;
    EXPECT_EQ(run.report["mode"], mode);
    // Test 2 draws no title in these modes (a blank graphics screen).
    EXPECT_EQ(tests_of(run.report),
              (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 24, 21, 22, 23}));
    EXPECT_TRUE(run.report["questions"].empty());
    EXPECT_EQ(run.report["end_screen"], "DIAGNOSTICS HAS SUCCESSFULLY COMPLETED.");
    EXPECT_THAT(run.transcript, HasSubstr("--- operator: 26 - RETURN TO DOS"));
  }
}

// A question the operator has no rule for stops the run with a message, and no key is guessed.
TEST(AutomaticOperator, StopsAtAQuestionItHasNoRuleFor) {
  const testsupport::TestFolder folder("auto");
  host::Options options;
  options.disk = KORAX_TEST_DISK_DIR;
  options.operator_auto = true;
  options.report = folder / "r.json";
  bool answered = false;
  const host::Program program = [&](machine::Pc& pc) {
    pc.stdout_write("Is the parrot singing? (Y/N)");
    pc.dos_read_key();
    answered = true;
  };
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(host::run_korax(options, program, in, out, err), host::kExitOperatorStopped);
  EXPECT_FALSE(answered);
  EXPECT_THAT(err.str(),
              HasSubstr("no rule for the question \"Is the parrot singing? (Y/N)\""));
  const auto report = nlohmann::json::parse(slurp(folder / "r.json"));
  EXPECT_THAT(report["ended"].get<std::string>(), HasSubstr("the operator stopped"));
}

// A program that shows one screen and reads keys without ever changing it (at most `most` keys,
// so that an operator without a bound fails the test rather than hangs it), counting the keys.
struct FrozenScreen {
  int keys = 0;
  host::Program program(std::function<void(machine::Pc&)> draw, int most = 400) {
    return [this, draw, most](machine::Pc& pc) {
      draw(pc);
      while (keys < most) {
        if (pc.dos_read_key() == 0) pc.dos_read_key();  // an arrow comes as 0 and its scan code
        ++keys;
      }
    };
  }
};

int run_frozen(host::Program program, const testsupport::TestFolder& folder, const std::string& mode,
               std::string& err) {
  host::Options options;
  options.disk = KORAX_TEST_DISK_DIR;
  options.operator_auto = true;
  options.mode = mode;
  options.report = folder / "r.json";
  std::istringstream in;
  std::ostringstream out, errs;
  const int status = host::run_korax(options, program, in, out, errs);
  err = errs.str();
  return status;
}

// Every repeated key is bounded: a prompt that stays the same whatever is typed, and a test menu
// whose highlight never follows the arrow keys, each stop the run (status 4) with a message after
// a bounded number of keys instead of typing until the time limit.
TEST(AutomaticOperator, StopsAtAScreenThatDoesNotChangeAfterABoundedNumberOfKeys) {
  const testsupport::TestFolder folder("auto-bounds");
  const auto text_at = [](machine::Pc& pc, int row, int col, std::string_view s, std::uint8_t attr) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto at = static_cast<std::uint32_t>((row * 80 + col + static_cast<int>(i)) * 2);
      pc.poke_text(at, static_cast<std::uint8_t>(s[i]));
      pc.poke_text(at + 1, attr);
    }
  };
  {
    FrozenScreen screen;
    std::string err;
    const int status = run_frozen(screen.program([&](machine::Pc& pc) {
                                    pc.bios_set_mode(3);
                                    text_at(pc, 12, 20, "Press Enter to continue", 0x07);
                                  }),
                                  folder, "normal", err);
    EXPECT_EQ(status, host::kExitOperatorStopped) << err;
    EXPECT_THAT(err, HasSubstr("the screen stayed the same after 40 keys (\"Press Enter to continue\")"));
    EXPECT_EQ(screen.keys, 40);  // the look after the 40th key stops it
  }
  {
    // The menu's rows, the first item at row 8, and a highlight stuck on row 12: the operator
    // presses Up towards "0 - Run tests 1 through 9" and the highlight stays where it is.
    FrozenScreen screen;
    std::string err;
    const int status = run_frozen(
        screen.program([&](machine::Pc& pc) {
          pc.bios_set_mode(3);
          text_at(pc, 3, 10, "Use the Up and Down Arrow keys to select a test", 0x07);
          const char* items[] = {" 0 - Run tests 1 through 9", " 1 - VGA pass through",
                                 " 2 - Video RAM", " 3 - Color bars", " 4 - Stripes",
                                 " 5 - Black level", " 6 - Show video"};
          for (int k = 0; k < 7; ++k) {
            const std::uint8_t attr = k == 4 ? 0x70 : 0x07;
            std::string row = items[k];
            row.resize(50, ' ');  // the highlight's ground reaches past the item's name
            text_at(pc, 8 + k, 20, row, attr);
          }
        }),
        folder, "advanced", err);
    EXPECT_EQ(status, host::kExitOperatorStopped) << err;
    EXPECT_THAT(err, HasSubstr("the test menu's highlight did not reach \"0 - Run tests 1 through "
                               "9\" after 26 keys"));
    // The sign-on is not there: the menu's keys alone, 26 arrows, and no Enter on a wrong item.
    EXPECT_EQ(screen.keys, 26);
  }
}

TEST(AutomaticOperator, CommandLineMistakesStopBeforeTheRun) {
  const testsupport::TestFolder folder("auto");
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"--operator human", "--operator takes 'auto'"},
      {"--operator auto --mode expert", "--mode takes normal, advanced or factory"},
      {"--mode advanced", "--mode goes with --operator auto"},
      {"--operator auto --keys -", "two operators"},
      {"--operator auto --report /nonexistent/r.json", "cannot write /nonexistent/r.json"},
      {"--operator auto --report /nonexistent/r.html", "cannot write /nonexistent/r.html"},
      {"--operator auto --report a.json --report b.txt", "--report is given twice for a JSON report"},
      {"--operator auto --report a.html --report b.HTM", "--report is given twice for a page"},
  };
  for (const auto& c : cases) {
    const auto r = testsupport::run_program(quoted(KORAX_BINARY) + " " + c.args, folder);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args;
  }
}

// A VGA colour channel stuck off or full on leaves every screen readable: the sign-on is read,
// and in the test menu the highlight is found as the row that stands out, so the operator walks
// the whole menu to DOS within the bound of its keys.
TEST(AutomaticOperator, WalksTheTestMenuWhateverColoursTheVgaShows) {
  const testsupport::TestFolder folder("auto-vga");
  struct Case {
    const char* fault;
    const char* mode;
  } cases[] = {{R"({"channel": "r", "level": 0})", "advanced"},
               {R"({"channel": "g", "level": 1})", "factory"}};
  for (const Case& c : cases) {
    std::ofstream(folder / "s.json") << R"({"card": {"faults": {"vga_channel_stuck": )" << c.fault
                                     << "}}}";
    const AutoRun run = korax_auto(folder, std::string(" --mode ") + c.mode + " --scenario " +
                                               quoted(folder / "s.json"));
    EXPECT_EQ(run.result.status, 0) << c.fault << run.result.err;
    EXPECT_THAT(run.transcript, HasSubstr("26 - RETURN TO DOS: the item is highlighted")) << c.fault;
  }
}

// The README lists the rules as the code has them.
TEST(AutomaticOperator, TheReadmeListsEveryRule) {
  const std::string readme = slurp(kSource / "README.md");
  for (const op::QuestionRule& rule : op::question_rules()) {
    EXPECT_THAT(readme, HasSubstr("| " + std::to_string(rule.number) + " |")) << rule.number;
    EXPECT_THAT(readme, HasSubstr(std::string(rule.measure))) << rule.number;
  }
}

TEST(ScenarioExpected, TheCataloguesFieldIsCheckedAndOtherwiseIgnored) {
  EXPECT_NO_THROW(machine::parse_scenario(
      R"({"expected": {"codes": ["V100"], "end_screen": "DIAGNOSTICS HAS COMPLETED."}})"));
  EXPECT_NO_THROW(machine::parse_scenario(R"({"card": null, "expected": {}})"));
  for (const char* bad : {R"({"expected": []})", R"({"expected": {"codes": "V10"}})",
                          R"({"expected": {"codes": [10]}})", R"({"expected": {"code": []}})",
                          R"({"expected": {"end_screen": 1}})"})
    EXPECT_THROW(machine::parse_scenario(bad), machine::ScenarioError) << bad;
}

// The runner compares what each run showed with what its scenario names, and stops a run that
// does not end.
TEST(Catalogue, AMismatchAndARunThatDoesNotEndFailTheCatalogue) {
  const testsupport::TestFolder folder("catalogue");
  fs::create_directories(folder / "cat");
  std::ofstream(folder / "cat" / "no-card.json")
      << R"({"card": null, "expected": {"codes": ["V20"], "end_screen": "DIAGNOSTICS HAS COMPLETED."}})";
  std::ofstream(folder / "cat" / "right.json")
      << R"({"card": null, "expected": {"codes": ["V10"], "end_screen": "DIAGNOSTICS HAS COMPLETED."}})";
  auto r = testsupport::run_program(quoted(KORAX_CATALOGUE_BINARY) + " -j 2 --disk " +
                                        quoted(KORAX_TEST_DISK_DIR) + " " + quoted(folder / "cat"),
                                    folder);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("no-card"));
  EXPECT_THAT(r.out, HasSubstr("MISMATCH"));
  EXPECT_THAT(r.out, HasSubstr("1 passed, 1 failed"));

  // A korax that never ends is stopped at the time-out.
  const fs::path hang = folder.file("hang.sh", "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(hang, fs::perms::owner_all);
  r = testsupport::run_program(quoted(KORAX_CATALOGUE_BINARY) + " --timeout 0.5 --korax " +
                                   quoted(hang) + " " + quoted(folder / "cat" / "right.json"),
                               folder);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("stopped after the time-out"));
}

}  // namespace
}  // namespace korax::e2e
