// The test catalogue on the machine: the standard sequence, the run-all entries, the test menu
// with every key it takes, and looped runs that end on Esc.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/launcher/key_script.h"
#include "host/launcher/script_frontend.h"
#include "tests/diag/diag_fixture.h"
#include "tests/diag/screen_expect.h"

namespace korax::diag::testing {
namespace {

using namespace machine::scan;

// A program whose catalogue can hold probes in place of the tests. A probe notes which test it
// stands for, whether reset_vexil ran since the last probe (it leaves the window register at 0,
// where each probe leaves 0x55) and the video mode it found; then it sets text mode 3.
class ProbeKorax : public Korax {
 public:
  using Korax::Korax;

  struct Call {
    int test;
    bool after_reset;
    int video_mode;
    machine::Nanos start, end;
  };
  std::vector<Call> calls;
  std::map<int, std::int16_t> results;  // what each probe returns: 0 unless set
  machine::Card* card = nullptr;
  std::int32_t pause_huns = 0;  // how long each probe takes, on the DOS clock

  template <int K>
  std::int16_t probe() {
    Call c{K, card->reg(0x24) == 0, pc().video_mode(), pc().now(), 0};
    outpw(reg_sxa, 0x55);
    ch_mode(3);
    if (pause_huns > 0) pause(pause_huns);
    c.end = pc().now();
    calls.push_back(c);
    const auto r = results.find(K);
    return r == results.end() ? 0 : r->second;
  }

  template <int... K>
  void put(std::array<TestRoutine, sizeof...(K) + 1>& table) {
    std::size_t k = 1;
    ((table[k++] = static_cast<TestRoutine>(&ProbeKorax::probe<K>)), ...);
  }
  void use_probes() {
    put<1, 2, 3, 4, 5, 6, 7, 8, 9, 10>(vtst);
    put<21, 22, 23, 24>(atst);
  }
  std::vector<int> tests_called() const {
    std::vector<int> out;
    for (const Call& c : calls) out.push_back(c.test);
    return out;
  }
  std::vector<int> called_after_reset() const {
    std::vector<int> out;
    for (const Call& c : calls)
      if (c.after_reset) out.push_back(c.test);
    return out;
  }
  bool reset_since_last_probe() const { return card->reg(0x24) == 0; }
};

// The program on a fresh machine with the card found and its logic loaded, in advanced mode,
// V1 carrying NTSC as the detection left it.
struct MenuRig {
  explicit MenuRig(std::initializer_list<Key> typed = {}, const machine::Scenario& s = {})
      : machine(s, TestDisk::path()), program(machine.pc()) {
    op.keys.assign(typed.begin(), typed.end());
    pc().set_frontend(&op);
    pc().set_time_limit(3600 * machine::kSecond);
    program.card = machine.card();
    EXPECT_EQ(program.chk_mach(), 0);
    EXPECT_EQ(program.XILINIT("korax.raw"), 0);
    EXPECT_EQ(program.ck_card_level(), 0);
    EXPECT_EQ(program.init_vexil(), 0);
    EXPECT_EQ(program.init_iic(), 0);
    program.advanced = 1;
    program.mode = {vmode::ntsc, vmode::unprobed, vmode::unprobed};
    program.curr = 0;
    program.outpw(program.reg_sxa, 0x55);
  }
  Pc& pc() { return machine.pc(); }
  // Runs the menu until the keys are used up; true when it returned (RETURN TO DOS) instead.
  bool menu() {
    try {
      program.run_atests();
      return true;
    } catch (const Halt&) {
      return false;
    }
  }
  bool sequence() {
    try {
      program.run_tests();
      return true;
    } catch (const Halt&) {
      return false;
    }
  }

