#pragma once
// A person at the PC: the one paced loop under every front end a person uses (the window, the
// terminal). The loop is written once here; a front end keeps only what is its own (curses, SDL)
// behind the small PersonView interface.
//
// What the loop does:
// - Paces virtual time to wall time (Pacer), at --speed times as fast: the machine computes in
//   bursts and sleeps while it is ahead; while the program waits for a key, virtual time follows
//   wall time. Wall time passes in two places only: the loop's naps (through WallTime) and the
//   view's own wait for input (PersonView::take_input). A front end that must give control back
//   to its event loop at each wait (a web page) does so there, and a test runs the loop on a
//   clock of its own.
// - Takes the person's input and shows the view every few milliseconds of wall time while the
//   program computes, and around each wait for a key (which lasts as long as the view says
//   nothing it shows moves meanwhile); during a nap it takes the input and feeds the sound.
// - Keys: the view hands the person's keys to type(): into the PC's type-ahead buffer as they are
//   typed (a flush drops them, as on the PC), or to the cable panel (F11) while it is open. The
//   key recorder (--record), the transcript and the snapshots see what the program takes.
// - Sound: the speakers through the computer's sound output (SoundOutput) at speed 1, and a level
//   meter, fed at every service.
// - "Has the picture changed": tells the view whether the monitor's picture may have changed since
//   it last took it, as cheaply as that can be told (see picture_changed).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/launcher/audio_out.h"
#include "host/launcher/cable_panel.h"
#include "host/launcher/key_record.h"
#include "host/launcher/level_meter.h"
#include "host/launcher/pacer.h"
#include "host/launcher/script_frontend.h"
#include "host/launcher/snapshot.h"
#include "host/launcher/sound_output.h"
#include "host/launcher/transcript.h"
#include "machine/machine.h"
#include "machine/pc.h"

namespace korax::host {

class PersonFrontend;

// Wall time as the loop sees it: a monotonic clock in nanoseconds, and a sleep of a span of it.
struct WallTime {
  std::function<machine::Nanos()> now;
  std::function<void(machine::Nanos)> sleep;
  // The process's steady clock and thread sleep.
  static WallTime steady();
};

// What a person's front end does of its own. The loop calls it from the program's thread, inside
// the program's waits and polls.
class PersonView {
 public:
  virtual ~PersonView() = default;
  // Takes the screen (opens the window, takes over the terminal) for `person`, which it works
  // for until stop(). False with the reason in `error`.
  virtual bool start(PersonFrontend& person, std::string& error) = 0;
  // Gives the screen back. Safe to call more than once, and after a failed start.
  virtual void stop() = 0;
  // Takes what the person did, waiting up to `wait_ms` of wall time for the first of it (0: not
  // at all): keys for the PC go to PersonFrontend::type, the front end's own keys it handles
  // itself. Throws machine::Halt to end the run (the person quit). True if a key went into the
  // PC's type-ahead buffer.
  virtual bool take_input(machine::Pc& pc, int wait_ms) = 0;
  // Shows what changed since it last showed (the monitor: PersonFrontend::picture_changed).
  virtual void show(machine::Pc& pc) = 0;
  // How long, in milliseconds of wall time, a wait for a key may last before something the
  // front end shows moves (blinking text, live video, the level meter) or sound must be fed. The
  // loop shortens a wait that would leave virtual time further behind than the pacer catches up
  // at the run's speed (half its limit at most).
  virtual int wait_ms(const machine::Pc& pc) const = 0;
  // A bell character was written to the console and the sound output could not sound it.
  virtual void bell() {}
};

// What a person does to the run rather than to the PC (every front end maps keys of its own to
// them; see PersonFrontend::control).
enum class PersonControl {
  Pause,           // stop virtual time, and start it again
  Slower,          // half the speed (not below 1)
  Faster,          // twice the speed (up to kMaxSpeed)
  Mute,            // the speakers silent, and heard again
  VolumeDown,      // a tenth less loud
  VolumeUp,        // a tenth louder (up to as loud as --audio-out)
  SoundRecording,  // start a WAV of what the speakers play, and end it
  Picture,         // save the monitor's picture
  Help,            // the front end's own keys shown over the picture, and hidden
  Restart,         // Ctrl+Alt+Del: the PC starts again from power-on on the same bench
  SavePoint,       // write the keys typed since power-on as a key script that --resume goes on from
};

class PersonFrontend : public machine::Frontend {
 public:
  // How often, in wall time, a computing program gets its input taken and its view shown.
  static constexpr machine::Nanos kServiceInterval = 10 * machine::kMilli;
  // The longest single sleep while pacing, so that input is still taken meanwhile.
  static constexpr machine::Nanos kLongestNap = 20 * machine::kMilli;

