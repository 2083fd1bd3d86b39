// The person loop driven through the diagnostics on the healthy card by a front end of the test's
// own, on a wall clock the test moves: virtual time keeps to wall time at the run's speed, a key
// the person types while the program waits is taken at its wall time, the front end is told the
// picture changed when it did and not while the sign-on stands still, the cable panel keeps its
// keys from the PC, and the recorded run replays headless to the same transcript.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "host/launcher/key_record.h"
#include "host/launcher/key_script.h"
#include "host/launcher/keys.h"
#include "host/launcher/launcher.h"
#include "host/launcher/person_frontend.h"
#include "host/launcher/script_frontend.h"
#include "host/launcher/sound_output.h"
#include "host/launcher/transcript.h"
#include "machine/picture_file.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

using machine::Halt;
using machine::Key;
using machine::kMilli;
using machine::kSecond;
using machine::Nanos;
using machine::Pc;

// The PC polls its front end this often in virtual time; the loop matches the clocks at the first
// poll or wait for a key, at most this far into the run.
constexpr Nanos kPollInterval = 10 * kMilli;
// How long the test's front end waits for a key at most.
constexpr int kWaitMs = 40;
constexpr Nanos kWait = kWaitMs * kMilli;

// A person at a front end that draws nothing: keys typed at set wall times, the pictures the loop
// says have changed kept with the times they were taken at. It quits at its first wait for a key
// once the wall clock has reached `quit_at`.
class TestPersonView : public PersonView {
 public:
  struct Typing {
    Nanos wall;
    Key key;
    bool panel = false;  // F11 before the key (the panel opens or closes)
    std::optional<PersonControl> control = std::nullopt;  // a front end's key instead of `key`
  };
  struct Picture {
    Nanos at, wall;
    std::string screen;
  };

  TestPersonView(Nanos& wall, std::vector<Typing> keys, Nanos quit_at)
      : wall_(wall), keys_(std::move(keys)), quit_at_(quit_at) {}

  bool start(PersonFrontend& person, std::string&) override {
    person_ = &person;
    return true;
  }
  void stop() override { person_ = nullptr; }

  bool take_input(Pc& pc, int wait_ms) override {
    watch(pc);
    if (wait_ms > 0) {
      if (wall_ >= quit_at_) throw Halt{Halt::Reason::OperatorQuit};
      // The wait ends early when the person types.
      Nanos until = wall_ + wait_ms * kMilli;
      if (next_ < keys_.size()) until = std::min(until, keys_[next_].wall);
      wall_ = std::max(wall_, until);
      ++waits;
    }
    bool typed = false;
    while (next_ < keys_.size() && keys_[next_].wall <= wall_) {
      // Taken before it is done: a control may end the run (a restart).
      const Typing typing = keys_[next_++];
      if (typing.panel) person_->panel().toggle();
      if (typing.control) {
        person_->control(pc, *typing.control);
        statuses.push_back(person_->controls_status());
        continue;
      }
      const bool to_pc = person_->type(pc, typing.key);
      typed = typed || to_pc;
      if (to_pc) typed_at.push_back(pc.now());
    }
    return typed;
  }

  void show(Pc& pc) override {
    watch(pc);
    if (!person_->picture_changed(pc, 15 * kMilli)) return;
    person_->take_picture(pc, picture_);
    pictures.push_back({pc.now(), wall_, pc.screen_text()});
  }

  int wait_ms(const Pc&) const override { return kWaitMs; }

  std::vector<Picture> pictures;
  std::vector<Nanos> typed_at;  // virtual times at which the PC got a key
  std::vector<std::string> statuses;  // the status line's state after each control
  int waits = 0;
  // The most virtual time was ahead of wall time at the speed when the front end was called
  // (both counted from 0, where the loop matched them, give or take the PC's first poll).
  Nanos most_ahead = 0;

 private:
  void watch(const Pc& pc) { most_ahead = std::max(most_ahead, pc.now() - wall_ * person_->speed()); }

  Nanos& wall_;
  std::vector<Typing> keys_;
  Nanos quit_at_;
  std::size_t next_ = 0;
  PersonFrontend* person_ = nullptr;
  machine::RgbImage picture_;
};