  machine::Machine machine;
  ScriptedOperator op;
  ProbeKorax program;
};

// ---- The menu screen as it should look -------------------------------------------------------

const std::vector<std::string_view> kVideoItems = {
    " 0 - Run tests 1 through 9", " 1 - VGA pass through test", " 2 - Test Video RAM",
    " 3 - Display Color Bars",    " 4 - Check PEL switching (Stripes)",
    " 5 - Check Black Level Sampling", " 6 - Show Video", " 7 - Window Video",
    " 8 - Test Input Protect",    " 9 - Test Graphics Protect", "10 - Video Controls",
    "11 - AUDIO TEST MENU",       "12 - RETURN TO DOS"};
const std::vector<std::string_view> kAudioItems = {
    "20 - Run tests 21 through 23", "21 - Play Digitized Audio", "22 - Digitize and Play Audio",
    "23 - Audio Loop Back",         "24 - Audio Controls",       "25 - VIDEO TEST MENU",
    "26 - RETURN TO DOS"};

struct MenuState {
  bool audio = false;
  int item = 0;
  bool loop_shown = false;  // the note on row 23 and "LOOP TEST " highlighted
  std::array<std::string_view, 3> labels{"(NTSC)", "", ""};
  int curr = 0;
};

ExpectedScreen menu_screen(const MenuState& m) {
  ExpectedScreen e = ExpectedScreen::filled(' ', 0x17);
  e.put("QUORVANE VIDEO ADAPTER DIAGNOSTICS", 0x17, 1, 23)
      .put("Use the Up and Down Arrow keys to Highlight your selection", 0x17, 2, 11)
      .put("Use the Left and Right Arrow Keys to Select Test Once or Loop Test", 0x17, 3, 7)
      .put("Press Enter to make your selection", 0x17, 4, 23)
      .put("TEST ONCE ", m.loop_shown ? 0x17 : 0x71, 6, 25)
      .put("LOOP TEST ", m.loop_shown ? 0x71 : 0x17, 6, 45);
  if (m.loop_shown) e.put(padded(" NOTE: press Esc to end LOOP TEST", 80), 0x71, 23, 0);
  const auto& items = m.audio ? kAudioItems : kVideoItems;
  for (int k = 0; k < static_cast<int>(items.size()); ++k)
    e.put(padded(items[k], 39), k == m.item ? 0x71 : 0x17, 8 + k, 22);
  e.put(" F1=HELP" + std::string(17, ' ') + "F2=V1" + std::string(15, ' ') + "F3=V2" +
            std::string(15, ' ') + "F4=V3" + std::string(10, ' '),
        0x71, 24, 0);
  const int label_cols[3] = {31, 51, 71};
  for (int k = 0; k < 3; ++k) e.put(m.labels[k], k == m.curr ? 0x2F : 0x71, 24, label_cols[k]);
  return e;
}

// The keys from the start of the menu to an item of the video or the audio menu.
std::vector<Key> keys_to(bool audio, int item) {
  std::vector<Key> keys;
  if (audio) keys = {extended(Up), extended(Up), kEnter};
  for (int k = 0; k < item; ++k) keys.push_back(extended(Down));
  return keys;
}

TEST(Menu, TheVideoMenuThenTheAudioMenuAndUpFromTheFirstItemToTheLastAndDownBack) {
  MenuRig rig({extended(Up), extended(Down), extended(Up), extended(Up), kEnter, extended(Up),
               extended(Down)});
  EXPECT_FALSE(rig.menu());
  const auto& w = rig.op.waits;
  ASSERT_EQ(w.size(), 8u);
  EXPECT_TRUE(SameScreen(w[0], menu_screen({})));
  EXPECT_TRUE(SameScreen(w[1], menu_screen({.item = 12})));  // "12 - RETURN TO DOS"
  EXPECT_TRUE(SameScreen(w[2], menu_screen({.item = 0})));
  EXPECT_TRUE(SameScreen(w[4], menu_screen({.item = 11})));
  EXPECT_TRUE(SameScreen(w[5], menu_screen({.audio = true, .item = 0})));
  EXPECT_TRUE(SameScreen(w[6], menu_screen({.audio = true, .item = 6})));  // "26 - RETURN TO DOS"
  EXPECT_TRUE(SameScreen(w[7], menu_screen({.audio = true, .item = 0})));
  EXPECT_EQ(rig.program.vid, 0);
}

TEST(Menu, TheLoopNoteOnlyOnItemsThatCanLoopAndTheChoiceSurvivesTheSwitch) {
  std::vector<Key> keys = {extended(Right)};
  for (int k = 1; k <= 12; ++k) keys.push_back(extended(Down));
  keys.push_back(extended(Up));
  keys.push_back(kEnter);  // to the audio menu
  for (int k = 1; k <= 6; ++k) keys.push_back(extended(Down));
  keys.push_back(extended(Up));
  keys.push_back(kEnter);  // back to the video menu
  keys.push_back(extended(Left));
  MenuRig rig;
  rig.op.keys.assign(keys.begin(), keys.end());
  EXPECT_FALSE(rig.menu());
  const auto& w = rig.op.waits;
  ASSERT_EQ(w.size(), keys.size() + 1);

  EXPECT_TRUE(SameScreen(w[0], menu_screen({})));
  for (int k = 0; k <= 12; ++k)
    EXPECT_TRUE(SameScreen(w[1 + k], menu_screen({.item = k, .loop_shown = k <= 9}))) << k;
  EXPECT_TRUE(SameScreen(w[14], menu_screen({.item = 11})));
  for (int k = 0; k <= 6; ++k)
    EXPECT_TRUE(
        SameScreen(w[15 + k], menu_screen({.audio = true, .item = k, .loop_shown = k <= 3})))
        << "audio " << k;
  EXPECT_TRUE(SameScreen(w[22], menu_screen({.audio = true, .item = 5})));
  EXPECT_TRUE(SameScreen(w[23], menu_screen({.item = 0, .loop_shown = true})));
  EXPECT_TRUE(SameScreen(w[24], menu_screen({.item = 0})));  // Left: test once again
  EXPECT_EQ(rig.program.loop, 0);
}

TEST(Menu, EnterRunsTheHighlightedEntryOnceThenResetsAndTheControlsNeverLoop) {
  const struct {
    std::vector<Key> keys;
    std::vector<int> tests;
    bool audio;
    int item;
    bool loop;
  } cases[] = {
      {{extended(Down), extended(Down), extended(Down), kEnter}, {3}, false, 3, false},
      {{extended(Right), extended(Up), extended(Up), extended(Up), kEnter}, {10}, false, 10, true},
      {{extended(Up), extended(Up), kEnter, extended(Right), extended(Up), extended(Up),
        extended(Up), kEnter},
       {24},
       true,
       4,
       true},
      // The audio run-all entry: 21 to 23 with no reset between them.
      {{extended(Up), extended(Up), kEnter, kEnter}, {21, 22, 23}, true, 0, false},
  };
  for (const auto& c : cases) {
    MenuRig rig;
    rig.program.use_probes();
    rig.op.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_FALSE(rig.menu());
    EXPECT_EQ(rig.program.tests_called(), c.tests);
    EXPECT_EQ(rig.program.called_after_reset(), std::vector<int>{});
    EXPECT_TRUE(rig.program.reset_since_last_probe());
    EXPECT_EQ(rig.program.loop, c.loop ? 1 : 0);
    // Back at the menu, redrawn, on the same item.
    EXPECT_TRUE(SameScreen(rig.op.waits.back(),
                           menu_screen({.audio = c.audio, .item = c.item,
                                        .loop_shown = c.loop && c.item < (c.audio ? 4 : 10)})));
  }
}

TEST(Menu, F1ShowsHelpForTestsAndRunAllItemsAndNothingForTheSwitchAndReturn) {
  const struct {
    bool audio;
    int item;
    std::string_view number;
    std::string_view title;  // at row 6 from column 15; empty: no help box
  } cases[] = {
      {false, 0, "0", "              RUN TESTS 1 THROUGH 9"},
      {false, 4, "4", "               VERTICAL STRIPE TEST"},
      {false, 10, "10", "                 VIDEO CONTROLS"},
      {false, 11, "", ""},
      {false, 12, "", ""},
      {true, 0, "20", "             RUN TESTS 20 THROUGH 23"},
      {true, 2, "22", " This  test  will  record  the audio from a audio"},
      {true, 4, "24", "                  AUDIO CONTROLS"},
      {true, 5, "", ""},
      {true, 6, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.audio ? "audio " : "video ") << c.item);
    MenuRig rig;
    std::vector<Key> keys = keys_to(c.audio, c.item);
    keys.push_back(extended(F1));
    keys.push_back(kEsc);
    rig.op.keys.assign(keys.begin(), keys.end());
    EXPECT_FALSE(rig.menu());
    const auto& w = rig.op.waits;
    const ExpectedScreen menu = menu_screen({.audio = c.audio, .item = c.item});
    if (c.title.empty()) {
      // F1 changed nothing; Esc went to the menu, which ignores it.
      ASSERT_EQ(w.size(), keys.size() + 1);
      EXPECT_TRUE(SameScreen(w[w.size() - 2], menu));
      EXPECT_TRUE(SameScreen(w.back(), menu));
    } else {
      ASSERT_EQ(w.size(), keys.size() + 1);
      const Screen& box = w[w.size() - 2];  // the help box, waiting for Esc
      EXPECT_EQ(box.text(4, 44, c.number.size()), c.number);
      EXPECT_EQ(box.text(6, 15, c.title.size()), c.title);
      EXPECT_EQ(box.attr(6, 14), 0x2F);
      EXPECT_TRUE(SameScreen(w.back(), menu));  // drawn again after Esc
    }
  }
}

TEST(Menu, F10ShowsTheErrorBoxOfTheHighlightedTestOrBeeps) {
  const struct {
    bool audio;
    int item;
    std::string_view code, message;  // empty: a beep
  } cases[] = {
      {false, 1, "V100", "       Error VGA pass through."},
      {false, 4, "V400", "      Error displaying stripes."},
      {false, 6, "V600", "  Error displaying Black and White"},
      {false, 9, "V900", "      Error on Graphic Protect."},
      {true, 1, "A1000", "Right Playback Digitized Audio Error"},
      {true, 3, "A1030", "     Audio Loop Back Error-1kHz"},
      {false, 0, "", ""},
      {false, 10, "", ""},
      {false, 11, "", ""},
      {false, 12, "", ""},
      {true, 0, "", ""},
      {true, 4, "", ""},
      {true, 5, "", ""},
      {true, 6, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.audio ? "audio " : "video ") << c.item);
    MenuRig rig;
    std::vector<Key> keys = keys_to(c.audio, c.item);
    keys.push_back(extended(F10));
    if (!c.code.empty()) keys.push_back(kEnter);  // closes the box
    rig.op.keys.assign(keys.begin(), keys.end());
    EXPECT_FALSE(rig.menu());
    const auto& w = rig.op.waits;
    ASSERT_EQ(w.size(), keys.size() + 1);
    if (c.code.empty()) {
      EXPECT_EQ(rig.pc().bells(), 1);
      EXPECT_EQ(rig.program.error, 0);
    } else {
      const Screen& box = w[w.size() - 2];
      EXPECT_EQ(box.text(11, 21, 21 + c.code.size()),
                "              ERROR #" + std::string(c.code));
      EXPECT_EQ(box.text(13, 21, c.message.size()), c.message);
      EXPECT_EQ(rig.pc().bells(), 0);
      EXPECT_EQ(rig.program.error, 1);  // the run now counts as failed
    }
    EXPECT_TRUE(SameScreen(w.back(), menu_screen({.audio = c.audio, .item = c.item})));
    EXPECT_TRUE(rig.program.tests_called().empty());
  }
}

