// The bring-up sequence on the simulated card, run through the program's main: the healthy card
// from "INITIALIZING PLA" to the video source and the prerequisites screen, every failing step
// with its error box, factory mode carrying on past them, and faults that would hang a wait.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardFaults;
using machine::CardScenario;
using machine::Chip;
using machine::VideoSource;

const std::string kTitle = "QUORVANE VIDEO ADAPTER DIAGNOSTICS";

bool is_prerequisites(const Screen& s) {
  return s.text(2, 10, 56) == "The following prerequisites must be met in order for the";
}
bool is_end_of_run(const Screen& s) { return s.text(5, 5, 20) == "Remove the diskette "; }

// A screen that shows `text` at row `row`, column 22 (the bring-up rows' column).
auto row_is(int row, const std::string& text) {
  return [row, text](const Screen& s) {
    return s.text(row, 22, static_cast<int>(text.size())) == text;
  };
}

const std::vector<std::string> kFirstRunRows = {
    "INITIALIZING PLA................DONE",    "INITIALIZING ADAPTER............DONE",
    "LOADING PATTERN RAM.............DONE",    "CLEARING VIDEO BUFFER...........DONE",
    "CHECKING INTERRUPT................OK",    "CHECKING FOR VIDEO INPUT ON V1..NTSC",
};

TEST(BringUp, TheHealthyCardAnswersEveryRowFindsNtscOnV1AndShowsThePrerequisites) {
  Rig rig({}, {kEnter});
  rig.run_main();
  EXPECT_EQ(rig.halt, Halt::Reason::KeysUsedUp);
  ASSERT_EQ(rig.op.waits.size(), 2u);
  EXPECT_TRUE(is_prerequisites(rig.op.waits[1]));

  const auto s = rig.op.last_seen(row_is(10, kFirstRunRows[5]));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->text(1, 23, 34), kTitle);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s->text(5 + i, 22, 36), kFirstRunRows[i]) << 5 + i;
  EXPECT_TRUE(s->blank_row(11));
  EXPECT_TRUE(s->blank_row(12));

  EXPECT_EQ(rig.program.initialize, 1);
  EXPECT_EQ(rig.program.error, 0);
  EXPECT_EQ(rig.program.curr, 0);
  EXPECT_EQ(rig.program.mode, (std::array<std::int16_t, 3>{vmode::ntsc, 0, 0}));
  EXPECT_EQ(rig.pc().stdout_log(), "");
  // The logic load, the interrupt check's frames and the detection's waits: seconds of
  // virtual time.
  EXPECT_GT(rig.seconds(), 2.0);
}

TEST(BringUp, ASecondRunStartsAtThePatternRam) {
  // Sign-on, prerequisites, the audio controls, the first test's question answered N and its
  // box, end of run, sign-on.
  Rig rig({}, {kEnter, kEnter, kEnter, key('N'), kEnter, kEnter, kEnter});
  rig.run_main();
  ASSERT_EQ(rig.op.waits.size(), 8u);
  EXPECT_TRUE(is_end_of_run(rig.op.waits[5]));
  EXPECT_TRUE(is_prerequisites(rig.op.waits[7]));

  const auto second = rig.op.last_seen([](const Screen& s) {
    return row_is(10, "CHECKING FOR VIDEO INPUT ON V1..NTSC")(s) && s.blank_row(5);
  });
  ASSERT_TRUE(second.has_value());
  for (int r = 0; r <= 6; ++r) EXPECT_TRUE(second->blank_row(r)) << "row " << r;
  EXPECT_EQ(second->text(7, 22, 36), kFirstRunRows[2]);
  EXPECT_EQ(second->text(8, 22, 36), kFirstRunRows[3]);
  EXPECT_EQ(second->text(9, 22, 36), kFirstRunRows[4]);
}

struct Failure {
  const char* name;
  machine::Scenario scenario;
  const char* code;
  std::string message;      // row 13 from column 21, after the indent
  std::string factory_out;  // after "\r\nBase address = 300"
  int next_row;             // a row that factory mode's "Y" goes on to
  std::string next_text;
};