struct PersonRunResult {
  std::string transcript;
  std::string recorded;
  std::vector<TestPersonView::Picture> pictures;
  std::vector<Nanos> typed_at;
  Nanos most_ahead = 0;
  Nanos wall_end = 0, virtual_end = 0;
  std::string final_screen;
  bool v3_plugged = true;
  std::vector<std::string> statuses;
};

// The diagnostics on the healthy card, typed into through the person loop at `speed`.
PersonRunResult person_run(std::vector<TestPersonView::Typing> keys, Nanos quit_at, int speed,
                           const testsupport::TestFolder& folder) {
  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  std::ostringstream transcript_text;
  Transcript transcript(transcript_text);
  KeyRecorder recorder;
  std::string why;
  EXPECT_TRUE(recorder.open(folder / "rec.keys", why)) << why;
  Nanos wall = 0;
  WallTime clock{[&wall] { return wall; }, [&wall](Nanos span) { wall += span; }};
  PersonFrontend person(machine, {&transcript, nullptr, &recorder, speed, /*sound=*/false, {}, {}}, clock);
  TestPersonView view(wall, std::move(keys), quit_at);
  EXPECT_TRUE(person.start(view, why)) << why;
  machine.pc().set_time_limit(600 * kSecond);
  machine.pc().set_frontend(&person);
  try {
    diagnostics_program()(machine.pc());
    ADD_FAILURE() << "the program ended by itself";
  } catch (const Halt& halt) {
    EXPECT_EQ(halt.reason, Halt::Reason::OperatorQuit);
  }
  machine.pc().set_frontend(nullptr);
  person.stop();
  EXPECT_TRUE(recorder.finish());
  EXPECT_GT(view.waits, 0);
  return {transcript_text.str(),
          testsupport::slurp(folder / "rec.keys"),
          view.pictures,
          view.typed_at,
          view.most_ahead,
          wall,
          machine.pc().now(),
          machine.pc().screen_text(),
          machine.video_inputs()->plugged(2),
          view.statuses};
}

std::string replayed_transcript(const std::string& script) {
  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  std::ostringstream text;
  Transcript transcript(text);
  ScriptFrontend keys(parse_key_script(script), &transcript, nullptr,
                      [&machine](const CableAction& action) { change_cable(machine, action); });
  machine.pc().set_time_limit(600 * kSecond);
  machine.pc().set_frontend(&keys);
  try {
    diagnostics_program()(machine.pc());
  } catch (const Halt&) {
  }
  machine.pc().set_frontend(nullptr);
  return text.str();
}

bool shows(const TestPersonView::Picture& p, const std::string& text) {
  return p.screen.find(text) != std::string::npos;
}

TEST(PersonFrontend, KeysAreTakenAtTheirWallTimeAndThePictureIsTakenOnlyWhenItChanged) {
  testsupport::TestFolder folder("korax-person");
  const Key enter = *key_for_token("Enter");
  // Enter at the sign-on, two seconds in; then the person waits at the next screen and quits.
  const PersonRunResult run = person_run({{2 * kSecond, enter}}, 4 * kSecond, 1, folder);

  // Virtual time never ran ahead of wall time by more than the pacer's slack (and what the
  // program computes before the poll that paces it), and over the run it kept level with it (the
  // run ends at a wait, where virtual time follows wall time).
  EXPECT_LE(run.most_ahead, Pacer::kSlack + kPollInterval);
  EXPECT_NEAR(static_cast<double>(run.virtual_end), static_cast<double>(run.wall_end),
              static_cast<double>(50 * kMilli));

  // The key went in as the person typed it: at two seconds, less at most the wait it ended.
  ASSERT_EQ(run.typed_at.size(), 1u);
  EXPECT_LE(run.typed_at[0], 2 * kSecond + kPollInterval);
  EXPECT_GE(run.typed_at[0], 2 * kSecond - kWait);
  EXPECT_NE(run.transcript.find("=== key 1 Enter t="), std::string::npos) << run.transcript;
  EXPECT_EQ(run.transcript.find("=== key 2"), std::string::npos) << run.transcript;

  // The sign-on was taken once, before the key, and not again while it stood still.
  const auto sign_on = std::find_if(run.pictures.begin(), run.pictures.end(), [](const auto& p) {
    return shows(p, "Press Enter to continue");
  });
  ASSERT_NE(sign_on, run.pictures.end());
  EXPECT_LT(sign_on->at, run.typed_at[0]);
  ASSERT_NE(sign_on + 1, run.pictures.end()) << "nothing taken after the key";
  EXPECT_GE((sign_on + 1)->at, run.typed_at[0]);
  // After the key the screen changed, and the last picture is the screen the person quit at.
  EXPECT_NE((sign_on + 1)->screen, sign_on->screen);
  EXPECT_EQ(run.pictures.back().screen, run.final_screen);
  EXPECT_FALSE(shows(run.pictures.back(), "Press Enter to continue"));

  // The recorded run, replayed headless, shows the same screen at the same virtual time.
  EXPECT_EQ(replayed_transcript(run.recorded), run.transcript) << run.recorded;
}

