// The standard sequence end to end: the built korax binary, headless, on the healthy card with
// every video question answered Y, and on the scenarios whose video tests fail by themselves
// (a stuck memory bit, a missing picture, no free input).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::slurp;

// One screen of the transcript: the key taken, when, and the 25 rows.
struct Shot {
  std::string key;
  double t = 0;
  std::string rows;
};

std::vector<Shot> shots(const std::string& transcript) {
  std::vector<Shot> out;
  const std::regex header(R"(=== key \d+ (\S+) t=([0-9.]+))");
  std::size_t at = 0;
  while (at < transcript.size()) {
    std::size_t end = transcript.find('\n', at);
    if (end == std::string::npos) end = transcript.size();
    const std::string line = transcript.substr(at, end - at);
    std::smatch m;
    if (std::regex_match(line, m, header))
      out.push_back({m[1], std::stod(m[2]), ""});
    else if (!out.empty())
      out.back().rows += line + "\n";
    at = end + 1;
  }
  return out;
}

class SequenceRun : public ::testing::Test {
 protected:
  struct Outcome {
    int status = -1;
    std::string screen;
    std::vector<Shot> keys;
    nlohmann::json dump;
    nlohmann::json report;
  };

  // Runs korax with a scenario (empty: the healthy card), a key script and a diskette.
  Outcome run(const std::string& scenario, const std::string& keys,
              const fs::path& disk = KORAX_TEST_DISK_DIR) const {
    const fs::path script = folder_.file("keys.txt", keys);
    std::string command = testsupport::quoted(KORAX_BINARY) + " --disk " +
                          testsupport::quoted(disk) + " --keys " + testsupport::quoted(script) +
                          " --transcript " + testsupport::quoted(folder_ / "t.txt") +
                          " --dump-json " + testsupport::quoted(folder_ / "dump.json") +
                          " --log " + testsupport::quoted(folder_ / "machine.log") +
                          " --report " + testsupport::quoted(folder_ / "report.json");
    if (!scenario.empty())
      command += " --scenario " + testsupport::quoted(fs::path(KORAX_SCENARIOS_DIR) / scenario);
    const auto r = testsupport::run_program(command, folder_);
    EXPECT_EQ(r.err, "");
    return {r.status, r.out, shots(slurp(folder_ / "t.txt")),
            nlohmann::json::parse(slurp(folder_ / "dump.json")),
            nlohmann::json::parse(slurp(folder_ / "report.json"))};
  }

  static std::string sequence_keys() {
    return slurp(fs::path(KORAX_KEYS_DIR) / "standard-sequence.keys");
  }
  // The keys of the standard sequence up to and including test 4.
  static std::string keys_through_test4() { return "Enter Enter Enter Y Y Y Y Esc Y\n"; }

  testsupport::TestFolder folder_{"korax_e2e_sequence"};
};

TEST_F(SequenceRun, TheHealthyCardPassesTests1To9AndTheAudioTestsWithEveryQuestionAnsweredYes) {
  const Outcome r = run("", sequence_keys());
  EXPECT_EQ(r.status, 0);
  // Every key but the first three (sign-on, prerequisites, the audio controls) answered a
  // question or closed test 4's help box; the text-mode questions stood on the bottom row.
  ASSERT_EQ(r.keys.size(), 29u);
  EXPECT_THAT(r.keys[2].rows, HasSubstr("QUORVANE AUDIO"));
  int questions = 0;
  for (std::size_t k = 3; k < r.keys.size(); ++k) {
    if (r.keys[k].key == "Esc") {
      EXPECT_THAT(r.keys[k].rows, HasSubstr("VERTICAL STRIPE TEST"));
      continue;
    }
    EXPECT_EQ(r.keys[k].key, "Y");
    ++questions;
    const std::size_t last = r.keys[k].rows.rfind("(Y/N)");
    if (last != std::string::npos) {
      EXPECT_GT(last, r.keys[k].rows.size() - 100) << k;
    }
  }
  EXPECT_EQ(questions, 25);
  EXPECT_EQ(r.dump["bells"], 25);  // one beep a question
  EXPECT_THAT(r.keys[4].rows,
              HasSubstr("Do the colors on the right match the colors on the left?"));
  EXPECT_THAT(r.keys[21].rows, HasSubstr("a frozen image near the center?(Y/N)"));
  EXPECT_THAT(r.keys[22].rows, HasSubstr("& a parrot near the center? (Y/N)"));
  EXPECT_THAT(r.keys[24].rows, HasSubstr("This message should be located in a larger black"));
  EXPECT_THAT(r.keys[25].rows, HasSubstr("Playback of Right Channel digitized audio"));
  // No error box: the sequence went on past test 9 through the audio tests to a passed run.
  for (const Shot& s : r.keys) EXPECT_THAT(s.rows, Not(HasSubstr("ERROR #")));
  EXPECT_THAT(r.screen, HasSubstr("DIAGNOSTICS HAS SUCCESSFULLY COMPLETED."));
  EXPECT_EQ(r.dump["dos_blocks_allocated"], 0);
  // The whole sequence stays inside what the card model knows.
  EXPECT_EQ(r.dump["log"], nlohmann::json::array()) << r.dump["log"].dump(1);
  EXPECT_EQ(slurp(folder_ / "machine.log"), "");
  // Test 5's probes alone take some 33 s of virtual time.
  EXPECT_GT(r.dump["virtual_seconds"].get<double>(), 60.0);
  // The report gives every answer its reason, not the first one's alone.
  ASSERT_EQ(r.report["questions"].size(), 25u);
  for (const auto& q : r.report["questions"]) EXPECT_EQ(q["reason"], "typed by the key script") << q;
}