std::vector<Failure> failures() {
  machine::Scenario absent, unreadable;
  absent.disk.absent = {"KORAX.RAW"};
  unreadable.disk.read_error = "KORAX.RAW";
  return {
      {"corrupt logic",
       card_with([](CardScenario& c) { c.faults.logic = CardFaults::Logic::Corrupt; }), "V20",
       "      Adapter not initialized.", "\r\nTried 1 times", 6, "INITIALIZING ADAPTER"},
      {"no korax.raw", absent, "V30", "      Could not open KORAX.RAW", "\r\nTried 2 times", 6,
       "INITIALIZING ADAPTER"},
      {"unreadable korax.raw", unreadable, "V40", "      Could not read KORAX.RAW",
       "\r\nTried 3 times", 6, "INITIALIZING ADAPTER"},
      {"control chip read-back", card_with([](CardScenario& c) {
         c.faults.stuck_bit = CardFaults::StuckBit{1, 0, 0, 0, 0, 0};
       }),
       "V50", "  Error reading adapter registers.", "", 7, "LOADING PATTERN RAM.............DONE"},
      {"no 8444", card_with([](CardScenario& c) { c.dac_address.reset(); }), "V60",
       "       Error IIC BUS failure.", "\r\nIIC failure to find the 8444 chip", 6,
       "INITIALIZING ADAPTER............DONE"},
      {"silent 6300", card_with([](CardScenario& c) { c.chips[0] = false; }), "V60",
       "       Error IIC BUS failure.", "\r\nIIC failure to initialize 6300 chip", 7,
       "LOADING PATTERN RAM.............DONE"},
  };
}

TEST(BringUp, EachFailingOneTimeStepShowsItsBoxAndEndsTheRun) {
  for (const Failure& f : failures()) {
    Rig rig(f.scenario, {kEnter, kEnter, kEnter});
    rig.run_main();
    ASSERT_EQ(rig.op.waits.size(), 4u) << f.name;
    const Screen& box = rig.op.waits[1];
    EXPECT_EQ(box.text(11, 42, 5), std::string(f.code) + std::string(5 - std::strlen(f.code), ' '))
        << f.name;
    EXPECT_EQ(box.text(13, 21, static_cast<int>(f.message.size())), f.message) << f.name;
    EXPECT_EQ(box.text(1, 23, 34), kTitle) << f.name;
    EXPECT_TRUE(box.blank_row(7)) << f.name;  // nothing after the failing step
    EXPECT_TRUE(is_end_of_run(rig.op.waits[2])) << f.name;
    EXPECT_EQ(rig.op.waits[2].text(2, 27, 26), "DIAGNOSTICS HAS COMPLETED.") << f.name;
    EXPECT_EQ(rig.program.initialize, 0) << f.name;
  }
}

TEST(BringUp, FactoryModeAnsweredYesGoesOnPastEachOneTimeStep) {
  for (const Failure& f : failures()) {
    Rig rig(f.scenario, {ctrl('F'), key('y'), key('y'), key('y'), key('y'), key('y'), key('y')});
    rig.run_main();
    ASSERT_GE(rig.op.waits.size(), 3u) << f.name;
    EXPECT_EQ(rig.op.waits[1].text(11, 42, 3), std::string(f.code).substr(0, 3)) << f.name;
    EXPECT_EQ(rig.op.waits[1].text(21, 21, 26), "          Continue? (Y/N).") << f.name;
    EXPECT_TRUE(rig.pc().stdout_log().starts_with("\r\nBase address = 300" + f.factory_out))
        << f.name << ": " << rig.pc().stdout_log();
    EXPECT_TRUE(rig.op.last_seen(row_is(f.next_row, f.next_text)).has_value()) << f.name;
    EXPECT_EQ(rig.halt, Halt::Reason::KeysUsedUp) << f.name;
  }
}