TEST(PersonFrontend, PausedVirtualTimeStandsAndTheSpeedChangesAtRunTime) {
  testsupport::TestFolder folder("korax-person");
  const Key enter = *key_for_token("Enter");
  // Paused from 1 s to 2 s of wall time (Enter typed meanwhile), twice as fast from 3 s, the
  // person quits from 5 s on: virtual time 1 + 0 + 1 s, then twice the wall time from 3 s.
  const PersonRunResult run = person_run({{1 * kSecond, {}, false, PersonControl::Pause},
                                          {1500 * kMilli, enter},
                                          {2 * kSecond, {}, false, PersonControl::Pause},
                                          {3 * kSecond, {}, false, PersonControl::Faster}},
                                         5 * kSecond, 1, folder);
  ASSERT_GE(run.wall_end, 5 * kSecond);
  EXPECT_NEAR(static_cast<double>(run.virtual_end),
              static_cast<double>(2 * kSecond + 2 * (run.wall_end - 3 * kSecond)), 1.5e8)
      << run.wall_end;
  // The key typed while paused went in at the virtual time where the PC stood.
  ASSERT_EQ(run.typed_at.size(), 1u);
  EXPECT_NEAR(static_cast<double>(run.typed_at[0]), 1e9, 6e7);
  EXPECT_EQ(run.statuses, (std::vector<std::string>{"PAUSED", "", "x2"}));
}

