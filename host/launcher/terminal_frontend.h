#pragma once
// The operator at a terminal: the 80 × 25 text screen drawn with ncurses in the PC's sixteen
// colours, code page 437 shown as Unicode, blinking cells blinking (a 40-column screen in the
// left half); a graphics mode's picture scaled to the terminal in half-block cells, with the
// graphics library's text over it as characters (graphics_view.h), in the nearest of the
// terminal's 16 colours, or 256 where it has them; the terminal's keys typed on the PC's
// keyboard; virtual time paced to wall time, so that a three-second pause takes three seconds
// and sleeps rather than spins. F12, a key the PC program never sees, quits.
//
// What the monitor shows is drawn: where the card's video is keyed in, a graphics mode's
// picture is the composed one, and a text mode's blank cells through which video shows are drawn
// as half blocks of the video's colours (cells with text keep their text). While video is on
// screen the picture is taken again at most ten times a second, and only when the card's part of
// it may have changed.
//
// F11 opens a small panel of the card's three video inputs: the operator unplugs a cable (test 5
// asks for it) or plugs one back, as it was or with another source; the PC sees no key of it.
//
// Keys typed at the terminal go into the type-ahead buffer as the operator types them (as on
// the PC, a flush drops them). SIGINT, SIGTERM and SIGHUP are held back while the terminal is
// ours and taken at the next poll: the run then stops like a quit, and the terminal is
// restored before the process ends.

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "host/launcher/key_record.h"
#include "host/launcher/level_meter.h"
#include "host/launcher/pacer.h"
#include "host/launcher/snapshot.h"
#include "host/launcher/sound_output.h"
#include "host/launcher/transcript.h"
#include "machine/machine.h"
#include "machine/pc.h"
#include "machine/vga.h"

struct screen;  // ncurses' SCREEN

namespace korax::host {

class TerminalFrontend : public machine::Frontend {
 public:
  // The machine is the one the program runs on (for the monitor picture and the cables); the
  // transcript and the snapshots may be null.
  TerminalFrontend(machine::Machine& machine, Transcript* transcript, Snapshots* snapshots = nullptr)
      : machine_(machine), transcript_(transcript), snapshots_(snapshots) {}
  ~TerminalFrontend() override { stop(); }
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  // Takes over the terminal on standard input and output. On failure returns false and says
  // why in `error`.
  bool start(std::string& error);
  // Gives the terminal back as it was. Safe to call more than once.
  void stop();

  void key_needed(machine::Pc& pc) override;
  void key_wanted(machine::Pc& pc) override;
  void poll(machine::Pc& pc) override;
  void key_taken(machine::Pc& pc, machine::Key key) override;
  void bell(machine::Pc& pc) override;

  // The signal that ended the run, or 0.
  int quit_signal() const { return quit_signal_; }
  // A level meter for the terminal's last line, listening to these speakers.
  void set_level_meter(LevelMeter* meter, machine::Speakers* speakers) {
    meter_ = meter;
    speakers_ = speakers;
  }
  // Whether the speakers play through the computer's sound output (opened by start(), before
  // the terminal is taken over); without one the status line says "no sound output".
  void set_sound(bool wanted) { sound_wanted_ = wanted; }
  // --record's key script (may be null) and --speed: virtual time runs `speed` times as fast.
  void set_recorder(KeyRecorder* recorder, int speed);

 private:
  using Clock = std::chrono::steady_clock;

  // Sleeps while virtual time is ahead of wall time (reading keys and signals meanwhile); drops a
  // lag the pacer will not catch up.
  void pace(machine::Pc& pc);
  // Reads the keys the operator typed; waits up to `wait_ms` for the first one (0: not at all).
  // Returns true if a key went into the type-ahead buffer.
  bool read_keys(machine::Pc& pc, int wait_ms);
  void take_signals();
  bool fits() const;
  void wait_until_it_fits(machine::Pc& pc);
  // Redraws the screen if anything on it changed since it was last drawn.
  void draw(const machine::Pc& pc);
  void draw_text(const machine::Pc& pc);
  void draw_graphics(const machine::Pc& pc);
  void show_meter(const machine::Pc& pc);
  void setup_colours();
  short pair_for(std::uint8_t attr) const;
  // The terminal's colour nearest to an RGB colour (graphics_colours_ of them).
  int terminal_colour(machine::Rgb c) const;
  // A colour pair for a foreground and background colour of the terminal, made when first
  // wanted; 0 when the terminal has no colours.
  int graphics_pair(int fg, int bg);
  // The card's video shows on the monitor now.
  bool video_on() const;
  // Takes the monitor's picture again (for a screen with video on it).
  void take_picture();
  // The cable panel (F11): a key for it, and drawing it over the screen.
  void panel_key(machine::Key key);
  void draw_panel();

  machine::Machine& machine_;
  Transcript* transcript_;
  Snapshots* snapshots_;
  LevelMeter* meter_ = nullptr;
  machine::Speakers* speakers_ = nullptr;
  SoundOutput sound_;
  bool sound_wanted_ = false;
  KeyRecorder* recorder_ = nullptr;
  int speed_ = 1;
  ::screen* screen_ = nullptr;
  sigset_t held_signals_{};
  sigset_t old_mask_{};
  int quit_signal_ = 0;

  Pacer pacer_;
  Clock::time_point last_service_{};

  int colours_ = 0;  // 16, 8, or 0 for a monochrome terminal
  int graphics_colours_ = 0;  // 256, 16, 8 or 0: what pictures are drawn with
  std::map<std::pair<int, int>, int> graphics_pairs_;
  int first_graphics_pair_ = 1;
  std::uint64_t shown_version_ = 0;
  bool shown_graphics_ = false;
  std::array<std::uint8_t, machine::Pc::kTextRows * machine::Pc::kTextCols * 2> shown_{};
  int shown_cursor_ = -1;
  std::uint8_t shown_mode_ = 0xFF;
  bool dirty_ = true;

  // The monitor's picture as last taken, while the card's video shows.
  machine::RgbImage picture_;
  bool shown_video_ = false;
  std::uint64_t shown_card_version_ = 0;
  Clock::time_point picture_taken_{};

  bool panel_open_ = false;
  int panel_input_ = 0;        // V1 to V3: 0 to 2
  std::string panel_message_;  // what the last action said
};

}  // namespace korax::host
