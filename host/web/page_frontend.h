#pragma once
// The person at the web page: the monitor on the page's canvas, the PC's keyboard from the
// page's keys and on-screen buttons, the speakers through WebAudio, the cable panel and the
// status line beside the picture. The page's script (host/web/page/korax-page.js) draws and
// listens; this side hands it the monitor's pixels and takes its keys.
//
// The run loop is the person loop (person_frontend.h), the window's and the terminal's: the
// page's wall clock is performance.now(), and every wait of the loop (its naps and the wait for
// a key) sleeps with emscripten_sleep, which unwinds the program to the browser's event loop
// (Asyncify) and comes back when the time is up. So the diagnostics' blocking procedures run as
// they are, on the page's own thread.

#include <string>

#include "host/launcher/person_frontend.h"
#include "machine/machine.h"
#include "machine/pc.h"
#include "machine/vga.h"

namespace korax::host {

// The page's clock and a sleep that gives the browser its turn.
WallTime page_wall_time();

class PageFrontend : public PersonView {
 public:
  // The machine is the person loop's (PersonFrontend::machine), which a restart replaces.
  PageFrontend() = default;
  ~PageFrontend() override { stop(); }
  PageFrontend(const PageFrontend&) = delete;
  PageFrontend& operator=(const PageFrontend&) = delete;

  bool start(PersonFrontend& person, std::string& error) override;
  void stop() override;
  bool take_input(machine::Pc& pc, int wait_ms) override;
  void show(machine::Pc& pc) override;
  int wait_ms(const machine::Pc& pc) const override;
  void bell() override;

 private:
  std::string status_text(const machine::Pc& pc) const;

  PersonFrontend* person_ = nullptr;  // while started
  machine::RgbImage picture_;
  bool blinking_ = false;  // the text screen has blinking cells
  bool hidden_ = false;    // and they were last shown hidden
  std::string status_, panel_;
};

// The automatic operator's run, shown on the page as it goes: the monitor after each answer and
// every few milliseconds of wall time, each answer with its reason beside it. It only looks and
// waits in wall time; the run, on virtual time, is the headless one, key for key.
class PageWatch : public machine::Frontend {
 public:
  PageWatch(machine::Frontend& inner, machine::Machine& machine) : inner_(inner), machine_(machine) {}

  void key_needed(machine::Pc& pc) override;
  void key_wanted(machine::Pc& pc) override { inner_.key_wanted(pc); }
  void poll(machine::Pc& pc) override;
  void key_taken(machine::Pc& pc, machine::Key key) override { inner_.key_taken(pc, key); }
  void bell(machine::Pc& pc) override { inner_.bell(pc); }
  machine::Nanos idle_poll_due(const machine::Pc& pc) const override { return inner_.idle_poll_due(pc); }

  // An answer of the operator, for the page's list beside the monitor.
  static void note(const std::string& line);

 private:
  void show(machine::Pc& pc);

  machine::Frontend& inner_;
  machine::Machine& machine_;
  machine::RgbImage picture_;
  double shown_at_ = -1e9;  // page milliseconds
};

}  // namespace korax::host
