// The audio tests end to end on the simulated card, headless, with the automatic operator, who
// answers the audio questions by ear: on the healthy card tests 21, 22 and 23 pass with every
// question answered Y from what the speakers played; on the shipped scenarios of the audio faults
// the answer that the sound calls for is N and the test shows its error box.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/operator/automatic_operator.h"
#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

struct EarRun {
  explicit EarRun(const std::string& scenario)
      : rig(machine::load_scenario(std::filesystem::path(KORAX_SCENARIOS_DIR) / scenario)),
        ear(op::Senses{[this](machine::RgbImage& picture) { rig.machine.monitor(picture); },
                       &rig.machine.speakers(),
                       {}}) {
    rig.pc().set_frontend(&ear);
  }
  // The standard sequence's audio part: tests 21, 22 and 23 until one fails, after the
  // prerequisites screen (the operator listens from its first key on). The tests that ran and the
  // last one's result.
  std::pair<int, std::int16_t> sequence() {
    Korax& p = rig.program;
    p.reset_vexil();
    p.disp_oview();
    int test = 21;
    std::int16_t result = p.tst21();
    if (result == 0) result = p.tst22(), test = 22;
    if (result == 0) result = p.tst23(), test = 23;
    return {test, result};
  }
  Rig rig;
  op::AutomaticOperator ear;
};

TEST(AudioByEar, TheHealthyCardPassesTests21To23WithEveryQuestionAnsweredYes) {
  EarRun run("healthy.json");
  ASSERT_TRUE(run.rig.card_up());
  EXPECT_EQ(run.sequence(), std::make_pair(23, std::int16_t{0}));
  EXPECT_EQ(run.ear.answers(), "YYYY");
  EXPECT_TRUE(run.ear.codes.empty());
  EXPECT_EQ(run.rig.program.error, 0);
  EXPECT_EQ(run.rig.pc().dos_blocks_allocated(), 0);
  for (int r = 3; r <= 7; ++r) EXPECT_EQ(Screen::of(run.rig.pc()).text(r, 52, 9), "   Passed") << r;
}

TEST(AudioByEar, EachFaultOfTheSoundIsHeardAndShowsItsCode) {
  const struct {
    const char* scenario;
    const char* keys;  // the answers the sound called for
    int test;          // the test that failed
    const char* code;
  } cases[] = {
      {"audio-right-dead.json", "N", 21, "A1000"},
      {"audio-channels-swapped.json", "N", 21, "A1000"},
      {"audio-left-dead.json", "YN", 21, "A1001"},
      {"line-input-dead.json", "YYN", 22, "A1010"},
      {"digitizer-dead.json", "YYYN", 22, "A1020"},
  };
  for (const auto& c : cases) {
    EarRun run(c.scenario);
    ASSERT_TRUE(run.rig.card_up()) << c.scenario;
    EXPECT_EQ(run.sequence(), std::make_pair(c.test, std::int16_t{1})) << c.scenario;
    EXPECT_EQ(run.ear.answers(), c.keys) << c.scenario;
    EXPECT_EQ(run.ear.codes, std::vector<std::string>{c.code}) << c.scenario;
    EXPECT_EQ(run.rig.program.error, 1) << c.scenario;
    EXPECT_EQ(run.rig.pc().dos_blocks_allocated(), 0) << c.scenario;
  }
}

}  // namespace
}  // namespace korax::diag::testing
