#include "host/web/page_frontend.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/launcher/keys.h"
#include "host/launcher/text_blink.h"
#include "machine/text_font.h"

namespace korax::host {

using machine::Halt;
using machine::Nanos;
using machine::Pc;
using machine::Rgb;

// ---- What the page's script offers (korax-page.js sets up Module.koraxPage) ---------------------

// Milliseconds of the page's monotonic clock.
EM_JS(double, page_now_ms, (), { return performance.now(); });
// The next key the person typed, as its key-script token ("Enter", "F7", "^A", "y"), into `out`
// (at most `size` bytes): its length, 0 for none, -1 when the page ends the run.
EM_JS(int, page_next_key, (char* out, int size), {
  const page = Module.koraxPage;
  if (!page) return 0;
  if (page.stopRequested) return -1;
  const token = page.keys.shift();
  if (token === undefined) return 0;
  stringToUTF8(token, out, size);
  return lengthBytesUTF8(token);
});
EM_JS(int, page_stop_requested, (), {
  return Module.koraxPage && Module.koraxPage.stopRequested ? 1 : 0;
});
// The monitor's picture as the canvas takes it (four bytes a dot, the last 255), and the text
// screen as the page's tests read it (empty in graphics).
EM_JS(void, page_picture_rgba, (const unsigned char* rgba, int width, int height, const char* text), {
  if (Module.koraxPage)
    Module.koraxPage.picture(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
                             text ? UTF8ToString(text) : undefined);
});
// Whether the program waits for a key (the person loop's wait for one).
EM_JS(void, page_key_wait, (int waiting), {
  if (Module.koraxPage) Module.koraxPage.keyWait(!!waiting);
});
EM_JS(void, page_status, (const char* text, double left_db, double right_db), {
  if (Module.koraxPage) Module.koraxPage.status(UTF8ToString(text), left_db, right_db);
});
EM_JS(void, page_panel, (const char* lines), {
  if (Module.koraxPage) Module.koraxPage.panel(UTF8ToString(lines));
});
EM_JS(void, page_note, (const char* line), {
  if (Module.koraxPage) Module.koraxPage.note(UTF8ToString(line));
});
EM_JS(void, page_bell, (), {
  if (Module.koraxPage && Module.koraxPage.bell) Module.koraxPage.bell();
});
// Gives the browser its turn now and comes back as soon as it has taken it (a message the page
// posts itself, which no timer clamps).
EM_JS(void, page_turn, (), {
  Asyncify.handleSleep(function(wakeUp) {
    const channel = Module.koraxTurn || (Module.koraxTurn = new MessageChannel());
    channel.port1.onmessage = function() { wakeUp(); };
    channel.port2.postMessage(0);
  });
});
// Sleeps up to `ms` in the browser's event loop, woken at once by a key the person types or by
// the end of the run (the page calls koraxPage.wake).
EM_JS(void, page_nap_for_key, (double ms), {
  Asyncify.handleSleep(function(wakeUp) {
    const page = Module.koraxPage;
    let timer = 0;
    const wake = function() {
      if (timer === 0) return;
      clearTimeout(timer);
      timer = 0;
      if (page && page.wake === wake) page.wake = null;
      wakeUp();
    };
    timer = setTimeout(wake, ms);
    if (page) page.wake = wake;
  });
});
// Milliseconds the page waits after each of the automatic operator's answers (0: none).
EM_JS(int, page_watch_ms, (), {
  return Module.koraxPage ? Module.koraxPage.watchMs | 0 : 0;
});

namespace {

// Hands the page a picture: spread to four bytes a dot here, where it is quickest (the page's
// script copies the dots into the canvas as they come).
void page_picture(const machine::RgbImage& picture, const char* text) {
  thread_local std::vector<unsigned char> rgba;
  const std::size_t dots = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  rgba.resize(dots * 4);
  const unsigned char* from = picture.rgb.data();
  unsigned char* to = rgba.data();
  for (std::size_t i = 0; i < dots; ++i, from += 3, to += 4) to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 255;
  page_picture_rgba(rgba.data(), picture.width, picture.height, text);
}

// A wait for a key with nothing moving: the page still takes keys at once (the wait ends at the
// first), this is how often the status line's clock moves.
constexpr int kIdleWaitMs = 250;
// Live video is taken again at most this often (above any source's frame rate).
constexpr Nanos kVideoInterval = 15 * machine::kMilli;

// The browser's timers wake a sleeping page no sooner than about 4 ms later once they follow one
// another: a nap shorter than that would leave virtual time behind by more than the pacer catches
// up at a speed above 25. So a short nap gives the browser its turn through a message to itself
// (a MessageChannel: no timer, no clamp) as often as it can until the nap is over.
constexpr double kShortestTimerMs = 4.0;
// While the program computes, the browser gets its turn at least this often (a frame).
constexpr double kYieldIntervalMs = 16.0;

double g_last_yield_ms = 0;  // when the browser last had its turn

// Sleeps `ms` of wall time in the browser's event loop.
void page_sleep_ms(double ms) {
  if (ms >= kShortestTimerMs) {
    emscripten_sleep(static_cast<unsigned>(ms));
  } else {
    const double until = page_now_ms() + std::max(ms, 0.0);
    do page_turn(); while (page_now_ms() < until);
  }
  g_last_yield_ms = page_now_ms();
}

// Gives the browser its turn if it has not had one for a frame.
void page_yield() {
  if (page_now_ms() - g_last_yield_ms < kYieldIntervalMs) return;
  page_turn();
  g_last_yield_ms = page_now_ms();
}

}  // namespace

WallTime page_wall_time() {
  return {[] { return static_cast<Nanos>(page_now_ms() * 1e6); },
          [](Nanos span) { page_sleep_ms(static_cast<double>(span) / machine::kMilli); }};
}

bool PageFrontend::start(PersonFrontend& person, std::string& /*error*/) {
  person_ = &person;
  return true;
}

void PageFrontend::stop() { person_ = nullptr; }

bool PageFrontend::take_input(Pc& pc, int wait_ms) {
  // The browser gets its turn here: its key events come in while the program sleeps.
  const double until = page_now_ms() + wait_ms;
  bool typed = false;
  if (wait_ms > 0) page_key_wait(1);
  for (;;) {
    char token[32];
    const int length = page_next_key(token, sizeof token);
    if (length < 0) throw Halt{Halt::Reason::OperatorQuit};
    if (length > 0) {
      const std::string name(token, static_cast<std::size_t>(length));
      if (name == "F12") throw Halt{Halt::Reason::OperatorQuit};
      if (name == "CtrlAltDel") {
        person_->control(pc, PersonControl::Restart);  // the PC starts again from power-on
        continue;
      }
      if (name == "F11") {
        person_->panel().toggle();
        show(pc);
        continue;
      }
      if (const std::optional<machine::Key> key = key_for_token(name))
        typed = person_->type(pc, *key) || typed;
      show(pc);
      continue;
    }
    if (typed) page_key_wait(0);
    const double left = until - page_now_ms();
    if (typed || left <= 0) break;
    // The rest of the wait, unless a key comes first: an idle page wakes only as often as the
    // program asks it to (the status line's clock, the blink, live video and sound).
    if (left >= kShortestTimerMs) {
      page_nap_for_key(left);
      g_last_yield_ms = page_now_ms();
    } else {
      page_sleep_ms(left);
    }
  }
  if (wait_ms == 0) page_yield();
  return typed;
}

void PageFrontend::show(Pc& pc) {
  if (person_ == nullptr) return;
  const bool hidden = blinking_ && blink_phase_hidden(pc.now());
  if (person_->picture_changed(pc, kVideoInterval) || hidden != hidden_) {
    person_->take_picture(pc, picture_);
    blinking_ = has_blinking(pc);
    hidden_ = blinking_ && blink_phase_hidden(pc.now());
    const std::string text = pc.screen_text();
    if (hidden_) {
      machine::RgbImage shown = picture_;
      hide_blinking(pc, shown);
      page_picture(shown, text.c_str());
    } else {
      page_picture(picture_, text.c_str());
    }
  }
  std::string panel;
  if (person_->panel().open())
    for (const std::string& line : person_->panel().lines(person_->machine())) panel += line + '\n';
  if (panel != panel_) {
    panel_ = panel;
    page_panel(panel_.c_str());
  }
  const std::string status = status_text(pc);
  std::array<float, 2> level{0, 0};
  if (person_->sound_note().empty()) level = person_->meter().peaks(pc.now());
  page_status(status.c_str(), level[0], level[1]);
  status_ = status;
}

int PageFrontend::wait_ms(const Pc& pc) const {
  const int speed = person_ ? person_->speed() : 1;
  int wait = std::max(1, kIdleWaitMs / speed);
  if (person_ && person_->sounding()) wait = 10;
  if (person_ && person_->video_in_picture()) wait = std::min(wait, 20);
  if (blinking_) {
    const Nanos to_toggle = kBlinkHalf - pc.now() % kBlinkHalf;
    wait = std::min<int>(wait, static_cast<int>(to_toggle / speed / machine::kMilli) + 1);
  }
  return std::max(wait, 1);
}

void PageFrontend::bell() { page_bell(); }

std::string PageFrontend::status_text(const Pc& pc) const {
  char text[96];
  const long long seconds = pc.now() / machine::kSecond;
  const machine::VideoModeInfo& m = pc.vga().mode();
  std::snprintf(text, sizeof text, "mode %02Xh %dx%d\t%lld:%02lld:%02lld", pc.video_mode(), m.width,
                m.height, seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::string line = text;
  if (person_ && !person_->sound_note().empty()) line += "\t" + person_->sound_note();
  return line;
}

// ---- The automatic operator, watched ------------------------------------------------------------

void PageWatch::note(const std::string& line) { page_note(line.c_str()); }

void PageWatch::show(Pc& pc) {
  machine_.monitor(picture_);
  const std::string screen = pc.screen_text();
  page_picture(picture_, screen.c_str());
  std::string status = "mode ";
  char text[64];
  const long long seconds = pc.now() / machine::kSecond;
  std::snprintf(text, sizeof text, "%02Xh\t%lld:%02lld:%02lld", pc.video_mode(), seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  page_status((status + text).c_str(), 0, 0);
  shown_at_ = page_now_ms();
}

void PageWatch::key_needed(Pc& pc) {
  if (page_stop_requested()) throw Halt{Halt::Reason::OperatorQuit};
  inner_.key_needed(pc);
  // The picture the operator answered, left a while for the person to see.
  if (const int watch = page_watch_ms(); watch > 0) {
    show(pc);
    page_sleep_ms(watch);
  }
}

void PageWatch::poll(Pc& pc) {
  inner_.poll(pc);
  // The page keeps its turn while the operator runs: every 50 ms of wall time, and the picture
  // is shown when the person watches.
  if (page_now_ms() - shown_at_ >= 50) {
    if (page_stop_requested()) throw Halt{Halt::Reason::OperatorQuit};
    if (page_watch_ms() > 0) show(pc);
    shown_at_ = page_now_ms();
    page_yield();
  }
}

}  // namespace korax::host