TEST(Menu, F2ToF4SelectAnInputAndSayWhenItHasNoSignal) {
  using machine::VideoSource;
  const struct {
    std::array<machine::InputCable, 3> inputs;
    std::int16_t curr;
    std::uint8_t scan;
    char digit;  // 0: the input has a signal
    std::array<std::string_view, 3> labels;
    int curr_after;
  } cases[] = {
      {{VideoSource::Ntsc, VideoSource::None, VideoSource::None}, 0, F3, '2',
       {"(NTSC)", "(NONE)", ""}, 0},
      {{VideoSource::Ntsc, VideoSource::None, VideoSource::None}, 0, F4, '3',
       {"(NTSC)", "", "(NONE)"}, 0},
      {{VideoSource::None, VideoSource::Ntsc, VideoSource::None}, 1, F2, '1',
       {"(NONE)", "(NTSC)", ""}, 1},
      {{VideoSource::Ntsc, VideoSource::Pal, VideoSource::None}, 0, F3, 0,
       {"(NTSC)", "(PAL)", ""}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << int{c.scan});
    machine::Scenario s;
    s.card->inputs = c.inputs;
    MenuRig rig({extended(c.scan)}, s);
    rig.program.mode = {vmode::unprobed, vmode::unprobed, vmode::unprobed};
    rig.program.mode[static_cast<std::size_t>(c.curr)] = vmode::ntsc;
    rig.program.curr = c.curr;
    EXPECT_FALSE(rig.menu());

    const std::string message = std::string("NO SOURCE WAS DETECTED ON INPUT V") + c.digit;
    const auto shown = rig.op.last_seen(
        [&](const Screen& sc) { return sc.text(22, 23, 34) == message; });
    if (c.digit != 0) {
      ASSERT_TRUE(shown.has_value());
      for (int col = 23; col <= 56; ++col) EXPECT_EQ(shown->attr(22, col), 0x47);
    } else {
      EXPECT_FALSE(rig.op.last_seen([](const Screen& sc) {
        return sc.text(22, 23, 32) == "NO SOURCE WAS DETECTED ON INPUT ";
      }));
    }
    // "ONE MOMENT PLEASE" stood there while the input was probed.
    EXPECT_TRUE(rig.op.last_seen([](const Screen& sc) {
      return sc.text(22, 31, 17) == "ONE MOMENT PLEASE" && sc.attr(22, 31) == 0xF0;
    }));
    EXPECT_EQ(rig.program.curr, c.curr_after);
    EXPECT_TRUE(SameScreen(rig.op.waits.back(),
                           menu_screen({.labels = c.labels, .curr = c.curr_after})));
  }
}