TEST(PersonFrontend, ThePictureSavedIsTheModesOwnAndARecordingStartsWhereItWasStarted) {
  testsupport::TestFolder folder("korax-person");
  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  Nanos wall = 0;
  WallTime clock{[&wall] { return wall; }, [&wall](Nanos span) { wall += span; }};
  PersonFrontend person(machine, {nullptr, nullptr, nullptr, 1, false, folder / "caps", {}}, clock);
  machine.pc().bios_set_mode(0x13);
  machine.pc().idle_until(2 * kSecond);
  person.control(machine.pc(), PersonControl::SoundRecording);
  EXPECT_EQ(person.controls_status(), "REC");
  machine.pc().idle_until(3 * kSecond);
  person.control(machine.pc(), PersonControl::SoundRecording);
  EXPECT_EQ(person.message(), "sound saved: korax-sound-0001.wav");
  person.control(machine.pc(), PersonControl::Picture);
  person.control(machine.pc(), PersonControl::Picture);
  EXPECT_EQ(person.message(), "picture saved: korax-picture-0002.png");
  std::string why;
  const auto saved = machine::read_picture(folder / "caps" / "korax-picture-0001.png", why);
  ASSERT_TRUE(saved) << why;
  EXPECT_EQ(saved->width, 320);
  EXPECT_EQ(saved->height, 200);
  // One second of sound: 48,000 frames of 4 bytes after the header, not the three seconds since
  // the run's start.
  const auto wav = std::filesystem::file_size(folder / "caps" / "korax-sound-0001.wav");
  EXPECT_GT(wav, 48'000u * 4);
  EXPECT_LT(wav, 48'000u * 4 + 4096);
  // The message goes after its time.
  wall += PersonFrontend::kMessageTime;
  EXPECT_EQ(person.message(), "");
  person.control(machine.pc(), PersonControl::VolumeDown);
  person.control(machine.pc(), PersonControl::Mute);
  EXPECT_EQ(person.controls_status(), "muted");
  person.control(machine.pc(), PersonControl::Mute);
  EXPECT_EQ(person.controls_status(), "vol 90%");
}

// Without sound the question about what was heard says that it cannot be heard here; other
// screens say nothing of it.
TEST(PersonFrontend, WithoutSoundAQuestionAboutTheSoundSaysItCannotBeHeardHere) {
  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  Nanos wall = 0;
  WallTime clock{[&wall] { return wall; }, [&wall](Nanos span) { wall += span; }};
  PersonFrontend person(machine, {nullptr, nullptr, nullptr, 1, false, {}, {}}, clock);
  TestPersonView view(wall, {}, 0);
  std::string why;
  ASSERT_TRUE(person.start(view, why)) << why;
  machine::Pc& pc = machine.pc();
  pc.bios_set_mode(0x03);
  machine::RgbImage picture;
  person.take_picture(pc, picture);
  EXPECT_EQ(person.message(), "");
  EXPECT_FALSE(person.asks_what_was_heard());  // the front ends show the meter, not the strip
  const std::string question = "Did you hear line audio? (Y/N)";
  for (std::size_t i = 0; i < question.size(); ++i)
    pc.poke_text(static_cast<std::uint32_t>(2 * (12 * 80 + 10 + i)), static_cast<std::uint8_t>(question[i]));
  EXPECT_TRUE(person.picture_changed(pc, 15 * kMilli));
  person.take_picture(pc, picture);
  EXPECT_EQ(person.message(),
            "the sound cannot be heard here (no sound output): the meter shows its level");
  EXPECT_TRUE(person.asks_what_was_heard());
  // A control's message stands before it.
  person.control(pc, PersonControl::Mute);
  EXPECT_EQ(person.message(), "sound muted");
  person.stop();
}

// The console's bell through the sound output, as a PC's speaker: heard through SDL's disk
// driver as a square wave of 896 Hz at a quarter of full scale for 0.15 s, at the volume set.
TEST(SoundOutput, TheBellSoundsAsASquareWaveAtTheVolumeSet) {
  testsupport::TestFolder folder("korax-bell");
  const std::filesystem::path raw = folder / "device.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  {
    SoundOutput sound;
    std::string why;
    ASSERT_TRUE(sound.open(why)) << why;
    sound.set_gain(0.5f);
    sound.beep(100 * kMilli);
    // Fed as the loop feeds it, every 10 ms of virtual time, paced to the wall.
    for (Nanos now = 0; now <= 600 * kMilli; now += 10 * kMilli) {
      sound.play(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  const std::string bytes = testsupport::slurp(raw);
  std::vector<int> left;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    left.push_back(v);
  }
  // The beep's samples: a quarter of full scale at half the volume, either sign, nothing else.
  int loud = 0, first = -1, last = -1, flips = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i] == 0) continue;
    EXPECT_EQ(std::abs(left[i]), 4096) << "sample " << i;
    ++loud;
    if (first < 0) first = static_cast<int>(i);
    if (last >= 0 && (left[static_cast<std::size_t>(last)] > 0) != (left[i] > 0)) ++flips;
    last = static_cast<int>(i);
  }
  EXPECT_EQ(loud, 7200);  // 0.15 s at 48,000 frames a second
  // In one piece, unless a busy machine let the device run dry between two feeds (silence then
  // goes in, at most a tenth of a second of it here).
  EXPECT_GE(last - first + 1, 7200);
  EXPECT_LE(last - first + 1, 7200 + 4800);
  EXPECT_NEAR(flips, 2 * 896 * 0.15, 4);  // two flips a period
}

TEST(PersonFrontend, AtASpeedVirtualTimeRunsThatManyTimesAsFast) {
  testsupport::TestFolder folder("korax-person");
  const Key enter = *key_for_token("Enter");
  const PersonRunResult run = person_run({{kSecond, enter}}, 2 * kSecond, 4, folder);
  EXPECT_LE(run.most_ahead, Pacer::kSlack + kPollInterval);
  EXPECT_NEAR(static_cast<double>(run.virtual_end), 4.0 * static_cast<double>(run.wall_end),
              static_cast<double>(4 * 50 * kMilli));
  // Typed at one second of wall time: four of virtual time.
  ASSERT_EQ(run.typed_at.size(), 1u);
  EXPECT_LE(run.typed_at[0], 4 * kSecond + kPollInterval);
  EXPECT_GE(run.typed_at[0], 4 * (kSecond - kWait));
  EXPECT_EQ(replayed_transcript(run.recorded), run.transcript) << run.recorded;
}