TEST(BringUp, NoInterruptShowsA1002AfterTheBufferIsCleared) {
  Rig rig(card_with([](CardScenario& c) { c.faults.no_interrupt = true; }),
          {kEnter, kEnter, kEnter});
  rig.run_main();
  ASSERT_EQ(rig.op.waits.size(), 4u);
  const Screen& box = rig.op.waits[1];
  EXPECT_EQ(box.text(8, 22, 36), kFirstRunRows[3]);
  EXPECT_EQ(box.text(9, 22, 36), "CHECKING INTERRUPT..............    ");
  EXPECT_EQ(box.text(11, 42, 5), "A1002");
  EXPECT_EQ(box.text(13, 21, 27), "          Interrupt Failure");
  EXPECT_EQ(rig.op.waits[2].text(2, 27, 26), "DIAGNOSTICS HAS COMPLETED.");
  EXPECT_EQ(rig.program.initialize, 1);  // the one-time steps had all worked
}

TEST(BringUp, NoSourceOnAnyInputShowsNoneThreeTimesThenV70) {
  Rig rig(card_with([](CardScenario& c) {
            c.inputs = {VideoSource::None, VideoSource::Unlockable, VideoSource::None};
          }),
          {kEnter, kEnter, kEnter});
  rig.run_main();
  ASSERT_EQ(rig.op.waits.size(), 4u);
  // While V3 is probed the two rows above it are answered; V3's own NONE is drawn right before
  // the box covers it (vid_chk's rows are read in full in its own tests).
  const auto rows = rig.op.last_seen(row_is(12, "CHECKING FOR VIDEO INPUT ON V3.."));
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->text(10, 22, 36), "CHECKING FOR VIDEO INPUT ON V1..NONE");
  EXPECT_EQ(rows->text(11, 22, 36), "CHECKING FOR VIDEO INPUT ON V2..NONE");
  EXPECT_EQ(rows->text(9, 22, 36), kFirstRunRows[4]);
  const Screen& box = rig.op.waits[1];
  EXPECT_EQ(box.text(11, 42, 3), "V70");
  EXPECT_EQ(box.text(13, 21, 29), "       Error no Video Source.");
  EXPECT_EQ(rig.op.waits[2].text(2, 27, 26), "DIAGNOSTICS HAS COMPLETED.");
  EXPECT_EQ(rig.program.mode, (std::array<std::int16_t, 3>{10, 10, 10}));
}

TEST(BringUp, TheDacAt0x48AndTheOptionByte0x0BBringTheCardUp) {
  Rig rig(card_with([](CardScenario& c) {
            c.dac_address = 0x48;
            c.pos4 = 0x0B;
          }),
          {ctrl('F'), kEnter});
  rig.run_main();
  ASSERT_GE(rig.op.waits.size(), 2u);
  EXPECT_TRUE(is_prerequisites(rig.op.waits[1]));
  EXPECT_EQ(rig.pc().stdout_log(), "\r\nBase address = 3300");
  EXPECT_EQ(rig.program.iobase, 0x3300);
  EXPECT_EQ(rig.program.initntsc_8444[1], 0x48);
  EXPECT_EQ(rig.program.initpal_8444[1], 0x48);
  EXPECT_EQ(rig.card().dac()->registers(),
            (std::vector<std::uint8_t>{0x00, 0x32, 0x32, 0x00, 0x3F, 0x37, 0x3C, 0x00}));
  EXPECT_TRUE(rig.op.last_seen(row_is(9, kFirstRunRows[4])).has_value());
  // Level 9: the second controller's level 1 was unmasked and took the card's requests.
  EXPECT_EQ(rig.program.intr.level, 9);
  EXPECT_EQ(rig.pc().pic(1).imr(), 0xFD);
  EXPECT_EQ(rig.pc().pic(0).imr(), 0xB8);
}

