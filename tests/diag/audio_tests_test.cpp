// Tests 21 to 24 on the simulated card: their screens, questions, pauses and error boxes, the
// sample buffer from DOS memory and KORAX.DAT, the chip settings they change and restore, the
// loop-back's figures and limits in normal and factory mode, the factory plot and listing, and the
// audio controls' keys.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "machine/vga.h"
#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardScenario;
using namespace machine::scan;

// Base of the card's I/O ports. last_write adds a register offset to it to look up the value most
// recently written to that port.
constexpr std::uint16_t kBase = 0x300;

// An operator of the script who also looks at something each time the program waits for a key.
struct KeyWaitWatcher : ScriptedOperator {
  // May be left empty. A test that sets it sees the machine in the state the program left it in
  // when it stopped for a key.
  std::function<void()> at_wait;
  void key_needed(Pc& pc) override {
    // The hook runs before the base class handles the wait, so it sees the machine before the next
    // key is supplied. The test for empty is needed because calling an empty std::function throws.
    if (at_wait) at_wait();
    ScriptedOperator::key_needed(pc);
  }
};

// The program with the card brought up (V1 NTSC), the keys typed as it asks.
struct AudioRig : Rig {
  // Rig is given no keys of its own, because the watcher takes over as the front end. The watcher
  // is a member and does not exist until Rig has been built, so it is attached in the body, with
  // its keys already loaded and before card_up runs. The waits are cleared last, so that
  // waits()[0] in a test is the first stop after the bring-up.
  explicit AudioRig(std::initializer_list<Key> keys = {}, const machine::Scenario& s = {},
                    const std::filesystem::path& disk = TestDisk::path())
      : Rig(s, {}, disk) {
    watcher.keys.assign(keys.begin(), keys.end());
    pc().set_frontend(&watcher);
    EXPECT_TRUE(card_up());
    watcher.waits.clear();
  }
  std::uint16_t last_write(std::uint16_t offset) {
    return machine.card_port_writes().at(static_cast<std::uint16_t>(kBase + offset));
  }
  const std::vector<Screen>& waits() const { return watcher.waits; }
  Screen screen() { return Screen::of(pc()); }
  KeyWaitWatcher watcher;
};

// ---- Test 21 ---------------------------------------------------------------------------------

TEST(Tst21, PlaysRightThenLeftAskingAfterEach) {
  // One lower-case and one upper-case answer, so both forms are shown to count as a yes.
  AudioRig rig({key('y'), key('Y')});
  EXPECT_EQ(rig.program.tst21(), 0);
  ASSERT_EQ(rig.waits().size(), 2u);
  EXPECT_EQ(rig.waits()[0].text(24, 0, 39), "Did you hear Right Channel audio? (Y/N)");
  EXPECT_EQ(rig.waits()[0].text(3, 15, 50), "Playback of Right Channel digitized audio.....DONE");
  // Row 4 belongs to the left channel. Blank at the first question, it shows that the left
  // playback waits for the answer about the right one.
  EXPECT_TRUE(rig.waits()[0].blank_row(4));
  EXPECT_EQ(rig.waits()[1].text(24, 0, 39), "Did you hear Left Channel audio?  (Y/N)");
  EXPECT_EQ(rig.waits()[1].text(4, 15, 50), "Playback of Left Channel digitized audio......DONE");
  EXPECT_EQ(rig.waits()[1].text(0, 36, 8), "TEST #21");
  EXPECT_EQ(rig.program.error, 0);
  // The sample buffer is a DOS block, so a count of zero means the test gave it back. The three
  // port checks that follow pin the register values a finished test leaves behind.
  EXPECT_EQ(rig.pc().dos_blocks_allocated(), 0);
  EXPECT_EQ(rig.last_write(regoff::audcnt), 0x0070);
  EXPECT_EQ(rig.last_write(regoff::tvmode), 0x0000);
  EXPECT_EQ(rig.last_write(regoff::vidoutcr), 0x0002);
}

TEST(Tst21, ANoEndsTheTestWithItsBoxAndReleasesTheBuffer) {
  const struct {
    // The Enter that ends each list is for the error box, which waits for a key of its own. The
    // box is therefore the last screen in waits().
    std::vector<Key> keys;
    const char* code;
  } cases[] = {{{key('n'), kEnter}, "A1000"}, {{key('Y'), key('N'), kEnter}, "A1001"}};
  for (const auto& c : cases) {
    AudioRig rig;
    // The keys are assigned after construction because the constructor takes an initializer list
    // and these come from a vector.
    rig.watcher.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(rig.program.tst21(), 1);
    EXPECT_EQ(rig.waits().back().text(11, 42, 5), c.code);
    EXPECT_EQ(rig.program.error, 1);
    EXPECT_EQ(rig.pc().dos_blocks_allocated(), 0) << c.code;
    // An empty list proves that the box took the Enter, and that no further question was asked.
    EXPECT_TRUE(rig.watcher.keys.empty());
  }
  AudioRig first({key('n'), kEnter});
  first.program.tst21();
  EXPECT_TRUE(first.waits().back().blank_row(4));  // the left channel was not played
}

