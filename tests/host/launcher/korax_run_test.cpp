// The korax launcher end to end: the built binary (and, where a test needs its own program, the
// launcher library) on the repository's scenarios, headless with key scripts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "host/launcher/launcher.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using testsupport::RunResult;
using testsupport::slurp;

// Most tests here run the built binary as a separate process, feed it a key script on standard
// input, and check its exit status, its two streams and the files it leaves in the fixture's own
// folder. The transcript goes through shots(), which gives the screen at each key, and the JSON
// dump through dump(), which gives the machine's state at the end. A test must therefore name
// those files on the command line before it reads them. The last two tests call run_korax in this
// process instead, because they need a program of their own inside the run.
class KoraxRun : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& text) const {
    return folder_.file(name, text);
  }
  // Only joins the names and creates nothing, so it also serves for files that must be missing.
  fs::path path(const std::string& name) const { return folder_ / name; }
  static std::string scenario(const std::string& name) {
    return std::string(KORAX_SCENARIOS_DIR) + "/" + name;
  }

  // Runs the binary with standard input from `in` (no terminal anywhere).
  RunResult run(const std::string& args, const std::string& in = "") const {
    // Only the binary's path is quoted. The arguments are spliced in as they stand, so a path with
    // a space in it would split into two.
    return testsupport::run_program(testsupport::quoted(KORAX_BINARY) + " " + args, folder_, in);
  }

  nlohmann::json dump(const std::string& name = "dump.json") const {
    // Text that is not whole JSON makes parse throw, which fails the test; callers assert the exit
    // status first so that the run's own message is shown.
    return nlohmann::json::parse(slurp(path(name)));
  }

  testsupport::TestFolder folder_{"korax_run"};  // gtest names the test before making it
};

// The screens a transcript holds, one per key, with their header lines.
struct Shot {
  std::string header;
  std::vector<std::string> rows;
};
std::vector<Shot> shots(const std::string& transcript) {
  std::vector<Shot> out;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    // A header opens a new screen and each later line joins the last one opened. Blank lines are
    // kept, so an index into rows is the screen row; lines before the first header are dropped.
    if (line.starts_with("=== ")) out.push_back({line, {}});
    else if (!out.empty()) out.back().rows.push_back(line);
  }
  return out;
}