  // What a person's run is given; the outputs may each be null.
  struct Settings {
    Transcript* transcript = nullptr;
    Snapshots* snapshots = nullptr;
    KeyRecorder* recorder = nullptr;  // --record
    int speed = 1;                    // --speed: virtual time runs this many times as fast
    bool sound = true;                // play the speakers through the sound output (speed 1)
    std::filesystem::path captures;   // where pictures and sound recordings go (--captures)
    std::vector<BenchSetUp> setups;        // the benches the panel offers to restart on
  };

  // The fastest a run goes at the person's asking (as --speed's limit).
  static constexpr int kMaxSpeed = 100;
  // How long a message (a picture saved) stays on the status line.
  static constexpr machine::Nanos kMessageTime = 6 * machine::kSecond;

  PersonFrontend(machine::Machine& machine, Settings settings, WallTime wall = WallTime::steady());
  ~PersonFrontend() override { stop(); }
  PersonFrontend(const PersonFrontend&) = delete;
  PersonFrontend& operator=(const PersonFrontend&) = delete;

  // Starts the view, then the sound (start_sound) if the view did not. False with the view's
  // reason in `error`; another view may then be started in its place.
  bool start(PersonView& view, std::string& error);
  // Opens the sound output (at speed 1) and starts the level meter, once: a view whose screen a
  // complaining sound system would garble (the terminal) calls it in its start, before it takes
  // the screen over.
  void start_sound();
  // Stops the view, the sound and the meter. Safe to call more than once.
  void stop();

  void key_needed(machine::Pc& pc) override;
  void key_wanted(machine::Pc& pc) override;
  void poll(machine::Pc& pc) override;
  void key_taken(machine::Pc& pc, machine::Key key) override;
  void bell(machine::Pc& pc) override;

  // ---- What the view has of the loop ----------------------------------------------------------
  // The machine the PC is now: a restart puts a new one in its place.
  machine::Machine& machine() { return *machine_; }
  const machine::Machine& machine() const { return *machine_; }
  int speed() const { return pacer_.speed(); }
  machine::Nanos wall_now() const { return wall_.now(); }

  // A key the person typed: to the cable panel while it is open (the PC does not see it), else
  // into the PC's type-ahead buffer, and to the recorder. True if the PC got it.
  bool type(machine::Pc& pc, machine::Key key);
  CablePanel& panel() { return panel_; }
  const CablePanel& panel() const { return panel_; }

  // What the person asked of the run (a front end's own key).
  void control(machine::Pc& pc, PersonControl what);
  bool paused() const { return paused_; }
  bool muted() const { return muted_; }
  int volume() const { return volume_; }  // in tenths
  bool recording_sound() const { return sound_recording_ != nullptr; }
  bool help_open() const { return help_open_; }
  // The state the person set, for the status line: "PAUSED", "x4", "muted", "vol 70%", "REC",
  // each only when it is not as a run starts, separated by spaces; empty when all are.
  std::string controls_status() const;
  // What the last control did ("picture saved: korax-0001.png"), while it stands; else, while
  // the screen asks what was heard ("Did you hear …") and no sound is heard here, that it cannot
  // be heard; else empty.
  std::string message() const;
  // Whether the screen as last taken asks what was heard ("Did you hear …"): the front ends then
  // show the level strip in place of the meter.
  bool asks_what_was_heard() const { return asks_what_was_heard_; }
  // The lines shown over the picture: the help while it is open, the cable panel while it is
  // open, else none. `keys` are the front end's keys for the help, one line each.
  std::vector<std::string> overlay(const std::vector<std::string>& keys) const;
  // The monitor's own picture: the mode's pixels (320 × 200 for mode 13h), the card's video
  // keyed in.
  machine::RgbImage own_picture();