TEST(Tst21, InAdvancedModeEachPlaybackIsFollowedByThreeSecondsAndNoQuestion) {
  AudioRig rig;
  rig.program.advanced = 1;
  const double t0 = rig.seconds();
  EXPECT_EQ(rig.program.tst21(), 0);
  EXPECT_TRUE(rig.waits().empty());
  // Two playbacks of 126 frames and two pauses.
  EXPECT_NEAR(rig.seconds() - t0, 2 * 126 * 1001.0 / 30000 + 6, 0.1);
}

TEST(Tst21And22, WithoutMemoryOrKoraxDatTheBoxStands30SecondsAndTheRunFails) {
  machine::Scenario little;
  // 63 KiB is 64,512 bytes, just short of the 65,488-byte sample buffer, so the allocation fails
  // while nearly all the memory it needs is there.
  little.dos_free_kib = 63;
  machine::Scenario absent;
  absent.disk.absent = {"KORAX.DAT"};
  struct Row {
    int row, col;
    std::string text;
  };
  const std::vector<Row> memory = {{3, 31, "       ERROR        "}, {4, 31, " Not enough memory! "}};
  const struct {
    const char* name;
    machine::Scenario scenario;
    // A pointer to the member function lets one loop drive both tests. It is called through the
    // rig's own program object.
    std::int16_t (Korax::*test)();
    std::vector<Row> rows;
  } cases[] = {
      {"21 memory", little, &Korax::tst21, memory},
      {"22 memory", little, &Korax::tst22, memory},
      {"21 file", absent, &Korax::tst21,
       {{3, 30, "        ERROR        "}, {4, 30, " Could not open File "}, {5, 30, "      KORAX.DAT      "}}},
  };
  for (const auto& c : cases) {
    AudioRig rig({}, c.scenario);
    const double t0 = rig.seconds();
    EXPECT_EQ((rig.program.*c.test)(), 1) << c.name;
    // The lower bound shows that the box stays up its full time, the upper one that little else
    // takes time on this path. No key is scripted, and the empty waits() below confirms that the
    // box closes by the clock and not by a key.
    EXPECT_GE(rig.seconds() - t0, 30.0) << c.name;
    EXPECT_LT(rig.seconds() - t0, 30.2) << c.name;
    const Screen s = rig.screen();
    for (const Row& r : c.rows) {
      // The expected texts include their padding, so the comparison covers the full width of the
      // box's inside and would catch a shifted or wrongly centred line.
      EXPECT_EQ(s.text(r.row, r.col, static_cast<int>(r.text.size())), r.text) << c.name;
      EXPECT_EQ(s.attr(r.row, r.col), 0x47) << c.name;
    }
    EXPECT_EQ(rig.program.error, 1) << c.name;  // the run no longer ends as a success
    EXPECT_EQ(rig.pc().dos_blocks_allocated(), 0) << c.name;
    EXPECT_TRUE(rig.waits().empty()) << c.name;
  }
}

