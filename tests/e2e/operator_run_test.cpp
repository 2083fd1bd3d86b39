// The standard sequence run by the automatic operator, who answers each question from the
// composed picture and the speakers alone (host/operator/automatic_operator.h): the healthy card
// passes every question to the end of the run, and each video fault stops the sequence at the
// test that shows it, with that test's code, where the operator answers N to what the picture
// shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/korax.h"
#include "machine/machine.h"
#include "tests/diag/diag_fixture.h"
#include "host/launcher/launcher.h"
#include "host/operator/automatic_operator.h"

namespace korax::e2e {
namespace {

struct OperatorRun {
  explicit OperatorRun(const std::string& scenario, bool follows_cable_prompts = true)
      : machine(machine::load_scenario(std::string(KORAX_SCENARIOS_DIR) + "/" + scenario),
                diag::testing::TestDisk::path()),
        program(machine.pc()),
        op(host::operator_senses(machine)) {
    op.follows_cable_prompts = follows_cable_prompts;
    machine.pc().set_frontend(&op);
    machine.pc().set_time_limit(3600 * machine::kSecond);
    try {
      program.main();
    } catch (const machine::Halt&) {
    }
  }
  // What the operator did, a line a key, for a failure's message.
  std::string log() const {
    std::string out;
    for (const auto& s : op.steps)
      out += (s.key.empty() ? std::string("-") : s.key) + "  " + s.screen + "  " + s.seen + "\n";
    return out;
  }
  std::string codes() const {
    std::string out;
    for (const std::string& c : op.codes) out += (out.empty() ? "" : " ") + c;
    return out;
  }
  machine::Machine machine;
  diag::Korax program;
  op::AutomaticOperator op;
};

TEST(OperatorRun, TheHealthyCardPassesEveryQuestionByWhatIsSeenAndHeard) {
  const OperatorRun run("healthy.json");
  // Tests 1, 3, 4, 6, 7, 8 and 9: 21 questions answered from the picture; tests 21 and 22: 4 from
  // the speakers; every one Y, no error box, and the run's end screen says so.
  EXPECT_EQ(run.op.answers(), std::string(25, 'Y')) << run.log();
  EXPECT_EQ(run.codes(), "") << run.log();
  EXPECT_EQ(run.op.verdict, "DIAGNOSTICS HAS SUCCESSFULLY COMPLETED.") << run.log();
  EXPECT_EQ(run.op.stopped(), "") << run.log();
  // Test 4's help box was closed with Esc.
  int esc = 0;
  for (const auto& s : run.op.steps) esc += s.key == "Esc";
  EXPECT_EQ(esc, 1);
}

struct Fault {
  const char* scenario;
  const char* codes;    // the error boxes the run shows, in order
  int yes_before = -1;  // questions answered Y before the one turned down (-1: none turned down)
  bool follows_cable_prompts = true;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.scenario; }

class EveryVideoFault : public ::testing::TestWithParam<Fault> {};

TEST_P(EveryVideoFault, ShowsItsCodeWhereThePictureIsWrong) {
  const Fault& f = GetParam();
  const OperatorRun run(f.scenario, f.follows_cable_prompts);
  EXPECT_EQ(run.codes(), f.codes) << run.log();
  // Every question before the faulty test's was answered Y: the picture was right until then.
  const std::string answers = run.op.answers();
  if (f.yes_before < 0) {
    EXPECT_EQ(answers, std::string(answers.size(), 'Y')) << run.log();
  } else {
    EXPECT_EQ(answers, std::string(static_cast<std::size_t>(f.yes_before), 'Y') + "N") << run.log();
  }
}

// Questions before each test: test 1 has 2, test 3 2 (4 in all), test 4 1 (5), test 6 10 (15),
// test 7 2 (17), test 8 2 (19), test 9 2 (21).
INSTANTIATE_TEST_SUITE_P(
    Scenarios, EveryVideoFault,
    ::testing::Values(
        Fault{"vga-red-stuck-off.json", "V100", 0},     // the colour list itself is wrong
        Fault{"output-chroma-dead.json", "V100", 1},    // grey bands beside the colours
        Fault{"display-column-stuck.json", "V300", 2},  // bands in their colours but out of place: the bars show it
        Fault{"fb-stuck-bit.json", "V200 V200"},        // the memory test, twice
        Fault{"double-scan-broken.json", "V300", 3},    // mode 0x13 half high
        Fault{"pel-clock-320-ignored.json", "V300", 3},  // mode 0x13 bars at the wrong scale
        Fault{"switch-black-pels.json", "V400", 4},     // black stripes at the switches
        Fault{"black-level-offset.json", "V500"},       // test 5 fails by itself and goes on
        Fault{"svhs.json", "V500"},                     // V3 carries the S-VHS chrominance
        Fault{"svhs-on-v2.json", "V500", -1, false},    // the connector left on V3
        Fault{"svhs-on-v2.json", ""},                   // taken off when the box asks
        Fault{"all-inputs-used.json", "V500 V500", -1, false},  // V3 left plugged in
        Fault{"all-inputs-used.json", ""},                      // unplugged when asked, back after
        Fault{"sampling-dead.json", "V500 V600", 5},            // the bright fill, then no video
        Fault{"decoder-colour-stuck-on.json", "V600", 5},       // colour in black and white
        Fault{"decoder-colour-stuck-off.json", "V610", 6},      // black and white in colour
        Fault{"lines-350-broken.json", "V620", 8},              // mode 16 half high
        Fault{"two-colour-keying-broken.json", "V660", 7},      // no video in mode 06
        Fault{"window-position-ignored.json", "V700", 15},      // one image, not four
        Fault{"pattern-ram-stuck-bit.json", "V700", 15},        // images too large
        Fault{"input-protect-dead.json", "V800", 17},           // the small window does not freeze
        Fault{"input-protect-deaf.json", "V800", 18},           // live video over the parrot
        Fault{"graphics-protect-dead.json", "V900", 19},        // video in the black rectangle
        Fault{"expansion-dead.json", "V900", 20}),              // the rectangle does not grow
    [](const ::testing::TestParamInfo<Fault>& info) {
      std::string name = info.param.scenario;
      name = name.substr(0, name.find('.'));
      for (char& c : name)
        if (c == '-') c = '_';
      return name + (info.param.follows_cable_prompts ? "" : "_cable_left");
    });

}  // namespace
}  // namespace korax::e2e