TEST_F(KoraxRun, NoCardShowsV10ThenTheEndOfRunScreenThenTheSignOn) {
  const RunResult r = run("--scenario " + scenario("no-card.json") + " --keys - --transcript " +
                           path("t.txt").string() + " --dump-json " + path("dump.json").string(),
                       "Enter   # normal mode\nEnter   # leave the error box\nEnter\n");
  ASSERT_EQ(r.status, 0) << r.err;

  const auto keys = shots(slurp(path("t.txt")));
  // Fatal, because the fixed indexes below would run past the end of a shorter vector.
  ASSERT_EQ(keys.size(), 3u);
  // One digit is enough for the key's number here; a script of ten keys or more would not match.
  const std::regex header(R"(=== key (\d) Enter t=(\d+\.\d{6}))");
  // Below zero, so that a first key at t=0 still passes the strictly increasing check.
  double last_t = -1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(keys[i].header, m, header)) << keys[i].header;
    EXPECT_EQ(m[1], std::to_string(i + 1));
    EXPECT_GT(std::stod(m[2]), last_t);
    last_t = std::stod(m[2]);
    EXPECT_EQ(keys[i].rows.size(), 25u);
  }
  EXPECT_THAT(keys[0].rows[23], HasSubstr("Press Enter to continue"));
  // The box, and no title line above it.
  EXPECT_EQ(keys[1].rows[11], "                    │              ERROR #V10             │");
  EXPECT_THAT(keys[1].rows[13], HasSubstr("       Could not find adapter."));
  EXPECT_EQ(keys[1].rows[1], "");
  EXPECT_THAT(keys[2].rows[2], HasSubstr("DIAGNOSTICS HAS COMPLETED."));
  EXPECT_THAT(keys[2].rows[2], Not(HasSubstr("SUCCESSFULLY")));
  // The script is used up at the next sign-on: that screen is the one printed.
  EXPECT_THAT(r.out, HasSubstr("Quorvane Video Adapter/A"));
  EXPECT_THAT(r.out, HasSubstr("Press Enter to continue"));
  // Exactly one 25-row screen was printed, with nothing before or after it.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);

  const auto d = dump();
  EXPECT_EQ(d["video_mode"], 2);
  EXPECT_EQ(d["border"], 0);
  ASSERT_EQ(d["cursor"].size(), 2u);
  ASSERT_EQ(d["screen"].size(), 25u);
  ASSERT_EQ(d["attrs"].size(), 25u);
  EXPECT_THAT(d["screen"][23].get<std::string>(), HasSubstr("Press Enter to continue"));
  for (const auto& row : d["attrs"]) {
    const std::string hex = row.get<std::string>();
    // 80 columns at two hex digits each.
    ASSERT_EQ(hex.size(), 160u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  // The first two cells of row 12, each with attribute 17h: light grey on blue.
  EXPECT_EQ(d["attrs"][12].get<std::string>().substr(0, 4), "1717");
  EXPECT_TRUE(d["stdout"].is_string());
  EXPECT_TRUE(d["bells"].is_number_integer());
  EXPECT_GT(d["virtual_seconds"].get<double>(), 0.0);
  EXPECT_TRUE(d["ports"].is_object());
  EXPECT_TRUE(d["ports"].empty());  // no card: nothing of a card was written
}

// The script holds a single Enter, which leaves the sign-on. It is then used up while the error
// box waits for its key, so the dump catches the box on the screen.
TEST_F(KoraxRun, NoCardErrorBoxIsRedOverRowsTenToTwentyTwo) {
  const RunResult r = run("--scenario " + scenario("no-card.json") + " --keys - --dump-json " +
                           path("dump.json").string(),
                       "Enter");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto d = dump();
  std::string red;
  // Columns 20 to 58 are 39 cells, so the pattern is 78 digits long; 47h is light grey on red.
  for (int col = 20; col <= 58; ++col) red += "47";
  for (int row = 0; row < 25; ++row) {
    // Column 20 starts at digit 40, as each cell takes two digits.
    const std::string cells = d["attrs"][row].get<std::string>().substr(20 * 2, red.size());
    if (row >= 10 && row <= 22) EXPECT_EQ(cells, red) << row;
    else EXPECT_NE(cells, red) << row;
  }
  EXPECT_THAT(d["screen"][11].get<std::string>(), HasSubstr("ERROR #V10"));
}

TEST_F(KoraxRun, FactoryModeWithoutCardAsksToContinueThenReportsTheBaseAddress) {
  const RunResult r = run("--scenario " + scenario("no-card.json") + " --keys - --transcript " +
                           path("t.txt").string() + " --dump-json " + path("dump.json").string(),
                       "^F n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto keys = shots(slurp(path("t.txt")));
  ASSERT_EQ(keys.size(), 2u);
  // The first 13 characters end at the t of "t=", which leaves out the time.
  EXPECT_EQ(keys[1].header.substr(0, 13), "=== key 2 n t");
  EXPECT_THAT(keys[1].rows[21], HasSubstr("          Continue? (Y/N)."));
  EXPECT_EQ(dump()["stdout"], "\r\nBase address = 0");
  EXPECT_THAT(r.out, HasSubstr("DIAGNOSTICS HAS COMPLETED."));
}

TEST_F(KoraxRun, ScenarioSlotAndOptionByteReachTheProgram) {
  // Card in slot 6 with option byte 11: the I/O base is 0x3300.
  const RunResult r = run("--scenario " + scenario("dos10.json") + " --keys - --dump-json " +
                           path("dump.json").string(),
                       "^F");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto d = dump();
  EXPECT_THAT(d["stdout"].get<std::string>(), HasSubstr("Base address = 3300"));
  const std::regex port_name("0x[0-9A-F]{4}");
  // With no ports at all the loop below would check nothing and still pass.
  ASSERT_FALSE(d["ports"].empty());
  for (const auto& [port, value] : d["ports"].items()) {
    EXPECT_TRUE(std::regex_match(port, port_name)) << port;
    EXPECT_TRUE(value.is_number_unsigned()) << port;
  }
}

TEST_F(KoraxRun, UsageAndScenarioErrorsExitTwoWithOneLineNamingTheCulprit) {
  const auto bad_key = file("bad-key.json", R"({"dos_version": [5, 0], "colour": 1})");
  const auto bad_slot = file("bad-slot.json", R"({"card": {"slot": 8, "pos4": 0}})");
  // 1e999 is valid JSON syntax but too large for a double.
  const auto huge = file("huge.json", R"({"card": {"decoder_settle": 1e999}})");
  fs::create_directories(path("folder.json"));
  // The bad word stands on the second line, indented and before a good key, so the message must
  // count lines from 1 and pick out the right token.
  const auto bad_script = file("bad.keys", "Enter\n  Entr Esc\n");
  const auto keys = file("ok.keys", "Enter\n");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--bogus", "--bogus"},
      {"stray", "stray"},
      {"--keys", "--keys needs a value"},
      {"--scenario " + bad_key.string() + " --keys " + keys.string(), "'colour'"},
      {"--scenario " + bad_slot.string() + " --keys " + keys.string(), "'card.slot'"},
      {"--scenario " + path("missing.json").string() + " --keys " + keys.string(), "missing.json"},
      {"--scenario " + huge.string() + " --keys " + keys.string(), "'card.decoder_settle'"},
      {"--scenario " + path("folder.json").string() + " --keys " + keys.string(), "is a folder"},
      {"--keys " + bad_script.string(), "'Entr' at line 2"},
      {"--keys " + path("missing.keys").string(), "missing.keys"},
      {"--keys " + keys.string() + " --max-virtual 0", "--max-virtual"},
      {"--keys " + keys.string() + " --max-virtual 5x", "'5x'"},
      {"--keys " + keys.string() + " --disk " + path("nowhere").string(), "nowhere"},
      {"", "no terminal"},  // standard input is a file here, and no --keys
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A scenario's message names its file once.
  for (const char* name : {"missing.json", "huge.json", "bad-slot.json", "folder.json"}) {
    const RunResult r = run("--scenario " + path(name).string() + " --keys " + keys.string());
    // Equal first and last positions mean one occurrence. They are also equal when the name is
    // absent, which the next check rules out.
    EXPECT_EQ(r.err.find(name), r.err.rfind(name)) << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  }
}

TEST_F(KoraxRun, HelpExitsZero) {
  const RunResult r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("--max-virtual SECONDS"));
}

// The key may not be pressed before 20 s of virtual time, but the run may last only 10 s, so the
// limit comes first.
TEST_F(KoraxRun, AKeyHeldPastTheTimeLimitStopsTheRunWithStatusThree) {
  const RunResult r = run("--keys - --max-virtual 10 --dump-json " + path("dump.json").string(),
                       "@20s Enter");
  EXPECT_EQ(r.status, 3);
  EXPECT_THAT(r.err, HasSubstr("virtual-time limit"));
  EXPECT_THAT(r.out, HasSubstr("Press Enter to continue"));  // the screen as it stood
  const double t = dump()["virtual_seconds"].get<double>();
  // The stop comes just after the limit is passed, hence strictly more than 10 s and less than a
  // tenth over.
  EXPECT_GT(t, 10.0);
  EXPECT_LT(t, 10.1);
}

TEST_F(KoraxRun, AProgramThatNeverWaitsForAKeyIsStoppedAtTheLimit) {
  // A tight key-free wait on the clock: without the limit this run would never end.
  Options options;
  options.disk = folder_.path();
  options.keys = "-";
  options.max_virtual = 60 * machine::kSecond;
  const Program spin = [](machine::Pc& pc) {
    pc.stdout_write("waiting");
    // The loop has no exit of its own, so run_korax can return only if the clock call itself
    // breaks out of it.
    for (;;) pc.dos_time_of_day();
  };
  std::istringstream in("Enter");
  std::ostringstream out, err;
  EXPECT_EQ(run_korax(options, spin, in, out, err), kExitTimeLimit);
  EXPECT_THAT(out.str(), HasSubstr("waiting"));
  EXPECT_THAT(err.str(), HasSubstr("60.000000 s"));
}

TEST_F(KoraxRun, UnderDosTenTheProgramEndsAfterTheBufferStep) {
  Options options;
  options.scenario = scenario("dos10.json");
  options.disk = KORAX_TEST_DISK_DIR;
  options.keys = "-";
  options.transcript = path("t.txt");
  // A used-up key script also ends a run with status 0, so the status alone cannot show that the
  // program returned by itself. This flag is set only after the diagnostics come back.
  bool returned = false;
  const Program program = [&](machine::Pc& pc) {
    diagnostics_program()(pc);
    returned = true;
  };
  // More keys than the program takes, so that the run cannot end for want of one.
  std::istringstream in(R"(Enter Enter Enter)");
  std::ostringstream out, err;
  ASSERT_EQ(run_korax(options, program, in, out, err), kExitOk) << err.str();
  // The program returns right after the buffer step: the interrupt check never runs.
  EXPECT_TRUE(returned);
  EXPECT_THAT(out.str(), Not(HasSubstr("CHECKING INTERRUPT")));
  EXPECT_THAT(out.str(), HasSubstr("CLEARING VIDEO BUFFER...........DONE"));
  EXPECT_EQ(shots(slurp(path("t.txt"))).size(), 1u);  // only the sign-on's Enter was taken
}

}  // namespace
}  // namespace korax::host
