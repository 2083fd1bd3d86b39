// The run loop: sign-on, the bring-up sequence with its error boxes, the prerequisites screen,
// the end-of-run screen and the way back to the sign-on, run through the machine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

// Drives the program on a simulated machine and checks the screens it shows as text at fixed
// 0-based rows and columns. A Rig takes a machine scenario and a queue of typed keys, and a screen
// is captured in op.waits whenever the program wants a key, so an index into waits follows the
// order of the keys. The run loop returns to the sign-on by itself, so a looping run stops only
// when a wait finds the queue empty, and run_main then gives no status. The two predicates
// recognise their screens by one line of text.
bool is_signon(const Screen& s) { return s.text(23, 28, 23) == "Press Enter to continue"; }
bool is_end_of_run(const Screen& s) { return s.text(5, 5, 20) == "Remove the diskette "; }

// A device on the ports the register words name before the card is found.
class SystemBoardPorts : public machine::PortDevice {
 public:
  int writes = 0;
  // Reads answer 0xFF, as an empty bus does, so the ports look unoccupied to a probe.
  std::uint8_t read8(std::uint16_t) override { return 0xFF; }
  void write8(std::uint16_t, std::uint8_t) override { ++writes; }
};

// Enter leaves both flags at 0, Ctrl-A sets advanced alone and Ctrl-F sets advanced and morv. In
// the last case the four keys before Enter must be read and ignored without leaving a mode behind.
TEST(SignOn, ShowsLogoBoxAndPromptAndTakesTheModeFromTheKey) {
  const struct {
    std::vector<Key> keys;
    std::int16_t advanced, morv;
  } cases[] = {
      {{kEnter}, 0, 0},
      {{ctrl('A')}, 1, 0},
      {{ctrl('F')}, 1, 1},
      {{key('x'), extended(machine::scan::F1), ctrl('B'), kEsc, kEnter}, 0, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.op.keys.assign(c.keys.begin(), c.keys.end());
    rig.program.signon();
    EXPECT_EQ(rig.program.advanced, c.advanced);
    EXPECT_EQ(rig.program.morv, c.morv);
    // An empty queue proves that the ignored keys were read too, and that the sign-on did not end
    // before Enter.
    EXPECT_TRUE(rig.op.keys.empty());
  }

  Rig rig({}, {kEnter});
  rig.program.signon();
  const Screen& s = rig.op.waits.at(0);
  EXPECT_TRUE(is_signon(s));
  int blocks = 0;
  // The logo may use columns 18 to 59 of rows 2 to 9, which is 42 × 8 = 336 cells. Only its
  // bounds, its two permitted characters and a minimum number of blocks are checked, not its exact
  // shape.
  for (int r = 2; r <= 9; ++r) {
    for (int c = 0; c < 80; ++c) {
      const std::uint8_t ch = s.chars[r * 80 + c];
      if (c < 18 || c >= 60)
        EXPECT_EQ(ch, ' ');
      else
        EXPECT_TRUE(ch == 0xDF || ch == ' ');
      blocks += ch == 0xDF;
    }
  }
  EXPECT_GT(blocks, 100);
  // A box row is two border characters around 40 cells, 42 in all, which matches the logo's width.
  const std::string empty = "\xBA" + std::string(40, ' ') + "\xBA";
  EXPECT_EQ(s.text(12, 18, 42), "\xC9" + std::string(40, '\xCD') + "\xBB");
  EXPECT_EQ(s.text(13, 18, 42), empty);
  EXPECT_EQ(s.text(14, 18, 42), "\xBA        Quorvane Video Adapter/A        \xBA");
  EXPECT_EQ(s.text(15, 18, 42), empty);
  EXPECT_EQ(s.text(16, 18, 42), "\xBA              Diagnostics               \xBA");
  EXPECT_EQ(s.text(17, 18, 42), empty);
  EXPECT_EQ(s.text(18, 18, 42), "\xC8" + std::string(40, '\xCD') + "\xBC");
  EXPECT_NE(s.chars[20 * 80 + 26], ' ');
  EXPECT_NE(s.chars[21 * 80 + 25], ' ');
  // Opposite corners in 0x17, white on blue, stand for the fill of the whole screen.
  EXPECT_EQ(s.attr(0, 0), 0x17);
  EXPECT_EQ(s.attr(24, 79), 0x17);
}

// The three Enters answer the sign-on, the error box and the end-of-run screen. The fourth wait,
// at the new sign-on, finds no key, hence four waits and no exit status.
TEST(Run, CardAbsentShowsV10ThenTheEndOfRunThenANewSignOn) {
  Rig rig(no_card(), {kEnter, kEnter, kEnter});
  SystemBoardPorts board;
  // With a base of 0, register offsets from 0x30 up become these very port numbers, so a stray
  // register write would be counted here.
  rig.pc().attach_ports(&board, 0x30, 0x3F);
  EXPECT_FALSE(rig.run_main().has_value());
  ASSERT_EQ(rig.op.waits.size(), 4u);

  const Screen& box = rig.op.waits[1];
  EXPECT_EQ(box.text(11, 21, 24), "              ERROR #V10");
  EXPECT_EQ(box.text(13, 21, 30), "       Could not find adapter.");
  for (int r = 10; r <= 22; ++r) EXPECT_EQ(box.attr(r, 20), 0x47);
  for (int r = 0; r < 10; ++r) EXPECT_TRUE(box.blank_row(r)) << "row " << r;  // no title

  const Screen& end = rig.op.waits[2];
  EXPECT_TRUE(is_end_of_run(end));
  EXPECT_EQ(end.text(2, 27, 26), "DIAGNOSTICS HAS COMPLETED.");
  EXPECT_EQ(end.text(5, 5, 69),
            "Remove the diskette from drive A and press Ctrl, Alt and the Del keys");
  EXPECT_EQ(end.text(6, 5, 72),
            "together at the same time to return to DOS or Kestrel. Or press Enter to");
  EXPECT_EQ(end.text(7, 27, 25), "to run Diagnostics again.");

  EXPECT_TRUE(is_signon(rig.op.waits[3]));
  EXPECT_EQ(rig.program.advanced, 0);
  // The error number reads 0 again at the new sign-on, although this run stopped on V10.
  EXPECT_EQ(rig.program.error, 0);
  EXPECT_EQ(rig.pc().stdout_log(), "");
  // With no card the register words are bare offsets: nothing may be written through them.
  EXPECT_EQ(board.writes, 0);
}

// Ctrl-F at the sign-on turns the V10 box into a question. Here n goes straight to the end-of-run
// screen, where Enter is the last key.
TEST(Run, FactoryModeWithoutACardPrintsTheBaseAndAsksToContinue) {
  Rig rig(no_card(), {ctrl('F'), key('n'), kEnter});
  rig.run_main();
  ASSERT_GE(rig.op.waits.size(), 3u);
  EXPECT_EQ(rig.op.waits[1].text(21, 21, 26), "          Continue? (Y/N).");
  EXPECT_EQ(rig.pc().stdout_log(), "\r\nBase address = 0");
  EXPECT_EQ(rig.op.waits[2].text(2, 27, 26), "DIAGNOSTICS HAS COMPLETED.");
}

// The y at the V10 box carries on to the loader, and n at its V20 box ends the run. The printed
// count comes from 20 × 64,951 = 1,299,020: taking off 19 × 65,536 leaves 53,836, which a signed
// 16-bit number shows as -11,700.
TEST(Run, FactoryModeYesGoesOnToTheNextStep) {
  Rig rig(no_card(), {ctrl('F'), key('y'), key('n'), kEnter});
  rig.run_main();
  ASSERT_GE(rig.op.waits.size(), 3u);
  const Screen& s = rig.op.waits[2];  // the loader's box, after "y" at the first one
  EXPECT_EQ(s.text(1, 23, 34), "QUORVANE VIDEO ADAPTER DIAGNOSTICS");
  EXPECT_EQ(s.text(5, 22, 32), "INITIALIZING PLA................");
  EXPECT_EQ(s.text(11, 42, 3), "V20");
  // With no card every byte reads back as 0xFF: 20 × 64,951 mismatches, modulo 65,536, printed
  // as the signed 16-bit result.
  EXPECT_EQ(rig.pc().stdout_log(), "\r\nBase address = 0\r\nTried -11700 times");
  EXPECT_EQ(rig.op.waits[3].text(2, 27, 26), "DIAGNOSTICS HAS COMPLETED.");
}

TEST(Run, EndOfRunIgnoresEveryKeyButEnter) {
  Rig rig(no_card(), {kEnter, kEnter, extended(machine::scan::F1), extended(machine::scan::Up),
                      key('x'), kEsc, ctrl('A'), kEnter});
  rig.run_main();
  // Eight keys give eight waits, and the new sign-on makes the ninth. Waits 2 to 7 are the
  // end-of-run screen: five for the ignored keys and one for the closing Enter.
  ASSERT_EQ(rig.op.waits.size(), 9u);
  for (int i = 2; i <= 7; ++i) EXPECT_TRUE(is_end_of_run(rig.op.waits[i])) << i;
  EXPECT_TRUE(is_signon(rig.op.waits[8]));
}

TEST(Run, DosVersion10OrLaterEndsTheProgramAfterTheBufferIsCleared) {
  machine::Scenario s;
  s.dos_version = {10, 0};
  Rig rig(s, {kEnter});
  const auto status = rig.run_main();
  // A status exists only if the program returned by itself. A run stopped for want of a key would
  // have none.
  ASSERT_TRUE(status.has_value()) << "halted instead of returning";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(rig.program.initialize, 1);
  // The screen is read from the machine after the return, because no key wait captured it.
  const Screen screen = Screen::of(rig.pc());
  EXPECT_EQ(screen.text(6, 22, 36), "INITIALIZING ADAPTER............DONE");
  EXPECT_EQ(screen.text(7, 22, 36), "LOADING PATTERN RAM.............DONE");
  EXPECT_EQ(screen.text(8, 22, 36), "CLEARING VIDEO BUFFER...........DONE");
  // A blank row 9 shows that no further bring-up step was announced.
  EXPECT_TRUE(screen.blank_row(9));
  EXPECT_EQ(rig.op.waits.size(), 1u);  // only the sign-on asked for a key
}

TEST(Prerequisites, OperatorNotesOnlyInNormalMode) {
  for (std::int16_t advanced : {0, 1}) {
    Rig rig({}, {key('x'), kEnter});
    rig.program.advanced = advanced;
    // The result is 13, the ASCII code of Enter: x did not close the screen.
    EXPECT_EQ(rig.program.disp_oview(), 13);
    const Screen& s = rig.op.waits.at(0);
    EXPECT_EQ(s.text(0, 23, 34), "QUORVANE VIDEO ADAPTER DIAGNOSTICS");
    EXPECT_EQ(s.text(2, 10, 56), "The following prerequisites must be met in order for the");
    EXPECT_EQ(s.text(9, 10, 18), "   audio input(s).");
    EXPECT_TRUE(s.blank_row(10));
    // In normal mode the operator notes fill rows 11 to 15 and a blank row follows, which pushes
    // the help text down six rows, from 11 to 17.
    const int help = advanced ? 11 : 17;
    if (!advanced) {
      EXPECT_EQ(s.text(11, 10, 59), "Some of the tests will require user observation in order to");
      EXPECT_EQ(s.text(15, 10, 10), "displayed.");
      EXPECT_TRUE(s.blank_row(16));
    }
    EXPECT_EQ(s.text(help, 10, 52), "Help is available for most tests through the F1 key.");
    EXPECT_EQ(s.text(help + 2, 10, 61),
              "the Diagnostic Procedures section of the Testing the Adapter ");
    EXPECT_EQ(s.text(help + 4, 10, 17), "Reference Manual.");
    EXPECT_TRUE(s.blank_row(help + 5));
    EXPECT_EQ(s.text(24, 28, 26), " Press Enter to Continue. ");
    for (int c = 28; c < 54; ++c) EXPECT_EQ(s.attr(24, c), 0x71);
  }
}

TEST(ResetVexil, AsksOnceForTheDisconnectedInputBack) {
  Rig rig({}, {key('q')});
  // Detection must succeed first, since the reset writes through register words that are bare
  // offsets until the card is found.
  ASSERT_EQ(rig.program.chk_mach(), 0);
  rig.program.discon = 1;
  rig.program.reset_vexil();
  // One wait means that q was enough to close the note; any further wait would have found the
  // queue empty.
  ASSERT_EQ(rig.op.waits.size(), 1u);
  const Screen& note = rig.op.waits[0];
  EXPECT_EQ(note.text(10, 20, 41), "\xDA" + std::string(39, '\xC4') + "\xBF");
  EXPECT_EQ(note.text(12, 20, 41), "\xB3               NOTE!!!                 \xB3");
  EXPECT_EQ(note.text(14, 20, 41), "\xB3 You should have disconnected an input \xB3");
  EXPECT_EQ(note.text(18, 20, 41), "\xB3 then press enter to continue testing. \xB3");
  EXPECT_EQ(note.text(20, 20, 41), "\xB3       Press Enter to Continue.        \xB3");
  EXPECT_EQ(note.text(21, 20, 41), "\xC0" + std::string(39, '\xC4') + "\xD9");
  EXPECT_EQ(note.attr(10, 20), 0x17);
  // The flag is cleared once the note has been answered, which is why the second call below needs
  // no key.
  EXPECT_EQ(rig.program.discon, 0);

  rig.program.reset_vexil();  // nothing more to ask: no key is needed
  EXPECT_EQ(rig.op.waits.size(), 1u);
}

TEST(ResetVexil, LeavesTheCardInItsKnownStateAndRestoresTheScreenInNormalMode) {
  for (std::int16_t advanced : {0, 1}) {
    Rig rig;
    ASSERT_EQ(rig.program.chk_mach(), 0);
    rig.program.advanced = advanced;
    // The marker tells a cleared screen from a kept one at the end of the loop.
    rig.program.printext("MARK", 0x17, 3, 3);
    rig.program.reset_vexil();
    const auto ports = rig.machine.card_port_writes();
    EXPECT_EQ(ports.at(0x304), 0);  // the reset pulse ends at 0
    EXPECT_EQ(ports.at(0x332), 2);  // video output off
    EXPECT_EQ(ports.at(0x324), 0);  // full-screen window
    EXPECT_EQ(ports.at(0x31C), 0);
    EXPECT_EQ(ports.at(0x312), 4);  // pattern RAM loaded
    EXPECT_EQ(ports.at(0x32A), 0);  // input lock released
    const Screen s = Screen::of(rig.pc());
    // These 17 cells must be blank in both modes. In advanced mode no mode set clears them, as the
    // surviving marker shows, so the reset has to leave them blank itself.
    EXPECT_EQ(s.text(22, 31, 17), std::string(17, ' '));
    EXPECT_EQ(s.attr(22, 31), 0x17);
    // The mode set of normal mode clears the screen; advanced mode keeps it.
    EXPECT_EQ(s.text(3, 3, 4), advanced ? "MARK" : "    ");
  }
}

}  // namespace
}  // namespace korax::diag::testing