TEST(PersonFrontend, TheCablePanelKeepsItsKeysFromThePcAndTheRecordingKeepsTheCable) {
  testsupport::TestFolder folder("korax-person");
  const Key enter = *key_for_token("Enter");
  // At the sign-on: F11, V3, unplug, F11 (closed), then Enter.
  const PersonRunResult run = person_run({{kSecond, *key_for_char('3'), true},
                                          {kSecond + 100 * kMilli, *key_for_char('u')},
                                          {kSecond + 200 * kMilli, enter, true}},
                                         3 * kSecond, 1, folder);
  ASSERT_EQ(run.typed_at.size(), 1u);  // only the Enter reached the PC
  EXPECT_FALSE(run.v3_plugged);
  const KeyScript script = parse_key_script(run.recorded);
  ASSERT_EQ(script.size(), 1u) << run.recorded;
  EXPECT_EQ(script[0].key.ascii, enter.ascii);
  ASSERT_EQ(script[0].cables.size(), 1u) << run.recorded;
  EXPECT_EQ(script[0].cables[0], (CableAction{2, false, std::nullopt}));
}

// --resume: the script is replayed unpaced and unseen; the person has the run from the moment its
// last key was taken, virtual time then keeping to wall time from there; the recording begins
// with the script and replays headless to the same transcript as the resumed run.
TEST(PersonFrontend, AResumedRunGoesOnWhereTheScriptsLastKeyWasTakenAndRecordsBoth) {
  const Key enter = *key_for_token("Enter");
  const std::string script = "# a save point\n@1.5s Enter\n";
  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  std::ostringstream transcript_text;
  Transcript transcript(transcript_text);
  KeyRecorder recorder;
  Nanos wall = 0;
  WallTime clock{[&wall] { return wall; }, [&wall](Nanos span) { wall += span; }};
  PersonFrontend person(machine, {&transcript, nullptr, &recorder, 1, /*sound=*/false, {}, {}}, clock);
  // The person types Enter at the prerequisites, 6 s after the hand-over.
  TestPersonView view(wall, {{6 * kSecond, enter}}, 8 * kSecond);
  person.replaying();
  std::string why;
  ASSERT_TRUE(person.start(view, why)) << why;
  ResumeFrontend resume(person, parse_key_script(script), script, "save.keys", &transcript, nullptr);
  machine.pc().set_time_limit(600 * kSecond);
  machine.pc().set_frontend(&resume);
  try {
    diagnostics_program()(machine.pc());
    ADD_FAILURE() << "the program ended by itself";
  } catch (const Halt& halt) {
    EXPECT_EQ(halt.reason, Halt::Reason::OperatorQuit);
  }
  machine.pc().set_frontend(nullptr);
  person.stop();
  EXPECT_FALSE(resume.replaying());

  // The script's Enter was taken at 1.5 s of virtual time, with no wall time gone; the view was
  // shown nothing before.
  const std::string text = transcript_text.str();
  ASSERT_NE(text.find("=== key 1 Enter t=1.500000"), std::string::npos) << text;
  ASSERT_FALSE(view.pictures.empty());
  EXPECT_GE(view.pictures.front().at, 1500 * kMilli);
  ASSERT_EQ(view.typed_at.size(), 1u);
  EXPECT_NEAR(static_cast<double>(view.typed_at[0]), static_cast<double>(7500 * kMilli),
              static_cast<double>(kPollInterval + kWait));
  EXPECT_NE(text.find("=== key 2 Enter"), std::string::npos) << text;

  const std::string recorded = recorder.text();
  EXPECT_NE(recorded.find("# replayed from save.keys (--resume)\n# a save point\n@1.5s Enter\n"),
            std::string::npos)
      << recorded;
  EXPECT_EQ(parse_key_script(recorded).size(), 2u) << recorded;
  EXPECT_EQ(replayed_transcript(recorded), text) << recorded;
}