// Faults that stop a wait of the bring-up for ever without the bounds: each run ends where the
// keys run out, in bounded virtual time.
TEST(BringUp, FaultsThatWouldHangAWaitEndInBoundedTime) {
  const struct {
    const char* name;
    machine::Scenario scenario;
    bool prerequisites;  // else the error box
    const char* code;
    double max_seconds;
  } cases[] = {
      {"field toggle never runs",
       card_with([](CardScenario& c) { c.faults.timing_stop = CardFaults::TimingStop{1, 0, 0}; }),
       true, "", 30},
      {"field toggle stops while sampling",
       card_with([](CardScenario& c) { c.faults.timing_stop = CardFaults::TimingStop{1, 1, 2}; }),
       true, "", 30},
      {"frame toggle never runs",
       card_with([](CardScenario& c) { c.faults.timing_stop = CardFaults::TimingStop{2, 0, 0}; }),
       false, "A1002", 30},
      {"decoder status never valid",
       card_with([](CardScenario& c) { c.faults.decoder = CardFaults::Decoder::InvalidStatus; }),
       false, "V70", 120},
      {"decoder never settles",
       card_with([](CardScenario& c) { c.faults.decoder = CardFaults::Decoder::NeverSettles; }),
       false, "V70", 120},
  };
  for (const auto& c : cases) {
    Rig rig(c.scenario, {kEnter, kEnter});
    rig.run_main();
    EXPECT_EQ(rig.halt, Halt::Reason::KeysUsedUp) << c.name;
    ASSERT_GE(rig.op.waits.size(), 2u) << c.name;
    if (c.prerequisites)
      EXPECT_TRUE(is_prerequisites(rig.op.waits[1])) << c.name;
    else
      EXPECT_EQ(rig.op.waits[1].text(11, 42, 5).substr(0, std::strlen(c.code)), c.code) << c.name;
    EXPECT_LT(rig.seconds(), c.max_seconds) << c.name;
  }
}

// The logic loader's result is a mismatch total when the read-back differed; whatever its value,
// the box is "Adapter not initialized.", and factory mode prints the total as it stands.
TEST(BringUp, AnyMismatchTotalShowsV20AndFactoryModePrintsIt) {
  const struct {
    std::uint32_t per_attempt;
    const char* tried;
  } cases[] = {{3277, "4"}, {2000, "-25536"}, {1, "20"}};
  for (const auto& c : cases) {
    Rig rig(card_with([&](CardScenario& s) {
              s.faults.logic = CardFaults::Logic::Corrupt;
              s.faults.readback = CardFaults::Readback{0, c.per_attempt, 0x04};
            }),
            {ctrl('F'), key('n'), kEnter});
    rig.run_main();
    ASSERT_GE(rig.op.waits.size(), 2u);
    const Screen& box = rig.op.waits[1];
    EXPECT_EQ(box.text(11, 42, 4), "V20 ") << c.tried;
    EXPECT_EQ(box.text(13, 21, 30), "      Adapter not initialized.") << c.tried;
    EXPECT_EQ(rig.pc().stdout_log(),
              std::string("\r\nBase address = 300\r\nTried ") + c.tried + " times");
  }
}

// Ports of the system board where the register words point before the card is found.
class BoardPorts : public machine::PortDevice {
 public:
  int accesses = 0;
  std::uint8_t read8(std::uint16_t) override { return ++accesses, 0xFF; }
  void write8(std::uint16_t, std::uint8_t) override { ++accesses; }
};

TEST(BringUp, WithoutTheCardTheRegisterWordsLeaveTheSystemBoardAlone) {
  // Factory mode, Y at every bring-up box: the run goes through every step with the words still
  // holding bare offsets, up to the interrupt check's box.
  Rig rig(no_card(), {ctrl('F'), key('y'), key('y'), key('y'), key('y'), key('y'), kEnter});
  BoardPorts board;
  rig.pc().attach_ports(&board, 0x04, 0x17);
  rig.pc().attach_ports(&board, 0x1A, 0x1F);
  rig.pc().attach_ports(&board, 0x22, 0x2F);
  rig.pc().attach_ports(&board, 0x32, 0x39);
  rig.run_main();
  ASSERT_EQ(rig.op.waits.size(), 8u);
  const char* codes[] = {"V10", "V20", "V60", "V50", "V60", "A10"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rig.op.waits[1 + i].text(11, 42, 3), codes[i]) << i;
  EXPECT_TRUE(is_end_of_run(rig.op.waits[7]));
  EXPECT_EQ(board.accesses, 0);
  // The interrupt controllers' masks: only the interrupt check's own unmasking of level 3.
  EXPECT_EQ(rig.pc().pic(0).imr(), 0xB0);
  EXPECT_EQ(rig.pc().pic(1).imr(), 0xFF);
}

}  // namespace
}  // namespace korax::diag::testing