// ---- RETURN TO DOS and the end of the run -----------------------------------------------------

TEST(Menu, ReturnToDosEndsTheRunWhichFailedOnlyIfAnErrorBoxWasShown) {
  const struct {
    std::vector<Key> menu_keys;
    std::string_view verdict;
    int col;
  } cases[] = {
      {{extended(Up), kEnter}, "DIAGNOSTICS HAS SUCCESSFULLY COMPLETED.", 21},
      {{extended(Down), extended(Down), extended(Down), extended(Down), extended(F10), kEnter,
        extended(Up), extended(Up), extended(Up), extended(Up), extended(Up), kEnter},
       "DIAGNOSTICS HAS COMPLETED.",
       27},
      // From the audio menu.
      {{extended(Up), extended(Up), kEnter, extended(Up), kEnter},
       "DIAGNOSTICS HAS SUCCESSFULLY COMPLETED.",
       21},
  };
  for (const auto& c : cases) {
    Rig rig({}, {ctrl('A'), kEnter});
    rig.op.keys.insert(rig.op.keys.end(), c.menu_keys.begin(), c.menu_keys.end());
    EXPECT_FALSE(rig.run_main().has_value());
    const Screen& end = rig.op.waits.back();
    EXPECT_EQ(end.text(2, c.col, c.verdict.size()), c.verdict);
    EXPECT_EQ(end.text(7, 27, 25), "to run Diagnostics again.");
  }
}