// A PAL source, on any input, is a healthy card's source as NTSC is: the whole sequence passes.
TEST_F(SequenceRun, AHealthyCardWithPalOnAnyInputPassesTheWholeSequence) {
  for (const char* inputs : {R"(["pal", "none", "none"])", R"(["none", "pal", "none"])"}) {
    SCOPED_TRACE(inputs);
    const fs::path scenario =
        folder_.file("pal.json", std::string(R"({"card": {"inputs": )") + inputs + "}}");
    const Outcome r = run(scenario.string(), sequence_keys());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.report["verdict"], "passed") << r.report.dump(1);
    EXPECT_TRUE(r.report["error_boxes"].empty()) << r.report["error_boxes"].dump();
    EXPECT_EQ(r.dump["log"], nlohmann::json::array()) << r.dump["log"].dump(1);
    EXPECT_THAT(r.screen, HasSubstr("DIAGNOSTICS HAS SUCCESSFULLY COMPLETED."));
  }
}

TEST_F(SequenceRun, AStuckMemoryBitShowsV200TwiceAndEndsTheRun) {
  const Outcome r = run("fb-stuck-bit.json", "Enter Enter Enter Y Y Enter Enter");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.keys.size(), 7u);
  // Test 2's own box, then the sequence's, over the progress line.
  for (std::size_t k : {5u, 6u}) {
    EXPECT_THAT(r.keys[k].rows, HasSubstr("ERROR #V200")) << k;
    EXPECT_THAT(r.keys[k].rows, HasSubstr("Video RAM Error."));
    EXPECT_THAT(r.keys[k].rows, HasSubstr("VIDEO RAM TEST IN PROGRESS..."));
  }
  EXPECT_THAT(r.screen, HasSubstr("DIAGNOSTICS HAS COMPLETED."));
}

TEST_F(SequenceRun, AMissingPictureShowsItsBoxForThirtySecondsThenV800) {
  // The scenario's way, and a diskette folder without the file.
  const fs::path bare = folder_ / "bare";
  fs::create_directories(bare);
  fs::copy_file(fs::path(KORAX_TEST_DISK_DIR) / "korax.raw", bare / "korax.raw");
  for (const auto& [scenario, disk] :
       {std::pair<std::string, fs::path>{"no-picture.json", KORAX_TEST_DISK_DIR},
        std::pair<std::string, fs::path>{"", bare}}) {
    SCOPED_TRACE(scenario.empty() ? "--disk without KORAX.PIC" : scenario);
    const std::string keys = keys_through_test4() + "Y Y Y Y Y Y Y Y Y Y  Y Y  Y  Enter\n";
    const Outcome r = run(scenario, keys, disk);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.keys.size(), 23u);
    const Shot& box = r.keys.back();
    EXPECT_THAT(box.rows, HasSubstr("ERROR #V800"));
    EXPECT_THAT(box.rows, HasSubstr("Error on Video Protect."));
    EXPECT_THAT(box.rows, HasSubstr("TEST  #8"));
    // The file box stood 30 s between the question answered and the sequence's box.
    EXPECT_GE(box.t - r.keys[r.keys.size() - 2].t, 30.0);
    EXPECT_LT(box.t - r.keys[r.keys.size() - 2].t, 31.0);
  }
}

TEST_F(SequenceRun, WithVideoOnEveryInputTest5AsksForV3ThenShowsV500Twice) {
  const Outcome r = run("all-inputs-used.json", keys_through_test4() + "Enter Enter Enter\n");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.keys.size(), 12u);
  EXPECT_THAT(r.keys[9].rows, HasSubstr("ALL USED"));
  EXPECT_THAT(r.keys[9].rows, HasSubstr("Disconnect the cable from the Video  Source"));
  for (std::size_t k : {10u, 11u}) EXPECT_THAT(r.keys[k].rows, HasSubstr("ERROR #V500")) << k;
  EXPECT_THAT(r.screen, HasSubstr("DIAGNOSTICS HAS COMPLETED."));
}

TEST_F(SequenceRun, WithVideoOnEveryInputUnpluggingV3WhenAskedLetsTest5Pass) {
  // The operator unplugs V3 at the "ALL USED" prompt and plugs it back when the next reset asks.
  const Outcome r = run("all-inputs-used.json", keys_through_test4() +
                                                    "<unplug V3> Enter  # ALL USED\n"
                                                    "<plug V3> Enter    # the reset's NOTE\n"
                                                    "N                  # test 6's first question\n");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.keys.size(), 12u);
  EXPECT_THAT(r.keys[9].rows, HasSubstr("ALL USED"));
  EXPECT_THAT(r.keys[10].rows, HasSubstr("Searching for an input with no video...FOUND IT"));
  EXPECT_THAT(r.keys[10].rows, HasSubstr("TESTING BLACK LEVEL....PASSED"));
  EXPECT_THAT(r.keys[10].rows, HasSubstr("Reconnect the input at this time"));
  EXPECT_THAT(r.keys[11].rows, HasSubstr("Do you see full screen Black & White video?"));
  // No box until the N: test 5 passed; the N's box is where the keys ran out.
  for (const Shot& s : r.keys) EXPECT_THAT(s.rows, Not(HasSubstr("ERROR #")));
  EXPECT_THAT(r.screen, HasSubstr("ERROR #V600"));
}

}  // namespace
}  // namespace korax::e2e
