#pragma once
// The operator at a window (SDL2): the monitor's picture as it is composed (the same pixels as
// --snapshot: the VGA with the card's video keyed in), the speakers through the computer's sound
// output, the PC's keyboard from the window's keys.
//
// The picture keeps the monitor's 4:3 shape whatever the mode's pixel count. It fits the window
// (black bars where the window's shape differs), sharp: each dot repeated the largest whole
// number of times that fits, then smoothed for the rest. Whole multiples only (--scaling whole,
// or Shift+F8 at run time): the largest whole multiple of a 4:3 frame as wide as the picture
// (720 × 540 for the 720-dot text modes, 640 × 480 for the 640-dot ones; 320-dot modes come from
// the monitor at two dots a pixel) that fits, each dot repeated to fill it. A window too small
// for one frame shows the picture shrunk, still 4:3. Text
// blinks as the VGA blinks it (16 frames shown, 16 hidden, at 70 frames a second of virtual
// time); live video is taken again at each of the source's frames.
//
// Below the picture a status line that the picture never covers: the keys (F1 help, F11
// cables, F12 quit, PrtSc picture), the video mode, the virtual time and the speakers' level.
// Keys the PC never sees: F12 (quit), F11 (the cable panel, as in the terminal), PrtSc (the
// monitor's picture as korax-picture-NNNN.png in the working folder), Alt+Enter (full screen).
// Closing the window quits as F12 does.
//
// Virtual time is paced to wall time by the person loop (person_frontend.h), as in the terminal;
// the window waits on its events with a timeout, and draws only when the picture, the status line
// or the window changed.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/launcher/person_frontend.h"
#include "machine/machine.h"
#include "machine/pc.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace korax::host {

// The window's own keys, as its help lists them.
const std::vector<std::string>& window_keys();

// Whether a window can be opened: DISPLAY or WAYLAND_DISPLAY is set.
bool display_available();

// The status line's height in the window's pixels, under the picture.
inline constexpr int kStatusLineHeight = 20;

// Where the picture goes in a window of win_w × win_h whose bottom status_h lines are the status
// line: x, y, w, h. Fit: the largest 4:3 frame that fits; whole-number only: the largest whole
// multiple of the 4:3 frame as wide as the picture (a window too small for one: shrunk, 4:3).
enum class Scaling { Fit, WholeNumber };
struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PictureRect&) const = default;
};
PictureRect picture_rect(int win_w, int win_h, int status_h, int pic_w, int pic_h,
                         Scaling scaling = Scaling::WholeNumber);

class WindowFrontend : public PersonView {
 public:
  explicit WindowFrontend(machine::Machine& machine, Scaling scaling = Scaling::Fit)
      : machine_(machine), scaling_(scaling) {}
  ~WindowFrontend() override;
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  // Opens the window; false with the reason in `error`.
  bool start(PersonFrontend& person, std::string& error) override;
  void stop() override;

  bool take_input(machine::Pc& pc, int wait_ms) override;
  void show(machine::Pc& pc) override;
  int wait_ms(const machine::Pc& pc) const override;

 private:
  using Clock = std::chrono::steady_clock;

  bool handle(machine::Pc& pc, const SDL_Event& event);
  // A key to the PC, or to the cable panel while it is open; true if the PC got it.
  bool type(machine::Pc& pc, machine::Key key);
  void draw(const machine::Pc& pc);
  // The texture to draw at `r`: the picture's, or the picture enlarged for a fit (Scaling::Fit).
  SDL_Texture* enlarged(const PictureRect& r);
  bool take_picture(const machine::Pc& pc);
  void draw_panel(machine::RgbImage& image) const;
  std::string status_text(const machine::Pc& pc) const;
  void draw_status(const std::string& text, const std::array<float, 2>& level, int width);

  machine::Machine& machine_;
  PersonFrontend* person_ = nullptr;  // while started

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_tex_ = nullptr;
  SDL_Texture* status_tex_ = nullptr;
  SDL_Texture* enlarged_tex_ = nullptr;  // the picture at whole multiples, smoothed from there
  int enlarged_w_ = 0, enlarged_h_ = 0;
  int picture_scale_mode_ = 0;  // the picture texture's SDL_ScaleMode: nearest, as made
  Scaling scaling_;  // Shift+F8 switches
  int tex_w_ = 0, tex_h_ = 0, status_tex_w_ = 0;
  bool video_started_ = false;

  // What is on the window now.
  machine::RgbImage picture_;  // the monitor's picture as last taken
  machine::RgbImage shown_;    // what the window shows of it (blink, panel)
  bool blinking_ = false;  // the text screen has blinking cells
  bool hidden_ = false;    // and they are in their hidden phase
  std::string status_;
  std::array<int, 2> level_bars_{-1, -1};
  // The level strip as drawn: each span's column height, left and right; empty when not shown.
  std::vector<std::array<int, 2>> strip_;
  Clock::time_point status_drawn_{};
  bool redraw_ = true;  // the window needs drawing whatever changed

  bool fullscreen_ = false;
};

}  // namespace korax::host
