/*
 * Couples the virtual PC to a person through a PersonView, keeping virtual time in step with wall
 * time. The program calls in through poll, key_wanted and key_needed; these hold while paused, nap
 * while virtual time is ahead, then take input, feed sound and show the view. Input comes back
 * from the view through type and control, and a quit or restart leaves as a thrown Halt that
 * unwinds through the same calls. A restart runs power_off on the old machine, then power_on with
 * the new one. ResumeFrontend stands in front during a key script's replay and afterwards forwards
 * its calls to the person's front end.
 */
#include "host/launcher/person_frontend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "host/launcher/transcript.h"
#include "host/output_file.h"
#include "machine/png_file.h"
#include "machine/vga.h"

namespace korax::host {

using machine::Halt;
using machine::Key;
using machine::Nanos;
using machine::Pc;

WallTime WallTime::steady() {
  return {Pacer::steady_wall_clock(),
          [](Nanos span) { std::this_thread::sleep_for(std::chrono::nanoseconds(span)); }};
}

// wall_ is declared before pacer_, so it is ready when the pacer copies its clock; keep that
// order. sound_wanted_ is settled here from the starting speed: a run started at x4 stays without
// sound output even when slowed to x1 later. A speed below 1 is raised to 1 for the pacer.
PersonFrontend::PersonFrontend(machine::Machine& machine, Settings settings, WallTime wall)
    : machine_(&machine),
      transcript_(settings.transcript),
      snapshots_(settings.snapshots),
      recorder_(settings.recorder ? settings.recorder : &own_recorder_),
      sound_wanted_(settings.sound && settings.speed <= 1),
      wall_(std::move(wall)),
      pacer_(wall_.now, std::max(settings.speed, 1)),
      captures_(std::move(settings.captures)) {
  panel_.set_setups(std::move(settings.setups));
}

// view_ is set once the view has started, so after a failure it is still null and another view can
// be tried. A view may already have called start_sound from its own start; the call here then
// returns at once.
bool PersonFrontend::start(PersonView& view, std::string& error) {
  if (!view.start(*this, error)) {
    view.stop();
    return false;
  }
  view_ = &view;
  start_sound();
  return true;
}

// sound_ is created even when no output opens, so code that runs after this may ask opened()
// without a null check. During a replay the listening is left to resumed().
void PersonFrontend::start_sound() {
  if (sound_started_) return;
  sound_started_ = true;
  sound_ = std::make_unique<SoundOutput>();
  if (std::string why; !sound_wanted_ || !sound_->open(why)) sound_note_ = "no sound output";
  sound_->set_gain(muted_ ? 0.0f : volume_ / 10.0f);
  if (!replaying_) listen();
}

// Needs sound_ to exist. The speakers get plain pointers to meter_ and the sound output, so both
// must be taken off again, as power_off does, before either is replaced. The flag keeps a second
// call from registering them twice.
void PersonFrontend::listen() {
  if (listening_) return;
  const Nanos now = machine_->pc().now();
  machine_->speakers().listen(&meter_, now);
  if (sound_->opened()) machine_->speakers().listen(sound_.get(), now);
  listening_ = true;
}

// Returns a reference, which is why the speed note is kept as a member string. Speed above 1 takes
// precedence over a missing output.
const std::string& PersonFrontend::sound_note() const {
  if (speed() > 1) return no_sound_at_speed_;
  return sound_note_;
}

void PersonFrontend::stop() {
  if (view_) view_->stop();
  view_ = nullptr;
  power_off();
}

// A second call finds no recording and no listener and does nothing, so both stop() and power_on()
// can call it freely.
void PersonFrontend::power_off() {
  if (sound_recording_) {
    // The recorder gets the sound up to now before it is taken off the speakers; the other way
    // round, the end of the recording would be missing.
    machine_->speakers().catch_up(machine_->pc().now());
    machine_->speakers().stop_listening(sound_recording_.get());
    sound_recording_->finish(machine_->pc().now());
    sound_recording_.reset();
  }
  if (listening_) {
    machine_->speakers().stop_listening(&meter_);
    if (sound_->opened()) machine_->speakers().stop_listening(sound_.get());
    listening_ = false;
  }
}

void PersonFrontend::power_on(machine::Machine& machine, Transcript* transcript,
                              Snapshots* snapshots, KeyRecorder* recorder) {
  // Has to come before machine_ changes, because the listeners are registered with the old
  // machine's speakers. If the launcher has already powered off, nothing is left to do here.
  power_off();
  machine_ = &machine;
  transcript_ = transcript;
  snapshots_ = snapshots;
  own_recorder_ = KeyRecorder{};
  recorder_ = recorder ? recorder : &own_recorder_;
  restart_asked_ = false;
  replaying_ = false;
  // The bench's name is read before the choice is cleared. After bench_refused() the choice is
  // empty, so the message names no bench.
  const std::string bench = next_bench_ ? " on " + next_bench_name_ : "";
  next_bench_.reset();
  // Pause is lifted, but speed, volume and mute stay as the person set them.
  paused_ = false;
  taken_ = false;  // the new monitor's picture is taken afresh
  asks_what_was_heard_ = at_end_screen_ = false;
  meter_ = LevelMeter{};
  if (sound_started_) {
    // The sound output's clock is the machine's virtual time, which starts again at 0: a fresh
    // output in place of the old one (the device is opened again only if it opened before).
    const bool was_open = sound_->opened();
    sound_ = std::make_unique<SoundOutput>();
    if (std::string why; was_open && sound_->open(why)) sound_->set_gain(muted_ ? 0.0f : volume_ / 10.0f);
    listen();
  }
  // Virtual time starts again at power-on, level with wall time now.
  pacer_.match(machine.pc().now());
  last_service_ = wall_.now();
  say("restarted from power-on" + bench);
}

// Shares last_service_ with poll(), which is free to use here because the person's poll() does not
// run during a replay.
void PersonFrontend::replay_look(Pc& pc) {
  if (view_ == nullptr) return;
  const Nanos now = wall_.now();
  if (now - last_service_ < kReplayLook) return;
  last_service_ = now;
  view_->take_input(pc, 0);
}

void PersonFrontend::resumed(Pc& pc, const std::string& script, const std::string& name,
                             Nanos last_taken, int in_flight) {
  recorder_->replayed(script, name, last_taken, in_flight);
  // Cleared before the sound is looked at: if the sound has not been started yet, a later
  // start_sound() sees the replay is over and begins listening itself.
  replaying_ = false;
  if (sound_started_) listen();
  // Pacing starts here: the replay's virtual time is not raced through nor waited for.
  pacer_.match(pc.now());
  last_service_ = wall_.now();
  say("resumed from " + std::filesystem::path(name).filename().string() + " at t=" +
      virtual_seconds(pc.now()) + " s");
}

bool PersonFrontend::type(Pc& pc, Key key) {
  if (replaying_) return false;  // the script types while it is replayed
  if (panel_.open()) {
    // The PC does not see it.
    if (const BenchSetUp* setup = panel_.key(key, *machine_, recorder_)) restart_on(*setup);
    return false;
  }
  pc.type_key(key);
  recorder_->typed(pc.now(), key);
  return true;
}

void PersonFrontend::stood_still(const Pc& pc) { pacer_.match(pc.now()); }

void PersonFrontend::play_sound(Pc& pc) {
  // The speakers are brought up to now for the meter, and for the sound output.
  machine_->speakers().catch_up(pc.now());
  if (speed() == 1 && sound_) sound_->play(pc.now());
}

// take_input may flip paused_ through control(), or stop() may clear view_, so both are tested
// again each round. Matching the pacer afterwards keeps the pause from counting as lag to be
// caught up.
void PersonFrontend::hold_while_paused(Pc& pc) {
  if (!paused_) return;
  while (paused_ && view_ != nullptr) {
    view_->take_input(pc, 50);
    if (view_ != nullptr) view_->show(pc);
  }
  pacer_.match(pc.now());
  last_service_ = wall_.now();
}

void PersonFrontend::say(std::string text) {
  message_ = std::move(text);
  message_until_ = wall_.now() + kMessageTime;
}

// A fresh message hides the two standing hints, and the hint about unheard sound goes before the
// one about restarting.
std::string PersonFrontend::message() const {
  if (wall_.now() < message_until_) return message_;
  if (asks_what_was_heard_ && !sound_note().empty())
    return "the sound cannot be heard here (" + sound_note() + "): the meter shows its level";
  // The end-of-run screen asks for Ctrl, Alt and Del, which a terminal may not pass on.
  if (at_end_screen_) return "Ctrl+Alt+Del or Shift+F12 restarts the PC";
  return {};
}

// Paused at x4 with volume 7 gives "PAUSED x4 vol 70%". When muted, the volume is left out.
std::string PersonFrontend::controls_status() const {
  std::string out;
  auto add = [&out](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
  if (paused_) add("PAUSED");
  if (speed() > 1) add("x" + std::to_string(speed()));
  if (muted_) add("muted");
  else if (volume_ < 10) add("vol " + std::to_string(volume_ * 10) + "%");
  if (sound_recording_) add("REC");
  return out;
}

std::vector<std::string> PersonFrontend::overlay(const std::vector<std::string>& keys) const {
  // Help covers the cable panel when both are open.
  if (help_open_) {
    std::vector<std::string> lines{" korax: the keys of this front end", ""};
    lines.insert(lines.end(), keys.begin(), keys.end());
    lines.push_back("");
    lines.push_back(" The others are the PC's (F1: the program's help).");
    std::size_t width = 0;
    for (const std::string& l : lines) width = std::max(width, l.size());
    // Pads to one past the longest line so the overlay covers the picture as a solid block: with a
    // longest line of 50, each becomes 51.
    for (std::string& l : lines) l.resize(width + 1, ' ');
    return lines;
  }
  if (panel_.open()) return panel_.lines(*machine_);
  return {};
}

// Any volume step also unmutes, even at the limit: from 10, VolumeUp passes 11, which is clamped
// to 10 and reported as 100%.
void PersonFrontend::set_volume(int tenths) {
  volume_ = std::clamp(tenths, 0, 10);
  muted_ = false;
 if (sound_) sound_->set_gain(volume_ / 10.0f);
  say("volume " + std::to_string(volume_ * 10) + "%");
}

void PersonFrontend::control(Pc& pc, PersonControl what) {
  switch (what) {
    case PersonControl::Pause:
      // Flipping the flag is all that happens here; the run is held at the next
      // hold_while_paused().
      paused_ = !paused_;
      say(paused_ ? "paused (the same key resumes)" : "resumed");
      break;
    case PersonControl::Slower:
    case PersonControl::Faster: {
      const int now = speed();
      // Doubling stops at the limit, so 64 goes to 100, not 128. Going down from there halves in
      // whole numbers: 50, 25, 12, 6, 3, 1.
      const int next = what == PersonControl::Faster ? std::min(now * 2, kMaxSpeed)
                                                     : std::max(now / 2, 1);
      pacer_.set_speed(next, pc.now());
      say("speed x" + std::to_string(next) + (next > 1 ? " (no sound above x1)" : ""));
      break;
    }
    case PersonControl::Mute:
      muted_ = !muted_;
      if (sound_) sound_->set_gain(muted_ ? 0.0f : volume_ / 10.0f);
      say(muted_ ? "sound muted" : "sound on");
      break;
    case PersonControl::VolumeDown: set_volume(volume_ - 1); break;
    case PersonControl::VolumeUp: set_volume(volume_ + 1); break;
    case PersonControl::SoundRecording: toggle_sound_recording(pc); break;
    case PersonControl::Picture: save_picture(); break;
    case PersonControl::Help: help_open_ = !help_open_; break;
    case PersonControl::SavePoint: save_point(); break;
    case PersonControl::Restart:
      // The program is stopped where it stands; the launcher builds the PC again and runs it
      // from power-on.
      restart_asked_ = true;
      // key_needed throws the same reason when there is no view, so restart_asked_ is what tells a
      // restart from a plain end of the run.
      throw Halt{Halt::Reason::OperatorQuit};
  }
}

// next_bench_ and restart_asked_ change only once the scenario has loaded, so a refusal leaves the
// run as it was. The Halt is thrown outside the try block.
void PersonFrontend::restart_on(const BenchSetUp& setup) {
  try {
    // No file: the healthy card the run started on.
    next_bench_ = setup.file.empty() ? machine::Scenario{} : machine::load_scenario(setup.file);
  } catch (const machine::ScenarioError& e) {
    panel_.refuse(e.what());
    return;
  }
  next_bench_name_ = setup.name;
  restart_asked_ = true;
  throw Halt{Halt::Reason::OperatorQuit};
}

// Call it before power_on(), which reads next_bench_ for its message.
void PersonFrontend::bench_refused(const std::string& why) {
  next_bench_.reset();
  panel_.refuse(why);
}

void PersonFrontend::save_point() {
  std::string why;
  const std::filesystem::path file = next_capture("korax-save", "keys", why);
  OutputFile out;
  // Each step runs only if the one before it succeeded, so `why` holds the reason of the step that
  // failed.
  if (!file.empty() && out.begin(file, why) && out.write_whole(recorder_->text(), why))
    say("save point: " + file.filename().string() + " (for --resume)");
  else
    say("no save point written: " + why);
}

// Finds the lowest free number, so with 0001 and 0003 present it returns 0002. The name is not
// reserved: until a file is written, another call returns the same one.
std::filesystem::path PersonFrontend::next_capture(const std::string& prefix,
                                                   const std::string& ext,
                                                   std::string& why) const {
  std::error_code ec;
  const std::filesystem::path folder = captures_.empty() ? std::filesystem::path(".") : captures_;
  std::filesystem::create_directories(folder, ec);
  // The result of creating the folder is not looked at; what counts is whether a directory is
  // there now, which also covers one that existed before.
  if (!std::filesystem::is_directory(folder, ec)) {
    why = "the captures folder " + folder.string() + " cannot be made";
    return {};
  }
  for (int n = 1; n <= 9999; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04d.%s", prefix.c_str(), n, ext.c_str());
    if (!std::filesystem::exists(folder / name, ec)) return folder / name;
  }
  why = prefix + "-0001 to 9999." + ext + " all exist";
  return {};
}

machine::RgbImage PersonFrontend::own_picture() {
  machine::RgbImage picture = machine_->monitor();
  // The monitor repeats a low-resolution mode's pixels (mode 13h: each twice across and down):
  // the picture saved is the mode's own.
  const machine::VideoModeInfo& m = machine_->pc().vga().mode();
  // Sizes of zero are turned away before they are used as divisors, and a picture that is not a
  // whole multiple of the mode is returned unchanged.
  if (m.width <= 0 || m.height <= 0 || picture.width <= m.width ||
      picture.width % m.width != 0 || picture.height % m.height != 0)
    return picture;
  const int sx = picture.width / m.width, sy = picture.height / m.height;
  machine::RgbImage own;
  own.width = m.width;
  own.height = m.height;
  own.rgb.resize(static_cast<std::size_t>(own.width) * own.height * 3);
  for (int y = 0; y < own.height; ++y)
    for (int x = 0; x < own.width; ++x) {
      // Reads the upper-left pixel of each block. For mode 13h on a 640 by 400 picture, sx and sy
      // are 2, so own pixel (5, 3) comes from (10, 6) and is stored at byte (3 * 320 + 5) * 3 =
      // 2895.
      const machine::Rgb c = picture.at(x * sx, y * sy);
      const std::size_t i = (static_cast<std::size_t>(y) * own.width + x) * 3;
      own.rgb[i] = c.r;
      own.rgb[i + 1] = c.g;
      own.rgb[i + 2] = c.b;
    }
  return own;
}

void PersonFrontend::save_picture() {
  std::string why;
  const std::filesystem::path file = next_capture("korax-picture", "png", why);
  if (file.empty()) {
    say("no picture saved: " + why);
    return;
  }
  const std::optional<std::string> png = machine::encode_png(own_picture(), why);
  OutputFile out;
  // If encoding fails, no output file is begun.
  if (png && out.begin(file, why) && out.write_whole(*png, why))
    say("picture saved: " + file.filename().string());
  else
    say("no picture saved: " + why);
}

void PersonFrontend::toggle_sound_recording(Pc& pc) {
  // Needed both ways: a recording that ends gets its last sound, and one that begins does not get
  // sound from before its start.
  machine_->speakers().catch_up(pc.now());
  if (sound_recording_) {
    machine_->speakers().stop_listening(sound_recording_.get());
    const bool ok = sound_recording_->finish(pc.now());
    sound_recording_.reset();
    say(ok ? "sound saved: " + sound_recording_path_.filename().string()
           : "sound not saved whole: " + sound_recording_path_.filename().string());
    return;
  }
  std::string why;
  const std::filesystem::path file = next_capture("korax-sound", "wav", why);
  if (file.empty()) {
    say("no sound recording: " + why);
    return;
  }
  // Held locally until the file is open, so a failure leaves sound_recording_ null and the next
  // press tries again.
  auto recorder = std::make_unique<WavRecorder>();
  recorder->starts_at(pc.now());
  if (!recorder->open(file, why)) {
    say("no sound recording: " + why);
    return;
  }
  // The speakers keep the plain pointer; moving the unique_ptr afterwards does not move the
  // recorder itself.
  machine_->speakers().listen(recorder.get(), pc.now());
  sound_recording_ = std::move(recorder);
  sound_recording_path_ = file;
  say("recording sound: " + file.filename().string() + " (the same key stops it)");
}

// The nap is worked out afresh each round, since a sleep may overrun and the input taken may
// change the speed. With exact sleeps, 50 ms ahead is slept as 20, 20 and 10 ms.
void PersonFrontend::pace(Pc& pc) {
  if (!pacer_.started()) last_service_ = wall_.now();
  for (Nanos nap = pacer_.nap(pc.now()); nap > 0; nap = pacer_.nap(pc.now())) {
    wall_.sleep(std::min(nap, kLongestNap));
    view_->take_input(pc, 0);
    play_sound(pc);
  }
}

// Input comes first, so what it changes is shown in the same pass.
bool PersonFrontend::service(Pc& pc, int wait_ms) {
  const bool typed = view_->take_input(pc, wait_ms);
  play_sound(pc);
  view_->show(pc);
  return typed;
}

// Pacing is done at every poll, but input and view are serviced at most every 10 ms. Without a
// view the machine runs unpaced.
void PersonFrontend::poll(Pc& pc) {
  if (view_ == nullptr) return;
  hold_while_paused(pc);
  pace(pc);
  const Nanos now = wall_.now();
  if (now - last_service_ < kServiceInterval) return;
  last_service_ = now;
  service(pc, 0);
}

void PersonFrontend::key_wanted(Pc& pc) { poll(pc); }

// In one wall millisecond virtual time falls behind by `speed` milliseconds, hence the division by
// speed. The floor of 1 keeps the upper bound of the clamp in key_needed from dropping below its
// lower bound, which std::clamp does not allow.
int PersonFrontend::longest_wait_ms() const {
  return std::max<int>(1, static_cast<int>(Pacer::kMaxLag / 2 / speed() / machine::kMilli));
}

// Returns once a key is in the type-ahead buffer; a quit or restart leaves by Halt instead. The
// recorder is told once per read, before the loop, and not at each round.
void PersonFrontend::key_needed(Pc& pc) {
  if (view_ == nullptr) throw Halt{Halt::Reason::OperatorQuit};  // nobody to type
  recorder_->needed(pc.now());
  for (;;) {
    hold_while_paused(pc);
    // A pass without waiting shows what the program drew just before its read, and picks up a key
    // already typed.
    if (service(pc, 0)) return;
    // While the program waits, virtual time follows wall time (after a stall, from where the
    // pacer matched the clocks again).
    pace(pc);
    const Nanos wall_now = pacer_.wall_in_virtual();
    // Moves virtual time forward only; when it is level or ahead it is left alone.
    if (wall_now > pc.now()) pc.idle_until(wall_now);
    // pace() drops take_input's result, so the buffer itself is asked whether a key came in
    // meanwhile.
    if (!pc.type_ahead_empty()) return;  // the idle wait's polls found a key
    if (service(pc, std::clamp(view_->wait_ms(pc), 1, longest_wait_ms()))) return;
  }
}

void PersonFrontend::key_taken(Pc& pc, Key key) {
  recorder_->taken(pc.now());
  if (transcript_) transcript_->key_taken(pc, key);
  if (snapshots_) snapshots_->key_taken();
}

void PersonFrontend::bell(Pc& pc) {
  // As a PC's speaker: through the sound output, at the volume set; the view rings its own bell
  // only where no sound is heard.
  if (sound_playing() && speed() == 1) {
    // When muted, the bell is swallowed: the view does not ring in its place.
    if (!muted_) sound_->beep(pc.now());
  } else if (view_) {
    view_->bell();
  }
}

// Compares against what take_picture() stored. The cheap tests come first, and the card's version
// is asked for last.
bool PersonFrontend::picture_changed(const Pc& pc, Nanos video_interval) {
  if (!taken_) return true;
  const machine::Vga& vga = pc.vga();
  const bool video = machine_->monitor_shows_video();
  if (pc.video_mode() != shown_mode_ || vga.graphics() != shown_graphics_ ||
      vga.version() != shown_vga_version_ || video != shown_video_)
    return true;
  if (!vga.graphics()) {
    for (std::size_t i = 0; i < shown_text_.size(); ++i)
      if (pc.peek_text(static_cast<std::uint32_t>(i)) != shown_text_[i]) return true;
  }
  // The card's part: asked only at most once an interval.
  return video && wall_.now() - taken_at_ >= video_interval &&
         machine_->monitor_video_version() != shown_card_version_;
}

// Stores each value that picture_changed() compares; a new test there needs its copy saved here,
// or changes will be missed or reported endlessly.
void PersonFrontend::take_picture(const Pc& pc, machine::RgbImage& picture) {
  machine_->monitor(picture);
  taken_ = true;
  taken_at_ = wall_.now();
  shown_mode_ = pc.video_mode();
  shown_graphics_ = pc.vga().graphics();
  shown_vga_version_ = pc.vga().version();
  shown_video_ = machine_->monitor_shows_video();
  shown_card_version_ = machine_->monitor_video_version();
  // Two bytes per cell, the character and its attribute, so a change of colour alone also counts
  // as a change.
  shown_text_.resize(static_cast<std::size_t>(Pc::kTextRows) * Pc::kTextCols * 2);
  for (std::size_t i = 0; i < shown_text_.size(); ++i)
    shown_text_[i] = pc.peek_text(static_cast<std::uint32_t>(i));
  const std::string text = shown_graphics_ ? std::string() : pc.screen_text();
  // These phrases must match the program's screen wording exactly. In graphics modes the text is
  // empty and both flags fall to false.
  asks_what_was_heard_ = text.find("Did you hear") != std::string::npos;
  at_end_screen_ = text.find("press Ctrl, Alt and the Del keys") != std::string::npos;
}

}  // namespace korax::host

namespace korax::host {

// Create it before the person's sound is started: start_sound() holds back the listening only if
// replaying() has already been called. `person` is kept by reference and must outlive this object;
// cable actions go to whichever machine it has at that moment.
ResumeFrontend::ResumeFrontend(PersonFrontend& person, KeyScript script, std::string script_text,
                               std::string name, Transcript* transcript, Snapshots* snapshots)
    : person_(person),
      script_(std::move(script), transcript, snapshots,
              [&person](const CableAction& action) { change_cable(person.machine(), action); }),
      script_text_(std::move(script_text)),
      name_(std::move(name)) {
  person_.replaying();
}

// From here the person's own transcript and snapshots see the keys taken, in place of those given
// to the script.
void ResumeFrontend::hand_over(Pc& pc) {
  replaying_ = false;
  person_.resumed(pc, script_text_, name_, script_.last_taken(), script_.in_flight());
}

void ResumeFrontend::key_needed(Pc& pc) {
  // A script that is used up at a read hands the run over here: the keys left in flight were
  // flushed by the read, as the replay's reader counts them.
  if (replaying_ && script_.used_up()) hand_over(pc);
  // Tested again after the hand-over, so the very read that found the script used up is served by
  // the person.
  if (replaying_) script_.key_needed(pc);
  else person_.key_needed(pc);
}

void ResumeFrontend::key_wanted(Pc& pc) {
  if (!replaying_) return person_.key_wanted(pc);
  // A quit or restart thrown from here ends the replay before the script goes on.
  person_.replay_look(pc);
  script_.key_wanted(pc);
}

void ResumeFrontend::poll(Pc& pc) {
  if (!replaying_) return person_.poll(pc);
  person_.replay_look(pc);
  script_.poll(pc);
}

void ResumeFrontend::key_taken(Pc& pc, Key key) {
  if (!replaying_) return person_.key_taken(pc, key);
  script_.key_taken(pc, key);
  // The script's last key is taken: the person has the run from here, while the program goes
  // on with what that key began.
  if (script_.used_up() && script_.in_flight() == 0) hand_over(pc);
}

void ResumeFrontend::bell(Pc& pc) {
  if (!replaying_) person_.bell(pc);  // the replay makes no sound
}

Nanos ResumeFrontend::idle_poll_due(const Pc& pc) const {
  // PersonFrontend does not override idle_poll_due, so after the hand-over the base Frontend's
  // answer applies.
  return replaying_ ? script_.idle_poll_due(pc) : person_.idle_poll_due(pc);
}

}  // namespace korax::host