TEST(Tst21, AShortKoraxDatIsFollowedBySilenceNotWhateverTheMemoryHeld) {
  ScratchDisk disk("short_dat");
  const std::vector<std::uint8_t> tune = host::korax_tune();
  // This disk takes the place of the default one, so it needs the card's bitstream as well as the
  // short tune.
  disk.put("korax.raw", machine::bitstream::make_image());
  disk.put("KORAX.DAT", std::vector<std::uint8_t>(tune.begin(), tune.begin() + 20'000));
  AudioRig rig({key('Y'), key('Y')}, {}, disk.path());
  machine::SpeakerTape tape;
  rig.machine.speakers().listen(&tape, rig.pc().now());
  // The start time is taken just before the call, so the windows below are offsets from the start
  // of test 21, whose right channel plays first.
  const machine::Nanos t0 = rig.pc().now();
  rig.program.tst21();
  // The speakers are brought up to the present before the tape is read, otherwise its end could
  // still be missing.
  rig.machine.speakers().catch_up(rig.pc().now());
  // 20,000 samples last 1.27 s; the first two frames after the call are silent.
  const machine::Nanos sound = t0 + 70 * machine::kMilli;
  EXPECT_GT(tape.rms(1, sound, sound + machine::kSecond), 0.02);
  // This window opens 1.4 s after the sound starts, past the 1.27 s of samples, and closes at 4 s,
  // before the 4.2 s playback is over. Exactly zero is required: leftover bytes in the buffer
  // would give some level.
  EXPECT_EQ(tape.rms(1, sound + 1400 * machine::kMilli, sound + 4 * machine::kSecond), 0);
  // The tape is declared after the rig and so is destroyed before it. Detaching it here keeps the
  // speakers from holding a pointer to a dead object.
  rig.machine.speakers().stop_listening(&tape);
}

TEST(AudioPal, TheFrameTimingFollowsTheCurrentInputsClassification) {
  Rig rig;
  // Only ntsc and svhs give 0. An input that is unprobed or has no signal is timed as PAL, just
  // like a PAL one.
  const std::pair<std::int16_t, std::int16_t> cases[] = {
      {vmode::unprobed, 1}, {vmode::ntsc, 0}, {vmode::svhs, 0}, {vmode::pal, 1}, {vmode::none, 1}};
  for (const auto& [mode, pal] : cases) {
    // Setting curr to 2 and changing mode[2] shows that the answer follows the selected input and
    // not a fixed entry.
    rig.program.curr = 2;
    rig.program.mode[2] = mode;
    EXPECT_EQ(rig.program.audio_pal(), pal) << mode;
  }
}

// ---- Test 22 ---------------------------------------------------------------------------------

TEST(Tst22, RecordsWithBassAndTrebleRaisedPlaysBackAndLeavesTheMessageAsItFoundIt) {
  AudioRig rig({key('Y'), key('Y')});
  // Bytes 5 and 6 of the message go to the chip's registers 2 and 3. The values differ from the
  // default 7 and from each other, so a test that put back the defaults, or swapped the two, would
  // be caught.
  rig.program.init_str_6300[5] = 0x03;  // as test 24 might have left them
  rig.program.init_str_6300[6] = 0x0C;
  std::vector<std::vector<std::uint8_t>> chip;  // the 6300's registers at each question
  // The registers are copied at each question because the settings change between recording and
  // playback. After the test only the final state could be seen.
  rig.watcher.at_wait = [&] { chip.push_back(rig.card().tone().registers()); };
  EXPECT_EQ(rig.program.tst22(), 0);
  ASSERT_EQ(rig.waits().size(), 2u);
  EXPECT_EQ(rig.waits()[0].text(24, 0, 30), "Did you hear line audio? (Y/N)");
  EXPECT_EQ(rig.waits()[0].text(4, 20, 40), "Digitizing the audio that is now playing");
  EXPECT_EQ(rig.waits()[1].text(24, 0, 57), "Did you hear the same audio from the previous step? (Y/N)");
  EXPECT_EQ(rig.waits()[1].text(4, 9, 62), "Playing back the audio that was digitized in the previous step");
  EXPECT_EQ(chip[0][2], 0x0A);  // recorded with bass and treble raised
  EXPECT_EQ(chip[0][3], 0x0A);
  EXPECT_EQ(chip[1][2], 0x03);  // played back with them restored
  EXPECT_EQ(chip[1][3], 0x0C);
  EXPECT_EQ(rig.program.init_str_6300[5], 0x03);
  EXPECT_EQ(rig.program.init_str_6300[6], 0x0C);
  EXPECT_EQ(rig.pc().dos_blocks_allocated(), 0);
  EXPECT_EQ(rig.last_write(regoff::audcnt), 0x0070);
  EXPECT_EQ(rig.last_write(regoff::tvmode), 0x0000);
}

TEST(Tst22, ANoToLineAudioSkipsThePlaybackANoToThePlaybackIsARecordingError) {
  const struct {
    std::vector<Key> keys;
    std::size_t questions;
    const char* code;
  } cases[] = {{{key('N'), kEnter}, 1, "A1010"}, {{key('Y'), key('n'), kEnter}, 2, "A1020"}};
  for (const auto& c : cases) {
    AudioRig rig;
    rig.watcher.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(rig.program.tst22(), 1);
    // The error box waits for a key too, so one more wait is counted than there are questions.
    EXPECT_EQ(rig.waits().size(), c.questions + 1) << c.code;
    EXPECT_EQ(rig.waits().back().text(11, 42, 5), c.code);
    // 7 is the default of both bytes. Finding it here shows that the raised 0x0A is undone when
    // the test ends early as well.
    EXPECT_EQ(rig.program.init_str_6300[5], 0x07) << c.code;
    EXPECT_EQ(rig.program.init_str_6300[6], 0x07) << c.code;
    EXPECT_EQ(rig.card().tone().registers()[2], 0x07) << c.code;  // sent restored
    EXPECT_EQ(rig.pc().dos_blocks_allocated(), 0) << c.code;
  }
}

TEST(Tst22, FactoryModeRecordsOnceMoreFromTheOtherSingleInput) {
  // Input 1 a 440 Hz tone, input 2 one at 1,000 Hz: the second playback shows which was recorded.
  machine::Scenario s;
  s.card->audio_inputs = {machine::AudioInput{}, machine::AudioInput{}};
  s.card->audio_inputs[0].kind = s.card->audio_inputs[1].kind = machine::AudioInput::Kind::Tone;
  s.card->audio_inputs[0].hz = 440;
  s.card->audio_inputs[1].hz = 1000;
  // The source byte is 1 for input 1, 2 for input 2 and 4 for both. The second recording takes
  // input 2 when the source was 1, and input 1 when it was 2 or 4, which gives the expected tones.
  const std::pair<std::uint8_t, double> cases[] = {{4, 440}, {2, 440}, {1, 1000}};
  for (const auto& [source, hz] : cases) {
    AudioRig rig({}, s);
    // Both flags together select factory mode, in which the test runs through without questions.
    // That is why no keys are loaded.
    rig.program.advanced = rig.program.morv = 1;
    rig.program.init_str_6300[8] = source;
    machine::SpeakerTape tape;
    rig.machine.speakers().listen(&tape, rig.pc().now());
    const double t0 = rig.seconds();
    EXPECT_EQ(rig.program.tst22(), 0);
    EXPECT_TRUE(rig.waits().empty());
    // Two recordings and two playbacks of 4.2 s, three seconds after the first two, five sends.
    EXPECT_GT(rig.seconds() - t0, 4 * 4.2 + 6);
    EXPECT_LT(rig.seconds() - t0, 4 * 4.2 + 6 + 1.0);
    // The source byte is borrowed for the second recording, so both the message and the chip's
    // register 5 must show the original again.
    EXPECT_EQ(rig.program.init_str_6300[8], source);
    EXPECT_EQ(rig.card().tone().registers()[5], source);
    rig.machine.speakers().catch_up(rig.pc().now());
    // The second playback's last two seconds: the tone of the input it recorded.
    const auto x = tape.samples(0, rig.pc().now() - 2'100 * machine::kMilli,
                                rig.pc().now() - 100 * machine::kMilli);
    int crossings = 0;
    // Counts changes of sign. A tone crosses zero twice a cycle and the window is 2 s long, so 440
    // Hz gives about 1,760 crossings, and dividing by 2 twice returns 440. The 5% tolerance is far
    // smaller than the gap between the two tones.
    for (std::size_t i = 1; i < x.size(); ++i) crossings += (x[i - 1].value < 0) != (x[i].value < 0);
    EXPECT_NEAR(crossings / 2.0 / 2.0, hz, hz * 0.05) << int{source};
    rig.machine.speakers().stop_listening(&tape);
  }
}

// ---- Test 23 ---------------------------------------------------------------------------------

TEST(Tst23, OnTheHealthyCardEveryStepPassesAndTheChipsAreSetBack) {
  AudioRig rig;
  EXPECT_EQ(rig.program.tst23(), 0);
  const Screen s = rig.screen();
  EXPECT_EQ(s.text(0, 32, 15), "Audio Loop Back");
  EXPECT_EQ(s.text(1, 26, 27), "WARNING-volume may be LOUD!");
  EXPECT_EQ(s.text(2, 15, 49), "Turn amplified speakers down or remove earphones.");
  EXPECT_EQ(s.text(3, 19, 42), "Checking at a frequency of 1003Hz   Passed");
  EXPECT_EQ(s.text(4, 19, 42), "Checking at a frequency of 52  Hz   Passed");
  EXPECT_EQ(s.text(5, 19, 42), "Checking at a frequency of 2922Hz   Passed");
  EXPECT_EQ(s.text(6, 19, 42), "Checking low level signal  1003Hz   Passed");
  EXPECT_EQ(s.text(7, 19, 42), "Checking noise level                Passed");
  EXPECT_EQ(rig.program.error, 0);
  // In normal mode the results go to the screen and the gain figures are not printed, so a single
  // line end is all that reaches standard output.
  EXPECT_EQ(rig.pc().stdout_log(), "\r\n");
  // The messages as they were, and the chips set from them.
  EXPECT_EQ(rig.program.init_str_6300, (ChipTables{}.init_str_6300));
  EXPECT_EQ(rig.program.initntsc_8444, (ChipTables{}.initntsc_8444));
  EXPECT_EQ(rig.card().tone().registers(), (std::vector<std::uint8_t>{0x30, 0x30, 7, 7, 0x2F, 4}));
  EXPECT_EQ(rig.card().dac()->registers()[6], 0x3C);
  EXPECT_EQ(rig.last_write(regoff::audcnt), 0x0070);
  EXPECT_EQ(rig.last_write(regoff::tvmode), 0x0000);
}

TEST(Tst23, ChkSignalsFiguresOnTheHealthyCardLieInsideBothLimits) {
  // Each step through LOOPTST and chk_signal, in normal and in factory mode, with test 23's chip
  // settings: 1 kHz p-p 3236, 52 Hz gain 0.91, 3 kHz 0.79, low level 14, silence 0.
  const char* const factory_figures[] = {
      "  gain = 0.988092      OK\r\ninput max = 3685  inmin = 410  indelta = 3275\r\n"
      "loop max = 3666  loop min = 430  loop delta = 3236\r\n",
      "  gain = 0.911001      OK\r\ninput max = 3685  inmin = 410  indelta = 3275\r\n"
      "loop max = 3522  loop min = 574  loop delta = 2948\r\n",
      "  gain = 0.789864      OK\r\ninput max = 3684  inmin = 411  indelta = 3273\r\n"
      "loop max = 3326  loop min = 770  loop delta = 2556\r\n",
      "  gain = 0.004326      OK\r\ninput max = 2054  inmin = 2041  indelta = 13\r\n"
      "loop max = 2055  loop min = 2041  loop delta = 14\r\n",
      "  gain = 0.000000      OK\r\ninput max = 2048  inmin = 2048  indelta = 1\r\n"
      "loop max = 2048  loop min = 2048  loop delta = 0\r\n",
  };
  // Whole cycles in the 1,050 words. LOOPTST loads each word twice, one sample a line, so a pass
  // covers 2,100 lines at about 15,734 a second: 134 cycles make 1003 Hz, 7 make 52 Hz and 390
  // make 2922 Hz, fractions dropped.
  constexpr std::uint16_t cycles[4] = {134, 7, 390, 134};
  constexpr double amplitudes[4] = {1638, 1638, 1638, 7};
  for (std::int16_t factory : {0, 1}) {
    AudioRig rig;
    Korax& p = rig.program;
    p.advanced = p.morv = factory;
    p.init_str_6300 = {0x08, 0x80, 0x00, 0x36, 0x36, 0x07, 0x07, 0x3F, 0x04, 0x00};
    p.initntsc_8444[9] = 0x33;
    // Editing the tables changes nothing on the chips until the messages are sent.
    p.iicsend(p.init_str_6300.data());
    p.iicsend(p.initntsc_8444.data());
    // The order matters: step 0 stores the 1 kHz loop delta in basedelt, and steps 1 to 4 are
    // judged against it.
    for (std::int16_t step = 0; step < 5; ++step) {
      std::uint16_t freq = 1003;
      if (step < 4) freq = p.sine(p.loopback.sw1.data(), amplitudes[step], cycles[step]);
      else p.loopback.sw1.fill(0x800);
      ASSERT_EQ(p.LOOPTST(p.loopback.sw1.data(), p.loopback.sw4.data()), 0);
      // Standard output accumulates over the steps, so its length is noted to cut out what this
      // one step prints.
      const std::size_t before = rig.pc().stdout_log().size();
      EXPECT_EQ(p.chk_signal(freq, step, 0), 0) << "step " << step << " factory " << factory;
      if (factory) {
        EXPECT_EQ(rig.pc().stdout_log().substr(before), factory_figures[step]) << step;
      }
      if (step == 0) {
        // Checked in both modes, since normal mode prints no figures and this is the one number
        // that shows its measurement was the same.
        EXPECT_EQ(p.loopback.basedelt, 3236);
      }
    }
  }
}

// A loop-back result made by hand: the loop channel and the input channel.
void fill_sw4(Korax& p, const std::function<std::int16_t(int)>& loop,
              const std::function<std::int16_t(int)>& input) {
  for (int i = 0; i < 1050; ++i) {
    // Same layout as LOOPTST's result: 2,100 words in pairs, the looped-back sample in the even
    // word and the input in the odd one.
    p.loopback.sw4[2 * i] = loop(i);
    p.loopback.sw4[2 * i + 1] = input(i);
  }
}
std::int16_t sine_at(int i, int cycles, double amplitude) {
  // Centred on 2048, so an amplitude of 1638 runs from about 410 to 3686, a span of about 3275
  // once fractions are cut off.
  return static_cast<std::int16_t>(2048 + amplitude * std::sin(i * cycles * 6.283185307 / 1050.0));
}

TEST(ChkSignal, TheLimitsTheGainsAndThePositionsNotMeasured) {
  const auto k1 = [](int i) { return sine_at(i, 134, 1638); };
  const struct {
    const char* name;
    std::int16_t step;
    std::int16_t basedelt;
    std::function<std::int16_t(int)> loop;
    std::int16_t err;
  } cases[] = {
      {"a perfect 1 kHz loop", 0, 0, k1, 0},
      {"gain 1.0 at 52 Hz", 1, 3275, [](int i) { return sine_at(i, 7, 1638); }, 0},
      {"gain 1.0 at 3 kHz", 2, 3275, [](int i) { return sine_at(i, 390, 1638); }, 1},
      {"52 Hz gain below 0.55", 1, 3275, [](int i) { return sine_at(i, 7, 880); }, 1},
      {"a constant 2100: low level", 3, 3275, [](int) { return std::int16_t{2100}; }, 0},
      {"a constant 2100: silence", 4, 3275, [](int) { return std::int16_t{2100}; }, 1},
      {"no 1 kHz level to refer to", 1, 0, [](int i) { return sine_at(i, 7, 1638); }, 1},
      {"a spike where nothing is measured", 4, 3275,
       [](int i) { return std::int16_t(i == 530 ? 4000 : 2048); }, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    // The steps run alone here, so the reference that step 0 would have left is put in by hand.
    rig.program.loopback.basedelt = c.basedelt;
    fill_sw4(rig.program, c.loop, k1);
    EXPECT_EQ(rig.program.chk_signal(1003, c.step, 0), c.err) << c.name;
  }
  // The 1 kHz step sets the reference whether it passes or not; a flat input channel counts as 1.
  Rig rig;
  rig.program.morv = 1;
  // The loop alternates between 1948 and 2148, a span of 200, which becomes the reference although
  // the step returns an error. The input stays at 5, and its span of 0 is counted as 1 so that the
  // gain has a divisor.
  fill_sw4(rig.program, [](int i) { return std::int16_t(i % 2 ? 2148 : 1948); },
           [](int) { return std::int16_t{5}; });
  EXPECT_EQ(rig.program.chk_signal(1003, 0, 0), 1);
  EXPECT_EQ(rig.program.loopback.basedelt, 200);
  EXPECT_NE(rig.pc().stdout_log().find("indelta = 1\r\n"), std::string::npos);
  // Clipping is only reported, in factory mode.
  fill_sw4(rig.program, [](int i) { return std::int16_t(i % 2 ? 4095 : 0); }, k1);
  // A reference of 5000 brings the full swing to 4095 / 5000 = 0.819, within the 52 Hz limits, so
  // that clipping alone could have made the step fail.
  rig.program.loopback.basedelt = 5000;
  EXPECT_EQ(rig.program.chk_signal(52, 1, 0), 0);
  EXPECT_NE(rig.pc().stdout_log().find("\r\n CLIPPING ERROR  gain = 0.819000      OK"), std::string::npos);
}

TEST(ChkSignal, InFactoryModeAYesPlotsAndListsBeforeTheFigures) {
  AudioRig rig;
  // The plot's keys are used up first, then the listing's: 1,050 entries at 50 a page make 21
  // pages.
  rig.watcher.keys.assign(2 + 21, kEnter);  // the plot's two pages at 52 Hz, the listing's 21
  rig.program.morv = 1;
  rig.program.loopback.basedelt = 3236;
  // Loop span 2948 over the reference 3236 gives a gain of 0.911, so the step passes and the
  // result does not depend on the plotting.
  fill_sw4(rig.program, [](int i) { return sine_at(i, 7, 1474); }, [](int i) { return sine_at(i, 7, 1638); });
  EXPECT_EQ(rig.program.chk_signal(52, 1, 'Y'), 0);
  ASSERT_EQ(rig.waits().size(), 23u);
  EXPECT_EQ(rig.pc().video_mode(), 2);
  const std::string& out = rig.pc().stdout_log();
  const std::size_t listing = out.find("\r\n      0 "), figures = out.find("\r\n Checking at frequency of 52Hz  gain = ");
  ASSERT_NE(listing, std::string::npos);
  ASSERT_NE(figures, std::string::npos);
  // Standard output keeps its order, so comparing the two positions shows that the listing comes
  // before the figures.
  EXPECT_LT(listing, figures);
}

TEST(Tst23, AStoppedFrameBitFailsEveryStepRetryingTheLastTwo) {
  AudioRig rig({}, card_with([](CardScenario& c) {
    c.faults.timing_stop = machine::CardFaults::TimingStop{2, 0, 0};
  }));
  // The bring-up's interrupt check would have failed; the detection works without the frame bit.
  rig.watcher.keys.assign(5, kEnter);
  const double t0 = rig.seconds();
  // The return value is 0 even with all five steps failed. What tells of the failures is the five
  // boxes.
  EXPECT_EQ(rig.program.tst23(), 0);
  ASSERT_EQ(rig.waits().size(), 5u);
  const char* const codes[] = {"A1030", "A1031", "A1032", "A1033", "A1034"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.waits()[i].text(11, 42, 5), codes[i]);
  // Eleven loop-backs (one each for the first three steps, four for the last two), each given
  // up at its first edge after 12 ticks.
  EXPECT_GT(rig.seconds() - t0, 11 * 12 / 18.21);
  EXPECT_LT(rig.seconds() - t0, 11 * 13 / 18.2 + 5);
  // The settings must be put back after failures as well, or later tests would run with test 23's
  // levels.
  EXPECT_EQ(rig.program.init_str_6300, (ChipTables{}.init_str_6300));
  EXPECT_EQ(rig.last_write(regoff::audcnt), 0x0070);
}

TEST(Tst23, FactoryModePrintsAndFailsWithoutABox) {
  // A quarter of the loop level: factory mode looks at the 1 kHz maximum, 2,452 here.
  AudioRig rig({key('n')}, card_with([](CardScenario& c) { c.faults.audio.loop_gain = 0.25; }));
  rig.program.advanced = rig.program.morv = 1;
  EXPECT_EQ(rig.program.tst23(), 0);
  ASSERT_EQ(rig.waits().size(), 1u);  // the plotting question only
  const std::string& out = rig.pc().stdout_log();
  EXPECT_EQ(out.find("\r\nDo want to print and plot the sine waves?\r\n"), 0u);
  EXPECT_NE(out.find("\r\n Checking at frequency of 1003Hz  gain = 0.24"), std::string::npos);
  EXPECT_NE(out.find("      ERROR\r\n"), std::string::npos);
  // The last step's line is present, so a failed first step does not end the run.
  EXPECT_NE(out.find("\r\n Checking noise level  gain = "), std::string::npos);
  EXPECT_EQ(rig.program.error, 1);  // the run has failed
}

TEST(Plot, DrawsBothTracesPageByPageUntilTheEndOrEsc) {
  const struct {
    std::int16_t p_stp;
    std::vector<Key> keys;
    std::size_t pages;
  } cases[] = {{1, {kEnter, kEnter}, 2}, {8, std::vector<Key>(14, kEnter), 14}, {8, {key('x'), kEsc}, 2}};
  for (const auto& c : cases) {
    AudioRig rig;
    rig.watcher.keys.assign(c.keys.begin(), c.keys.end());
    // Larger values are drawn higher up: 480 − 3600 / 9 = 80 and 480 − 400 / 9 = 436. Constant
    // arrays make flat traces, so one fixed column can be probed on every page.
    std::vector<std::int16_t> a(1050, 3600), b(1050, 400);  // heights 80 and 436 at dim 9
    std::vector<std::uint8_t> mode_at_wait;
    std::vector<std::array<std::uint8_t, 4>> pixels;
    // The pixels are read while the program waits, because the return to text mode ends the
    // picture.
    rig.watcher.at_wait = [&] {
      const machine::Vga& vga = rig.pc().vga();
      mode_at_wait.push_back(rig.pc().video_mode());
      // The first two points are at the top and bottom edges of the picture, the other two on the
      // traces at column 40. That column is near the left edge because the last page may be only
      // partly filled.
      pixels.push_back({vga.pixel(320, 0), vga.pixel(320, 479), vga.pixel(40, 80), vga.pixel(40, 436)});
    };
    rig.program.plot(a.data(), b.data(), c.p_stp, 1, 1050, 3600);
    ASSERT_EQ(mode_at_wait.size(), c.pages) << c.p_stp;
    for (std::size_t page = 0; page < c.pages; ++page) {
      EXPECT_EQ(mode_at_wait[page], 0x12);
      EXPECT_EQ(pixels[page][0], 4);
      EXPECT_EQ(pixels[page][1], 4);
      EXPECT_EQ(pixels[page][2], 7) << page;  // trace 1
      EXPECT_EQ(pixels[page][3], 4) << page;  // trace 2
    }
    EXPECT_EQ(rig.pc().video_mode(), 2);  // back in text mode
  }
}

// One line of the listing as prtstr prints it, and as the screen shows it (the tab expanded).
std::string listing_line(int i, const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  char line[80];
  // The index i + 25 is read as well, so i must stay below 1,025. The loop in the test keeps to
  // this: its last value is 1024, paired with 1049.
  std::snprintf(line, sizeof line, "  %5d   %5d   %5d   \t%5d   %5d   %5d", i, a[i], b[i], i + 25,
                a[i + 25], b[i + 25]);
  return line;
}

TEST(Prtstr, ListsBothArraysSideBySideTwentyOnePagesOf25Lines) {
  AudioRig rig;
  rig.watcher.keys.assign(21, kEnter);
  std::vector<std::int16_t> a(1050), b(1050);
  // The arrays hold different values with different signs, so swapped columns or a wrong index
  // would show.
  for (int i = 0; i < 1050; ++i) a[i] = static_cast<std::int16_t>(2000 + i), b[i] = static_cast<std::int16_t>(-i);
  rig.program.prtstr(a.data(), b.data());
  ASSERT_EQ(rig.waits().size(), 21u);
  const std::string& out = rig.pc().stdout_log();
  // Lines 0-24 with 25-49 beside them, then 50-74 with 75-99 … up to 1024 with 1049.
  std::string expected;
  // After the 25th line of a page, i jumps by 26, over the entries already shown on the right: 24
  // goes to 50, and 1024 goes to 1050 and ends the loop. That makes 525 lines in 21 pages.
  for (int i = 0; i < 1050; i += (i % 50 == 24 ? 26 : 1)) expected += "\r\n" + listing_line(i, a, b);
  EXPECT_EQ(out, expected);
  // On the screen the tab reaches column 32; each page's last line at the bottom.
  std::string shown = listing_line(24, a, b);
  // 26 characters precede the tab, so six spaces take its place to reach column 32.
  shown.replace(shown.find('\t'), 1, std::string(32 - shown.find('\t'), ' '));
  EXPECT_EQ(rig.waits()[0].text(24, 0, static_cast<int>(shown.size())), shown);

  AudioRig esc({kEnter, kEsc});
  esc.program.prtstr(a.data(), b.data());
  EXPECT_EQ(esc.waits().size(), 2u);
  EXPECT_EQ(esc.pc().stdout_log().find(listing_line(100, a, b)), std::string::npos);
}

// ---- Test 24 ---------------------------------------------------------------------------------

struct ControlsRig : AudioRig {
  using AudioRig::AudioRig;
  // The marker's row in a control's column: the row where "<-" stands.
  static int marker(const Screen& s, int col) {
    // The scale runs from row 7 at the top to row 22 at the bottom, 16 positions.
    for (int r = 7; r <= 22; ++r)
      if (s.text(r, col, 2) == "<-") return r;
    return -1;
  }
};

TEST(Tst24, TheScreenMarkersAndSourceLabels) {
  ControlsRig rig({kEnter});
  EXPECT_EQ(rig.program.tst24(), 0);
  const Screen& s = rig.waits()[0];
  EXPECT_EQ(s.text(0, 63, 14), "QUORVANE AUDIO");
  EXPECT_EQ(s.text(5, 60, 19), " LH  RH            ");
  EXPECT_EQ(s.text(6, 60, 19), "VOL VOL BASS TREBLE");
  EXPECT_EQ(s.text(0, 1, 45), "\xDA" + std::string(43, '\xC4') + "\xBF");
  EXPECT_EQ(s.text(1, 1, 45), "\xB3 Select  the appropriate audio source with \xB3");
  EXPECT_EQ(s.text(8, 1, 45), "\xB3 When finished, press  ENTER  to continue. \xB3");
  EXPECT_EQ(s.text(9, 1, 45), "\xC0" + std::string(43, '\xC4') + "\xD9");
  EXPECT_EQ(s.text(7, 60, 19), " \xC2   \xC2    \xC2    \xC2   ");
  EXPECT_EQ(s.text(15, 60, 19).substr(0, 2), " \xC5");
  EXPECT_EQ(s.text(22, 60, 19).substr(0, 2), " \xC1");
  // Factory values: volumes at row 14, tone at row 15; LH VOL selected.
  EXPECT_EQ(ControlsRig::marker(s, 62), 14);
  EXPECT_EQ(ControlsRig::marker(s, 66), 14);
  EXPECT_EQ(ControlsRig::marker(s, 71), 15);
  EXPECT_EQ(ControlsRig::marker(s, 76), 15);
  // The selected control's marker is told from the others by its colours alone.
  EXPECT_EQ(s.attr(14, 62), 0x71);
  EXPECT_EQ(s.attr(14, 66), 0x17);
  // Source 4: "Audio Source 1 & 2" marked.
  EXPECT_EQ(s.text(23, 42, 18), "Audio Source 1 & 2");
  EXPECT_EQ(s.attr(23, 42), 0x2F);
  EXPECT_EQ(s.attr(23, 4), 0x3F);
  EXPECT_EQ(s.text(24, 62, 17), "ENTER TO CONTINUE");
  EXPECT_EQ(s.attr(0, 0), 0x71);
  EXPECT_EQ(rig.last_write(regoff::audcnt), 0x0070);
  EXPECT_EQ(rig.last_write(regoff::status), 0x0001);
  EXPECT_EQ(rig.last_write(regoff::vidoutcr), 0x0000);
}

TEST(Tst24, KeysMoveTheControlsWithinTheirLimitsAndEveryKeySends) {
  // waits()[n] is the screen after n keys. Keys 0 to 7 are Up, 8 is Down, 9 is Left, 10 to 17 are
  // Down, 18 and 19 are Right, then come F2, q, Esc and Enter.
  ControlsRig rig({extended(Up), extended(Up), extended(Up), extended(Up), extended(Up),
                   extended(Up), extended(Up), extended(Up), extended(Down), extended(Left),
                   extended(Down), extended(Down), extended(Down), extended(Down), extended(Down),
                   extended(Down), extended(Down), extended(Down), extended(Right), extended(Right),
                   extended(F2), key('q'), kEsc, kEnter});
  rig.program.init_str_6300[3] = 0x30;
  rig.program.init_str_6300[6] = 3;
  // The bring-up has already written to the chip, so the count is taken as a difference.
  const int writes = rig.card().tone().writes();
  EXPECT_EQ(rig.program.tst24(), 0);
  // LH VOL: 48 + 8 × 2 → 63 at the top; Down: 61. TREBLE (Left from LH VOL): 3 → 0.
  EXPECT_EQ(rig.program.init_str_6300[3], 61);
  EXPECT_EQ(rig.program.init_str_6300[6], 0);
  EXPECT_EQ(rig.program.init_str_6300[8], 1);
  const auto& w = rig.waits();
  ASSERT_EQ(w.size(), 24u);
  EXPECT_EQ(ControlsRig::marker(w[6], 62), 8);   // 60: row 22 − 14
  EXPECT_EQ(ControlsRig::marker(w[7], 62), 7);   // 62
  EXPECT_EQ(ControlsRig::marker(w[8], 62), 7);   // 63
  EXPECT_EQ(ControlsRig::marker(w[9], 62), 8);   // 61
  EXPECT_EQ(w[10].attr(ControlsRig::marker(w[10], 76), 76), 0x71);  // TREBLE selected
  EXPECT_EQ(ControlsRig::marker(w[18], 76), 22);  // at 0 and staying
  // The selection wraps round: Left from LH VOL reached TREBLE, and the first Right returns to LH
  // VOL.
  EXPECT_EQ(w[20].attr(ControlsRig::marker(w[20], 66), 66), 0x71);  // Right twice: RH VOL
  EXPECT_EQ(w[21].attr(23, 4), 0x2F);  // F2: "Audio Source 1"
  // The first send, one after each of the 23 keys that did not leave, and the last one.
  EXPECT_EQ(rig.card().tone().writes() - writes, 6 * (1 + 23 + 1));
}

TEST(Tst24, InAdvancedModeEscLeavesAndTheTestIsNumbered11) {
  // The roles are reversed from normal mode: Enter is taken as an ordinary key and the screen
  // stays until Esc.
  ControlsRig rig({kEnter, kEsc});
  rig.program.advanced = 1;
  rig.program.init_str_6300[8] = 0x0C;  // bits above 7 are lost at the first send
  EXPECT_EQ(rig.program.tst24(), 0);
  ASSERT_EQ(rig.waits().size(), 2u);
  const Screen& s = rig.waits()[0];
  EXPECT_EQ(s.text(3, 60, 19), "     TEST  #11     ");
  EXPECT_TRUE(s.text(1, 1, 45) == std::string(45, ' '));
  EXPECT_EQ(s.text(24, 62, 18), "ESC=RETURN TO MENU");
  EXPECT_EQ(s.attr(0, 0), 0x07);
  EXPECT_EQ(s.attr(23, 4), 0x3F);  // source 4: both marked
  EXPECT_EQ(s.attr(23, 42), 0x2F);
  // 0x0C is 8 + 4. Keeping the low three bits leaves 4, and the stored message itself is changed,
  // not just what is sent.
  EXPECT_EQ(rig.program.init_str_6300[8], 0x04);
}

TEST(Tst24, ReturnsTheLastSendsResult) {
  // The rig is brought up in separate steps because AudioRig expects the full bring-up to succeed,
  // and here the first of the three chips is absent.
  Rig rig(card_with([](CardScenario& c) { c.chips = {false, true, true}; }), {kEnter});
  ASSERT_TRUE(rig.logic_up());
  rig.program.init_vexil();
  EXPECT_EQ(rig.program.tst24(), 2);  // the 6300 did not acknowledge
}

}  // namespace
}  // namespace korax::diag::testing