// ---- The standard sequence and the run-all entries ----------------------------------------------

TEST(StandardSequence, RunsTests1To9Then21To23AndStopsAtTheFirstFailureWithItsBox) {
  const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 22, 23};
  const struct {
    std::map<int, std::int16_t> results;
    std::vector<int> tests;
    std::string_view code;  // the box shown, empty for none
  } cases[] = {
      {{}, all, ""},
      {{{1, 1}}, {1}, "V100"},
      {{{2, 5}}, {1, 2}, "V200"},
      {{{3, 1}, {4, 1}}, {1, 2, 3}, "V300"},
      {{{5, -1}}, {1, 2, 3, 4, 5}, "V500"},
      {{{6, 1}}, {1, 2, 3, 4, 5, 6}, "V600"},
      {{{6, 3}}, {1, 2, 3, 4, 5, 6}, "V620"},
      {{{6, 7}}, {1, 2, 3, 4, 5, 6}, "V660"},
      {{{8, 1}}, {1, 2, 3, 4, 5, 6, 7, 8}, "V800"},
      {{{9, 2}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "V900"},
      {{{21, 1}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 21}, ""},
      {{{23, 1}}, all, ""},
  };
  for (const auto& c : cases) {
    MenuRig rig;
    rig.program.advanced = 0;
    rig.program.use_probes();
    rig.program.results = c.results;
    if (!c.code.empty()) rig.op.keys.push_back(kEnter);
    ASSERT_TRUE(rig.sequence()) << "waited for a key it was not given";
    EXPECT_EQ(rig.program.tests_called(), c.tests);
    // reset_vexil before tests 3 to 9 and 21, and after 23; none after the failing test.
    std::vector<int> reset;
    for (int t : c.tests)
      if ((t >= 3 && t <= 9) || t == 21) reset.push_back(t);
    EXPECT_EQ(rig.program.called_after_reset(), reset);
    const bool passed = c.tests == all && c.results.empty();
    EXPECT_EQ(rig.program.reset_since_last_probe(), passed);
    if (c.code.empty()) {
      EXPECT_TRUE(rig.op.waits.empty());
      EXPECT_EQ(rig.program.error, 0);
    } else {
      ASSERT_EQ(rig.op.waits.size(), 1u);
      EXPECT_EQ(rig.op.waits[0].text(11, 42, c.code.size()), c.code);
      EXPECT_EQ(rig.program.error, 1);
    }
  }
}

