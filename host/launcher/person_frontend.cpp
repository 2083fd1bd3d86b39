#include "host/launcher/person_frontend.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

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

PersonFrontend::PersonFrontend(machine::Machine& machine, Settings settings, WallTime wall)
    : machine_(machine),
      transcript_(settings.transcript),
      snapshots_(settings.snapshots),
      recorder_(settings.recorder),
      speed_(std::max(settings.speed, 1)),
      sound_wanted_(settings.sound && speed_ == 1),
      wall_(std::move(wall)),
      pacer_(wall_.now, speed_) {}

bool PersonFrontend::start(PersonView& view, std::string& error) {
  if (!view.start(*this, error)) {
    view.stop();
    return false;
  }
  view_ = &view;
  start_sound();
  return true;
}

void PersonFrontend::start_sound() {
  if (listening_) return;
  const Nanos now = machine_.pc().now();
  machine_.speakers().listen(&meter_, now);
  if (speed_ > 1) {
    sound_note_ = "no sound at speed>1";
  } else if (std::string why; sound_wanted_ && sound_.open(why)) {
    machine_.speakers().listen(&sound_, now);
  } else {
    sound_note_ = "no sound output";
  }
  listening_ = true;
}

void PersonFrontend::stop() {
  if (view_) view_->stop();
  view_ = nullptr;
  if (listening_) {
    machine_.speakers().stop_listening(&meter_);
    if (sound_.opened()) machine_.speakers().stop_listening(&sound_);
    listening_ = false;
  }
}

bool PersonFrontend::type(Pc& pc, Key key) {
  if (panel_.open()) {
    panel_.key(key, machine_, recorder_);  // the PC does not see it
    return false;
  }
  pc.type_key(key);
  if (recorder_) recorder_->typed(pc.now(), key);
  return true;
}

void PersonFrontend::stood_still(const Pc& pc) { pacer_.match(pc.now()); }

void PersonFrontend::play_sound(Pc& pc) {
  // The speakers are brought up to now for the meter, and for the sound output.
  machine_.speakers().catch_up(pc.now());
  sound_.play(pc.now());
}

void PersonFrontend::pace(Pc& pc) {
  if (!pacer_.started()) last_service_ = wall_.now();
  for (Nanos nap = pacer_.nap(pc.now()); nap > 0; nap = pacer_.nap(pc.now())) {
    wall_.sleep(std::min(nap, kLongestNap));
    view_->take_input(pc, 0);
    play_sound(pc);
  }
}

bool PersonFrontend::service(Pc& pc, int wait_ms) {
  const bool typed = view_->take_input(pc, wait_ms);
  play_sound(pc);
  view_->show(pc);
  return typed;
}

void PersonFrontend::poll(Pc& pc) {
  if (view_ == nullptr) return;
  pace(pc);
  const Nanos now = wall_.now();
  if (now - last_service_ < kServiceInterval) return;
  last_service_ = now;
  service(pc, 0);
}

void PersonFrontend::key_wanted(Pc& pc) { poll(pc); }

int PersonFrontend::longest_wait_ms() const {
  return std::max<int>(1, static_cast<int>(Pacer::kMaxLag / 2 / speed_ / machine::kMilli));
}

void PersonFrontend::key_needed(Pc& pc) {
  if (view_ == nullptr) throw Halt{Halt::Reason::OperatorQuit};  // nobody to type
  if (recorder_) recorder_->needed(pc.now());
  for (;;) {
    if (service(pc, 0)) return;
    // While the program waits, virtual time follows wall time (after a stall, from where the
    // pacer matched the clocks again).
    pace(pc);
    const Nanos wall_now = pacer_.wall_in_virtual();
    if (wall_now > pc.now()) pc.idle_until(wall_now);
    if (!pc.type_ahead_empty()) return;  // the idle wait's polls found a key
    if (service(pc, std::clamp(view_->wait_ms(pc), 1, longest_wait_ms()))) return;
  }
}

void PersonFrontend::key_taken(Pc& pc, Key key) {
  if (recorder_) recorder_->taken(pc.now());
  if (transcript_) transcript_->key_taken(pc, key);
  if (snapshots_) snapshots_->key_taken();
}

void PersonFrontend::bell(Pc&) {
  if (view_) view_->bell();
}

bool PersonFrontend::picture_changed(const Pc& pc, Nanos video_interval) {
  if (!taken_) return true;
  const machine::Vga& vga = pc.vga();
  const bool video = machine_.monitor_shows_video();
  if (pc.video_mode() != shown_mode_ || vga.graphics() != shown_graphics_ ||
      vga.version() != shown_vga_version_ || video != shown_video_)
    return true;
  if (!vga.graphics()) {
    for (std::size_t i = 0; i < shown_text_.size(); ++i)
      if (pc.peek_text(static_cast<std::uint32_t>(i)) != shown_text_[i]) return true;
  }
  // The card's part: asked only at most once an interval.
  return video && wall_.now() - taken_at_ >= video_interval &&
         machine_.monitor_video_version() != shown_card_version_;
}

void PersonFrontend::take_picture(const Pc& pc, machine::RgbImage& picture) {
  machine_.monitor(picture);
  taken_ = true;
  taken_at_ = wall_.now();
  shown_mode_ = pc.video_mode();
  shown_graphics_ = pc.vga().graphics();
  shown_vga_version_ = pc.vga().version();
  shown_video_ = machine_.monitor_shows_video();
  shown_card_version_ = machine_.monitor_video_version();
  shown_text_.resize(static_cast<std::size_t>(Pc::kTextRows) * Pc::kTextCols * 2);
  for (std::size_t i = 0; i < shown_text_.size(); ++i)
    shown_text_[i] = pc.peek_text(static_cast<std::uint32_t>(i));
}

}  // namespace korax::host