  // ---- Restarting and resuming -----------------------------------------------------------------
  // Whether the person asked for the PC to start again (the run ended with Halt OperatorQuit).
  bool restart_asked() const { return restart_asked_; }
  // The bench the person chose for the restart (a set-up of the panel), or none: the same one.
  const std::optional<machine::Scenario>& next_bench() const { return next_bench_; }
  // The set-up chosen could not be built: it is said on the panel, and the PC restarts on the
  // bench it had.
  void bench_refused(const std::string& why);
  // Before the machine goes: the sound recording is ended and nothing listens to its speakers.
  void power_off();
  // The PC starts again on `machine` (built afresh on the same bench), with these outputs (each
  // may be null); the keys recorded for save points start afresh with it.
  void power_on(machine::Machine& machine, Transcript* transcript, Snapshots* snapshots,
                KeyRecorder* recorder);
  // The run is being replayed from a key script (--resume): the speakers are not listened to
  // until resumed().
  void replaying() { replaying_ = true; }
  // The replay of `script` (its text, and its name) ended with its last key taken at
  // `last_taken`, `in_flight` keys typed and not yet taken: the person goes on from here.
  void resumed(machine::Pc& pc, const std::string& script, const std::string& name,
               machine::Nanos last_taken, int in_flight);
  // While the script is replayed: every kReplayLook of wall time the view takes the person's
  // input, so that quitting (F12, a signal, closing the window) or a restart ends even a replay
  // that would run long; keys for the PC are dropped meanwhile (the script types), and nothing
  // is shown.
  void replay_look(machine::Pc& pc);
  static constexpr machine::Nanos kReplayLook = 50 * machine::kMilli;

  // The program stood still for a while (the terminal was too small to draw on): virtual time
  // goes on from where it stands, without racing through the pause.
  void stood_still(const machine::Pc& pc);

  // Whether the monitor's picture may have changed since take_picture() last took it: the video
  // mode, the VGA's pixels (its version), the text memory in text modes, whether the card's video
  // is on the monitor, and the card's part of the picture, looked at only once `video_interval`
  // of wall time has passed since the picture was taken (live video is taken at most that often).
  // True before the first picture.
  bool picture_changed(const machine::Pc& pc, machine::Nanos video_interval);
  // Takes the monitor's picture (the composed one, as --snapshot writes it) into `picture`.
  void take_picture(const machine::Pc& pc, machine::RgbImage& picture);
  // Whether the card's video was on the monitor in the picture last taken.
  bool video_in_picture() const { return shown_video_; }

  const LevelMeter& meter() const { return meter_; }
  // Whether the speakers are heard through the computer's sound output.
  bool sound_playing() const { return sound_ && sound_->opened(); }
  // Whether sound was heard lately: it is to be fed more often.
  bool sounding() const { return sound_ && sound_->sounding(); }
  // Why the speakers are not heard ("no sound output", "no sound at speed>1"), or empty.
  const std::string& sound_note() const;