// Ctrl+Alt+Del stops the program and asks for a new PC; on it the loop starts afresh: the
// picture is taken again, the keys for a save point are only the new PC's, time starts at 0.
TEST(PersonFrontend, ARestartStopsTheRunAndTheLoopGoesOnOnTheNewMachine) {
  testsupport::TestFolder folder("korax-person");
  const Key enter = *key_for_token("Enter");
  auto first = std::make_unique<machine::Machine>(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  Nanos wall = 0;
  WallTime clock{[&wall] { return wall; }, [&wall](Nanos span) { wall += span; }};
  PersonFrontend person(*first, {nullptr, nullptr, nullptr, 1, false, folder / "caps", {}}, clock);
  TestPersonView view(wall, {{kSecond, enter}, {2 * kSecond, {}, false, PersonControl::Restart}},
                      5 * kSecond);
  std::string why;
  ASSERT_TRUE(person.start(view, why)) << why;
  auto run = [&](machine::Machine& m) {
    m.pc().set_time_limit(600 * kSecond);
    m.pc().set_frontend(&person);
    try {
      diagnostics_program()(m.pc());
    } catch (const Halt& halt) {
      EXPECT_EQ(halt.reason, Halt::Reason::OperatorQuit);
    }
    m.pc().set_frontend(nullptr);
  };
  run(*first);
  ASSERT_TRUE(person.restart_asked());
  EXPECT_FALSE(person.next_bench());
  person.power_off();
  first.reset();
  machine::Machine second(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  person.power_on(second, nullptr, nullptr, nullptr);
  EXPECT_FALSE(person.restart_asked());
  EXPECT_EQ(person.message(), "restarted from power-on");
  const std::size_t pictures_before = view.pictures.size();
  run(second);  // the person quits at the sign-on of the new PC
  EXPECT_FALSE(person.restart_asked());
  ASSERT_GT(view.pictures.size(), pictures_before);
  EXPECT_TRUE(shows(view.pictures[pictures_before], "Press Enter to continue"));
  EXPECT_LT(view.pictures[pictures_before].at, kSecond);  // the new PC's time
  person.control(second.pc(), PersonControl::SavePoint);
  const std::string saved = testsupport::slurp(folder / "caps" / "korax-save-0001.keys");
  EXPECT_TRUE(parse_key_script(saved).empty()) << saved;  // the Enter was the first PC's
  person.stop();
}

// A replay that would run for ever (a program busy without reading, a key held back for years)
// still takes the person's input every little while of wall time: quitting ends it.
TEST(PersonFrontend, QuittingEndsAReplayThatWouldRunLong) {
  class QuitAtOnce : public PersonView {
   public:
    bool start(PersonFrontend&, std::string&) override { return true; }
    void stop() override {}
    bool take_input(Pc&, int) override {
      ++looks;
      throw Halt{Halt::Reason::OperatorQuit};
    }
    void show(Pc&) override { ++shown; }
    int wait_ms(const Pc&) const override { return kWaitMs; }
    int looks = 0, shown = 0;
  } view;
  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  Nanos wall = 0;
  // Each look at the clock finds a millisecond gone.
  WallTime clock{[&wall] { return wall += kMilli; }, [&wall](Nanos span) { wall += span; }};
  PersonFrontend person(machine, {nullptr, nullptr, nullptr, 1, false, {}, {}}, clock);
  person.replaying();
  std::string why;
  ASSERT_TRUE(person.start(view, why)) << why;
  const std::string script = "@100000000s Esc\n";
  ResumeFrontend resume(person, parse_key_script(script), script, "long.keys", nullptr, nullptr);
  machine.pc().set_frontend(&resume);
  bool quit = false;
  try {
    for (;;) machine.pc().busy_loop(100000);  // the program computes and never reads a key
  } catch (const Halt& halt) {
    quit = halt.reason == Halt::Reason::OperatorQuit;
  }
  machine.pc().set_frontend(nullptr);
  person.stop();
  EXPECT_TRUE(quit);
  EXPECT_EQ(view.looks, 1);
  EXPECT_EQ(view.shown, 0);  // nothing is shown while the script is replayed
  EXPECT_TRUE(resume.replaying());
  EXPECT_LT(machine.pc().now(), 60 * kSecond);
}

}  // namespace
}  // namespace korax::host
