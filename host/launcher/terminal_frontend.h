#pragma once
// The operator at a terminal: the monitor drawn with ncurses in character cells, the terminal's
// keys typed on the PC's keyboard, over the person loop (person_frontend.h): virtual time paced
// to wall time, so that a three-second pause takes three seconds and sleeps rather than spins.
// F12 or Ctrl+C, keys the PC program never reads, quit.
//
// What the monitor shows is drawn (graphics_view.h): the composed picture (the VGA's with the
// card's video keyed in) brought down to the terminal's cells, characters where the monitor
// shows characters, and the picture, as half blocks, everywhere else, blanks over the overlay
// key included. Text modes take one cell for each of their cells (a 40-column screen in the left
// half); graphics modes are scaled to the terminal. Colours: the picture's own where the
// terminal takes 24-bit colour (COLORTERM=truecolor or 24bit, through the terminal's "-direct"
// description), else the nearest of its 256 or of its 16 by a perceptual distance. While video
// is on screen the picture is taken again at most ten times a second, and only when the card's
// part of it may have changed.
//
// A terminal that cannot place the cursor (TERM=dumb) is refused. A terminal of more than 25
// lines has a status line under the screen (the keys, the video mode, the speakers' levels); one
// of exactly 25 shows the keys over the bottom line for the first seconds instead.
//
// F11 opens a small panel of the card's three video inputs: the operator unplugs a cable (test 5
// asks for it) or plugs one back, as it was or with another source; the PC sees no key of it.
//
// Keys typed at the terminal go into the type-ahead buffer as the operator types them (as on
// the PC, a flush drops them). SIGINT, SIGTERM and SIGHUP are held back while the terminal is
// ours and taken at the next look at the input: the run then stops like a quit, and the terminal is
// restored before the process ends.

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/launcher/graphics_view.h"
#include "host/launcher/person_frontend.h"
#include "machine/machine.h"
#include "machine/pc.h"
#include "machine/vga.h"

struct screen;  // ncurses' SCREEN

namespace korax::host {

// The terminal's own keys, as its help lists them.
const std::vector<std::string>& terminal_keys();

class TerminalFrontend : public PersonView {
 public:
  // The machine is the one the program runs on (for the monitor picture and the cables).
  explicit TerminalFrontend(machine::Machine& machine) : machine_(machine) {}
  ~TerminalFrontend() override { stop(); }
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  // Takes over the terminal on standard input and output. On failure returns false and says
  // why in `error`.
  bool start(PersonFrontend& person, std::string& error) override;
  // Gives the terminal back as it was. Safe to call more than once.
  void stop() override;

  bool take_input(machine::Pc& pc, int wait_ms) override;
  void show(machine::Pc& pc) override;
  int wait_ms(const machine::Pc& pc) const override;
  void bell() override;

  // The signal that ended the run, or 0.
  int quit_signal() const { return quit_signal_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Reads the keys the operator typed; waits up to `wait_ms` for the first one (0: not at all).
  // Returns true if a key went into the type-ahead buffer.
  bool read_keys(machine::Pc& pc, int wait_ms);
  void take_signals();
  bool fits() const;
  void wait_until_it_fits(machine::Pc& pc);
  // Redraws the screen if anything on it changed since it was last drawn.
  void draw(const machine::Pc& pc);
  // Draws the monitor's picture as it stands now.
  void draw_screen(const machine::Pc& pc);
  // One cell of the view, at a row and column of the terminal.
  void draw_cell(int row, int col, const ViewCell& cell);
  // The line under the screen, or at 80 × 25 the keys over the bottom line for a while.
  void draw_status(const machine::Pc& pc);
  std::string status_text(const machine::Pc& pc) const;
  void show_meter(const machine::Pc& pc);
  void setup_colours();
  // A colour pair for a foreground and background colour of the terminal, made when first
  // wanted; 0 when the terminal has no colours.
  int colour_pair(int fg, int bg);
  // The cable panel (F11) drawn over the screen.
  void draw_panel();

  machine::Machine& machine_;
  PersonFrontend* person_ = nullptr;  // while started
  ::screen* screen_ = nullptr;
  sigset_t held_signals_{};
  sigset_t old_mask_{};
  int quit_signal_ = 0;

  TerminalColours colours_ = TerminalColours::None;
  std::map<std::pair<int, int>, int> pairs_;
  int shown_cursor_ = -1;
  bool dirty_ = true;

  // The keys' hint over the bottom line of an 80 × 25 terminal stands until then.
  Clock::time_point hint_until_{};
  bool hint_shown_ = false;
  std::string shown_status_;

  // The monitor's picture as last taken.
  machine::RgbImage picture_;
};

}  // namespace korax::host