 private:
  // Sleeps while virtual time is ahead of wall time, taking input and feeding sound meanwhile;
  // drops a lag the pacer will not catch up.
  void pace(machine::Pc& pc);
  // Input, sound and the view; true if a key went into the type-ahead buffer.
  bool service(machine::Pc& pc, int wait_ms);
  // The longest wait for a key, in wall milliseconds: half the lag the pacer catches up.
  int longest_wait_ms() const;
  void play_sound(machine::Pc& pc);
  // While paused: only the view runs; virtual time goes on from where it stood.
  void hold_while_paused(machine::Pc& pc);
  void say(std::string text);
  void save_picture();
  void toggle_sound_recording(machine::Pc& pc);
  void set_volume(int tenths);
  void save_point();
  // Restarts the PC on `setup`, once its scenario is read; a scenario that cannot be read is
  // said on the panel and nothing happens.
  void restart_on(const BenchSetUp& setup);
  // The meter, and the sound output if it is open, listen to the speakers from now.
  void listen();
  // The next free name PREFIX-NNNN.EXT in the captures folder (made if missing), or empty with
  // the reason in `why`.
  std::filesystem::path next_capture(const std::string& prefix, const std::string& ext,
                                     std::string& why) const;

  machine::Machine* machine_;
  Transcript* transcript_;
  Snapshots* snapshots_;
  // What the person typed since power-on: --record's recorder, else one of the loop's own (for
  // the save points). Never null.
  KeyRecorder* recorder_;
  KeyRecorder own_recorder_;
  bool sound_wanted_;
  WallTime wall_;
  Pacer pacer_;
  machine::Nanos last_service_ = 0;
  PersonView* view_ = nullptr;  // started

  LevelMeter meter_;
  std::unique_ptr<SoundOutput> sound_;  // once the sound was started; open or not
  bool sound_started_ = false;
  bool listening_ = false;  // the meter (and the sound output, if open) hear the speakers
  bool replaying_ = false;  // --resume: the speakers are heard only once the person has the run
  bool restart_asked_ = false;
  std::optional<machine::Scenario> next_bench_;
  std::string next_bench_name_;
  std::string sound_note_;
  std::string no_sound_at_speed_ = "no sound at speed>1";

  // What the person set.
  std::filesystem::path captures_;
  bool paused_ = false;
  bool muted_ = false;
  int volume_ = 10;
  bool help_open_ = false;
  std::string message_;
  machine::Nanos message_until_ = 0;  // wall time
  std::unique_ptr<WavRecorder> sound_recording_;
  std::filesystem::path sound_recording_path_;

  CablePanel panel_;

  // The monitor as last taken.
  bool taken_ = false;
  machine::Nanos taken_at_ = 0;  // wall time
  std::uint8_t shown_mode_ = 0;
  bool shown_graphics_ = false;
  std::uint64_t shown_vga_version_ = 0;
  bool shown_video_ = false;
  std::uint64_t shown_card_version_ = 0;
  std::vector<std::uint8_t> shown_text_;
  bool asks_what_was_heard_ = false;  // the screen as last taken
  bool at_end_screen_ = false;        // the end-of-run screen, which asks for Ctrl+Alt+Del
};

}  // namespace korax::host

namespace korax::host {

// --resume: a key script replayed at full speed, without picture or sound, and then the person
// at the PC. The script runs as a headless run does (ScriptFrontend); once its last key has been
// taken (or the program waits for a key and none is left), the person loop has the run and
// goes on from that very virtual time, its recording beginning with the script's text.
class ResumeFrontend : public machine::Frontend {
 public:
  ResumeFrontend(PersonFrontend& person, KeyScript script, std::string script_text,
                 std::string name, Transcript* transcript, Snapshots* snapshots);

  void key_needed(machine::Pc& pc) override;
  void key_wanted(machine::Pc& pc) override;
  void poll(machine::Pc& pc) override;
  void key_taken(machine::Pc& pc, machine::Key key) override;
  void bell(machine::Pc& pc) override;
  machine::Nanos idle_poll_due(const machine::Pc& pc) const override;

  bool replaying() const { return replaying_; }

 private:
  void hand_over(machine::Pc& pc);

  PersonFrontend& person_;
  ScriptFrontend script_;
  std::string script_text_, name_;
  bool replaying_ = true;
};

}  // namespace korax::host