TEST(StandardSequence, NormalModeStopsAtTheFirstTestTurnedDownWithItsBox) {
  // Sign-on, prerequisites, the audio controls, test 1's first question answered N, its box, the
  // end of the run.
  Rig rig({}, {kEnter, kEnter, kEnter, key('n'), kEnter, kEnter});
  EXPECT_FALSE(rig.run_main().has_value());
  const auto& w = rig.op.waits;
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(w[1].text(2, 10, 56), "The following prerequisites must be met in order for the");
  EXPECT_EQ(w[2].text(0, 63, 14), "QUORVANE AUDIO");  // the audio controls, before the sequence
  EXPECT_EQ(w[3].text(24, 0, 63), "Do the colors on the left match the adjacent description? (Y/N)");
  EXPECT_EQ(w[4].text(11, 21, 25), "              ERROR #V100");
  EXPECT_EQ(w[4].text(13, 21, 30), "       Error VGA pass through.");
  EXPECT_EQ(w[5].text(2, 27, 26), "DIAGNOSTICS HAS COMPLETED.");
  EXPECT_EQ(w[6].text(23, 28, 23), "Press Enter to continue");  // the next run's sign-on
}

TEST(AllTest, RunsTheWholeGroupWhateverTheResults) {
  MenuRig rig;
  rig.program.use_probes();
  for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 22, 23}) rig.program.results[k] = 1;
  rig.program.all_test();
  EXPECT_EQ(rig.program.tests_called(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(rig.program.called_after_reset(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(rig.program.reset_since_last_probe());
  // Only test 3 is given text mode 2 first (reset_vexil keeps the mode here).
  for (const auto& call : rig.program.calls)
    if (call.test > 1) {
      EXPECT_EQ(call.video_mode, call.test == 3 ? 2 : 3) << call.test;
    }
  EXPECT_TRUE(rig.op.waits.empty());  // no error boxes

  rig.program.calls.clear();
  rig.program.outpw(rig.program.reg_sxa, 0x55);
  rig.program.vid = 0;
  rig.program.all_test();
  EXPECT_EQ(rig.program.tests_called(), (std::vector<int>{21, 22, 23}));
  EXPECT_TRUE(rig.program.called_after_reset().empty());
}

// ---- Looped runs --------------------------------------------------------------------------------

// The launcher's headless operator, noting when each key went into the keyboard buffer.
class TimedScript : public host::ScriptFrontend {
 public:
  explicit TimedScript(std::string_view script)
      : ScriptFrontend(host::parse_key_script(script), nullptr) {}
  std::vector<machine::Nanos> typed_at;  // by the key's place in the script

  void key_needed(Pc& pc) override {
    ScriptFrontend::key_needed(pc);
    note(pc);
  }
  void key_wanted(Pc& pc) override {
    ScriptFrontend::key_wanted(pc);
    note(pc);
  }
  void poll(Pc& pc) override {
    ScriptFrontend::poll(pc);
    note(pc);
  }

 private:
  void note(Pc& pc) {
    while (typed_at.size() < keys_typed()) typed_at.push_back(pc.now());
  }
};

TEST(LoopTest, EndsAfterThePassDuringWhichEscWasTypedAndNoOtherKeyEndsIt) {
  // Loop on, item 3, Enter; then, while the passes run, x, F1 and Enter, and Esc last.
  TimedScript script("Right Down Down Down Enter @1.3s x @0.7s F1 @0.6s Enter @0.9s Esc");
  MenuRig rig;
  rig.pc().set_frontend(&script);
  rig.program.use_probes();
  rig.program.pause_huns = 50;
  EXPECT_FALSE(rig.menu());

  ASSERT_EQ(script.typed_at.size(), 9u);
  const auto& calls = rig.program.calls;
  ASSERT_GE(calls.size(), 2u);
  for (const auto& call : calls) EXPECT_EQ(call.test, 3);
  // Keys other than Esc were typed while passes ran, and more passes began after each.
  for (std::size_t k = 5; k <= 7; ++k) EXPECT_GT(calls.back().start, script.typed_at[k]) << k;
  // Esc went in during the last pass: that pass ran to its end, and no other began.
  const machine::Nanos esc = script.typed_at[8];
  EXPECT_LT(calls.back().start, esc);
  EXPECT_GE(calls.back().end, esc);
  // No reset between the passes; one after the loop; then the menu again.
  for (const auto& call : calls) EXPECT_FALSE(call.after_reset);
  EXPECT_TRUE(rig.program.reset_since_last_probe());
  EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), menu_screen({.item = 3, .loop_shown = true})));
}

TEST(LoopTest, TheVideoRamTestLoopsUntilEscToo) {
  TimedScript script("Right Down Down Enter @2s Esc");
  MenuRig rig;
  rig.pc().set_frontend(&script);
  EXPECT_FALSE(rig.menu());
  ASSERT_EQ(script.typed_at.size(), 5u);
  EXPECT_GE(rig.pc().now(), script.typed_at[4]);
  EXPECT_EQ(rig.program.error, 0);  // every pass passed; the menu shows no box
  EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), menu_screen({.item = 2, .loop_shown = true})));
}

}  // namespace
}  // namespace korax::diag::testing
