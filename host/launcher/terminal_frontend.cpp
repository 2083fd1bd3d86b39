#include "host/launcher/terminal_frontend.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/launcher/keys.h"
#include "machine/text_font.h"
#include "machine/vga.h"

// Last: curses defines macros (move, erase, timeout …) that must not meet the standard headers.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace korax::host {
namespace {

using machine::Halt;
using machine::Key;
using machine::Nanos;
using machine::Pc;
namespace scan = machine::scan;

// How long one wait on the terminal lasts while the program waits for a key.
constexpr int kKeyWaitMs = 40;
// Esc is a key of its own here; escape sequences from the terminal arrive faster than this.
constexpr int kEscDelayMs = 25;
// Live video on screen is taken again at most this often.
constexpr Nanos kPictureInterval = 100 * machine::kMilli;
// How long an 80 × 25 terminal shows the keys over its bottom line after the start.
constexpr auto kHintTime = std::chrono::seconds(6);

constexpr int kRows = Pc::kTextRows;
constexpr int kCols = Pc::kTextCols;

// The keys a newcomer needs, under the screen or, at 80 × 25, over its bottom line for a while.
constexpr const char* kKeysHint = "F1 help F9 keys F11 cables F12 quit";

// The terminal's own description with 24-bit colour ("xterm-direct" for "xterm-256color"),
// when the terminal says it takes such colours (COLORTERM); empty otherwise.
std::string direct_colour_description(const std::string& term) {
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm == nullptr ||
      (std::strcmp(colorterm, "truecolor") != 0 && std::strcmp(colorterm, "24bit") != 0))
    return {};
  auto ends_with = [&](const std::string& s, const std::string& suffix) {
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (term.empty() || ends_with(term, "-direct")) return {};
  std::string base = term;
  for (const char* suffix : {"-256color", "-88color", "-16color", "-color"}) {
    if (ends_with(base, suffix)) {
      base.resize(base.size() - std::strlen(suffix));
      break;
    }
  }
  return base + "-direct";
}

struct Input {
  enum class Kind { None, PcKey, Quit, Resize, Panel, Control, Other } kind = Kind::None;
  Key key{};
  PersonControl control = PersonControl::Help;
};

Input control(PersonControl what) { return {Input::Kind::Control, {}, what}; }

Input pc_key(Key key) { return {Input::Kind::PcKey, key}; }
Input extended(std::uint8_t code) { return pc_key(Key{0, code}); }

// The code the terminal's Ctrl+Alt+Del comes as, where the terminal sends it (0: none).
int ctrl_alt_del_code = 0;

// The PC key for a function key of the terminal.
Input from_key_code(wint_t code) {
  if (ctrl_alt_del_code != 0 && code == static_cast<wint_t>(ctrl_alt_del_code))
    return control(PersonControl::Restart);
  switch (code) {
    case KEY_F(12): return {Input::Kind::Quit, {}};
    case KEY_F(11): return {Input::Kind::Panel, {}};
    case KEY_RESIZE: return {Input::Kind::Resize, {}};
    case KEY_F(1): return extended(scan::F1);
    case KEY_F(2): return extended(scan::F2);
    case KEY_F(3): return extended(scan::F3);
    case KEY_F(4): return extended(scan::F4);
    // The front end's own keys: F5 to F9, and with Shift (the terminal's F17 to F21).
    case KEY_F(5): return control(PersonControl::Pause);
    case KEY_F(6): return control(PersonControl::Slower);
    case KEY_F(7): return control(PersonControl::Faster);
    case KEY_F(8): return control(PersonControl::Mute);
    case KEY_F(9): return control(PersonControl::Help);
    case KEY_F(17): return control(PersonControl::SoundRecording);
    case KEY_F(18): return control(PersonControl::VolumeDown);
    case KEY_F(19): return control(PersonControl::VolumeUp);
    case KEY_F(20): return control(PersonControl::Mute);
    case KEY_F(21): return control(PersonControl::Picture);
    // Shift+F11 and Shift+F12 (F23, F24).
    case KEY_F(23): return control(PersonControl::SavePoint);
    case KEY_F(24): return control(PersonControl::Restart);
    case KEY_F(10): return extended(scan::F10);
    case KEY_UP: return extended(scan::Up);
    case KEY_DOWN: return extended(scan::Down);
    case KEY_LEFT: return extended(scan::Left);
    case KEY_RIGHT: return extended(scan::Right);
    case KEY_HOME: return extended(scan::Home);
    case KEY_END: return extended(scan::End);
    case KEY_PPAGE: return extended(scan::PgUp);
    case KEY_NPAGE: return extended(scan::PgDn);
    case KEY_ENTER: return pc_key(*key_for_token("Enter"));
    case KEY_BACKSPACE: return pc_key(*key_for_token("Bksp"));
    default: return {Input::Kind::Other, {}};
  }
}

// The PC key for a character the terminal sent.
Input from_char(wint_t c) {
  switch (c) {
    case 13: return pc_key(*key_for_token("Enter"));
    case 27: return pc_key(*key_for_token("Esc"));
    case 9: return pc_key(*key_for_token("Tab"));
    case 8:
    case 127: return pc_key(*key_for_token("Bksp"));
    // The program reads its keys without DOS's break check and takes no Ctrl+C: it quits.
    case 3: return {Input::Kind::Quit, {}};
    default: break;
  }
  if (c >= 1 && c <= 26) return pc_key(ctrl_key(static_cast<char>('A' + c - 1)));
  if (c >= 0x20 && c <= 0x7E) return pc_key(*key_for_char(static_cast<char>(c)));
  // A character of code page 437's upper half (é, ü, £ …) types its code with no scan code.
  for (int b = 0x80; b <= 0xFF; ++b)
    if (machine::cp437_to_unicode(static_cast<std::uint8_t>(b)) == static_cast<char32_t>(c))
      return pc_key(Key{static_cast<std::uint8_t>(b), 0});
  return {Input::Kind::Other, {}};
}

// Plain text in a colour pair (any pair number the terminal has, not only the first 256).
void put_text(int row, int col, const std::string& text, int pair, attr_t attrs) {
  attr_set(attrs, 0, &pair);
  mvaddstr(row, col, text.c_str());
  attr_set(A_NORMAL, 0, nullptr);
}

Input read_input(int wait_ms) {
  timeout(wait_ms);
  wint_t c = 0;
  const int r = get_wch(&c);
  if (r == ERR) return {};
  return r == KEY_CODE_YES ? from_key_code(c) : from_char(c);
}

}  // namespace

const std::vector<std::string>& terminal_keys() {
  static const std::vector<std::string> keys{
      " F5            pause and resume",
      " F6  F7        slower, faster (x1 to x100)",
      " F8            mute and unmute",
      " Shift+F6 F7   volume down, up",
      " Shift+F5      start and stop a sound recording",
      " Shift+F9      save the picture",
      " F9            this help (again: it goes)",
      " F11           the bench: video cables and set-ups",
      " Shift+F11     save point: the keys so far, for --resume",
      " Shift+F12     restart the PC from power-on (and Ctrl+Alt+Del",
      "               where the terminal passes it on)",
      " F12, Ctrl+C   quit",
  };
  return keys;
}

bool TerminalFrontend::start(PersonFrontend& person, std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "no terminal: standard input and output must be a terminal "
            "(for a run without one, give --keys FILE)";
    return false;
  }
  const char* term_variable = std::getenv("TERM");
  const std::string term = term_variable ? term_variable : "";
  if (term.empty() || term == "dumb") {
    error = "cannot drive this terminal (TERM=" + term + "): korax needs one that can place the cursor";
    return false;
  }
  // A sound system that complains while it opens does so on the plain terminal.
  person.start_sound();
  std::setlocale(LC_ALL, "");
  // Held from here on, so that a signal during set-up also finds the terminal restored.
  sigemptyset(&held_signals_);
  sigaddset(&held_signals_, SIGINT);
  sigaddset(&held_signals_, SIGTERM);
  sigaddset(&held_signals_, SIGHUP);
  sigprocmask(SIG_BLOCK, &held_signals_, &old_mask_);
  // The terminal's description with 24-bit colour where the terminal takes it and the system
  // has it; else its own.
  if (const std::string direct = direct_colour_description(term); !direct.empty())
    screen_ = newterm(direct.c_str(), stdout, stdin);
  if (!screen_) screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) {
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    error = "cannot drive this terminal (TERM=" + term + ")";
    return false;
  }
  set_term(screen_);
  // A terminal that cannot place the cursor draws every screen as a stream of characters.
  const char* cursor_address = tigetstr(const_cast<char*>("cup"));
  if (cursor_address == nullptr || cursor_address == reinterpret_cast<char*>(-1)) {
    stop();
    quit_signal_ = 0;
    error = "cannot drive this terminal (TERM=" + term + "): korax needs one that can place the cursor";
    return false;
  }
  raw();  // every Ctrl+letter is a key for the PC; F12 quits
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // Shift+F5 to Shift+F9 as xterm and tmux send them, where the terminal's description does not
  // name them (TERM=screen).
  const struct {
    const char* sequence;
    int code;
  } shifted[] = {{"\033[15;2~", KEY_F(17)}, {"\033[17;2~", KEY_F(18)}, {"\033[18;2~", KEY_F(19)},
                 {"\033[19;2~", KEY_F(20)}, {"\033[20;2~", KEY_F(21)}, {"\033[23;2~", KEY_F(23)},
                 {"\033[24;2~", KEY_F(24)}};
  for (const auto& key : shifted)
    if (key_defined(key.sequence) == 0) define_key(key.sequence, key.code);
  // Ctrl+Alt+Del as xterm and tmux send it (most terminals, and the system, keep it): the code
  // the description gives it, else one of ours.
  constexpr const char* kCtrlAltDel = "\033[3;7~";
  ctrl_alt_del_code = key_defined(kCtrlAltDel);
  if (ctrl_alt_del_code <= 0) {
    ctrl_alt_del_code = KEY_F(60);
    define_key(kCtrlAltDel, ctrl_alt_del_code);
  }
  set_escdelay(kEscDelayMs);
  setup_colours();
  curs_set(1);
  dirty_ = true;
  hint_until_ = Clock::now() + kHintTime;
  person_ = &person;
  return true;
}

void TerminalFrontend::stop() {
  person_ = nullptr;
  if (!screen_) return;
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  std::fflush(stdout);
  // A signal that came after the program's last poll still ends the run as a signal; letting
  // it through would kill the process before the final state is written.
  const timespec no_wait{0, 0};
  const int sig = sigtimedwait(&held_signals_, nullptr, &no_wait);
  if (sig > 0 && quit_signal_ == 0) quit_signal_ = sig;
  sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
}

void TerminalFrontend::setup_colours() {
  colours_ = TerminalColours::None;
  pairs_.clear();
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 0x1000000)
    colours_ = TerminalColours::Direct;
  else if (COLORS >= 256)
    colours_ = TerminalColours::Palette256;
  else if (COLORS >= 16)
    colours_ = TerminalColours::Sixteen;
  else if (COLORS >= 8)
    colours_ = TerminalColours::Eight;
}

int TerminalFrontend::colour_pair(int fg, int bg) {
  if (colours_ == TerminalColours::None) return 0;
  const auto key = std::pair{fg, bg};
  if (const auto it = pairs_.find(key); it != pairs_.end()) return it->second;
  const int last = std::min(COLOR_PAIRS - 1, 65535);
  int pair = 1 + static_cast<int>(pairs_.size());
  if (pair > last) {
    // All pairs are taken: start again, and draw the whole picture again next time so that no
    // cell keeps a pair that now means other colours.
    pairs_.clear();
    pair = 1;
    dirty_ = true;
  }
  init_extended_pair(pair, fg, bg);
  pairs_[key] = pair;
  return pair;
}

void TerminalFrontend::take_signals() {
  const timespec no_wait{0, 0};
  const int sig = sigtimedwait(&held_signals_, nullptr, &no_wait);
  if (sig > 0) {
    quit_signal_ = sig;
    throw Halt{Halt::Reason::OperatorQuit};
  }
}

bool TerminalFrontend::read_keys(Pc& pc, int wait_ms) {
  bool typed = false;
  for (;;) {
    const Input in = read_input(wait_ms);
    wait_ms = 0;
    switch (in.kind) {
      case Input::Kind::None: return typed;
      case Input::Kind::Quit: throw Halt{Halt::Reason::OperatorQuit};
      case Input::Kind::Resize: dirty_ = true; break;
      case Input::Kind::Panel:
        person_->panel().toggle();
        dirty_ = true;
        break;
      case Input::Kind::Control:
        person_->control(pc, in.control);
        if (in.control == PersonControl::Help) hint_until_ = Clock::now() + kHintTime;
        dirty_ = true;
        break;
      case Input::Kind::PcKey:
        if (person_->type(pc, in.key))
          typed = true;
        else
          dirty_ = true;  // the cable panel took it
        break;
      case Input::Kind::Other: break;
    }
  }
}

bool TerminalFrontend::fits() const { return LINES >= kRows && COLS >= kCols; }

void TerminalFrontend::wait_until_it_fits(Pc& pc) {
  if (fits()) return;
  // The program stands still meanwhile; the clocks are matched again when it goes on.
  while (!fits()) {
    erase();
    mvprintw(0, 0,
             "korax needs a terminal of at least 80 x 25; this one is %d x %d.\n"
             "Enlarge it, or press F12 or Ctrl+C to quit.\n"
             "Keys: F11 cables, F12 or Ctrl+C quits; the PC's own keys as on its keyboard.",
             COLS, LINES);
    refresh();
    take_signals();
    if (read_input(200).kind == Input::Kind::Quit) throw Halt{Halt::Reason::OperatorQuit};
  }
  dirty_ = true;
  person_->stood_still(pc);
}

void TerminalFrontend::draw(const Pc& pc) {
  if (hint_shown_ && Clock::now() >= hint_until_) dirty_ = true;  // the hint goes
  if (status_text(pc) != shown_status_) dirty_ = true;
  // The card's part of the picture is taken again when it may have changed, ten times a second
  // at most.
  const bool changed =
      dirty_ || person_->picture_changed(pc, kPictureInterval) ||
      (!pc.vga().graphics() && pc.cursor_row() * kCols + pc.cursor_col() != shown_cursor_);
  if (changed) draw_screen(pc);
}

void TerminalFrontend::draw_cell(int row, int col, const ViewCell& v) {
  const TerminalCell t = terminal_cell(v, colours_);
  attr_t attrs = A_NORMAL;
  if (t.blink) attrs |= A_BLINK;
  if (t.bold) attrs |= A_BOLD;
  if (t.reverse) attrs |= A_REVERSE;
  int pair = colour_pair(t.fg, t.bg);
  const wchar_t text[2] = {static_cast<wchar_t>(t.ch), L'\0'};
  cchar_t cell;
  setcchar(&cell, text, attrs, 0, &pair);
  mvadd_wch(row, col, &cell);  // the bottom-right cell reports ERR; it is drawn all the same
}

void TerminalFrontend::draw_screen(const Pc& pc) {
  const machine::Vga& vga = pc.vga();
  const bool graphics = vga.graphics();
  person_->take_picture(pc, picture_);
  const int rows = graphics && LINES > kRows ? LINES - 1 : kRows;
  erase();
  curs_set(graphics ? 0 : 1);
  bool again = true;
  // A picture that needs more colour pairs than the terminal has is drawn a second time, with
  // the pairs it made the first time; past that its colours are as good as the pairs allow.
  for (int pass = 0; pass < 2 && again; ++pass) {
    dirty_ = false;
    const GraphicsView view = screen_view(pc, picture_, COLS, rows);
    for (int r = 0; r < view.rows; ++r)
      for (int c = 0; c < view.cols; ++c) draw_cell(r, c, view.at(c, r));
    again = dirty_;
  }
  draw_status(pc);
  if (!person_->overlay(terminal_keys()).empty()) draw_panel();
  shown_cursor_ = pc.cursor_row() * kCols + pc.cursor_col();
  if (!graphics && pc.cursor_row() >= 0 && pc.cursor_row() < kRows && pc.cursor_col() >= 0 &&
      pc.cursor_col() < pc.text_cols())
    move(pc.cursor_row(), pc.cursor_col());
  refresh();
  dirty_ = false;
}

std::string TerminalFrontend::status_text(const Pc& pc) const {
  const std::string message = person_->message();
  const std::string state = person_->controls_status();
  std::string text = message.empty() ? std::string(kKeysHint) : message;
  if (!state.empty()) text += "  " + state;
  (void)pc;
  return text;
}

void TerminalFrontend::draw_status(const Pc& pc) {
  // One line, always the terminal's bottom one.
  const int y = LINES - 1;
  hint_shown_ = false;
  shown_status_ = status_text(pc);
  if (LINES > kRows) {
    const machine::VideoModeInfo& m = pc.vga().mode();
    if (m.graphics())
      mvprintw(y, 0, " korax  mode %02Xh %dx%d  %s", pc.video_mode(), m.width, m.height,
               shown_status_.c_str());
    else
      mvprintw(y, 0, " korax  mode %02Xh  %s", pc.video_mode(), shown_status_.c_str());
    clrtoeol();
  } else if (Clock::now() < hint_until_ || !person_->message().empty() ||
             !person_->controls_status().empty()) {
    // No line to spare: the keys stand over the bottom line's right end for the first seconds
    // (F9 brings them back), and what a control did while it stands.
    std::string hint = " korax: " + shown_status_ + " ";
    if (static_cast<int>(hint.size()) > COLS) hint.resize(static_cast<std::size_t>(COLS));
    const int pair = colour_pair(terminal_colour(machine::ega_colours()[0], colours_),
                                 terminal_colour(machine::ega_colours()[7], colours_));
    put_text(kRows - 1, COLS - static_cast<int>(hint.size()), hint, pair,
             colours_ == TerminalColours::None ? A_REVERSE : A_NORMAL);
    hint_shown_ = true;
  }
}

// While sound plays, the right end of the line under the screen shows its levels.
void TerminalFrontend::show_meter(const Pc& pc) {
  if (LINES <= kRows || COLS < kCols) return;
  // Without a sound output the level is all there is to hear by: the line says so beside the
  // meter where the keys leave room for it (from 99 columns), else in its place while silent.
  // While the screen asks what was heard, the level over the last seconds in its place.
  const bool strip = person_->asks_what_was_heard();
  std::string line = strip ? person_->meter().strip(pc.now()) : person_->meter().line(pc.now());
  int width = LevelMeter::kWidth;  // in columns: the meter's bars are more bytes than one
  if (!person_->sound_playing()) {
    const std::string note = "no sound output ";
    constexpr int kStatusLeft = 62;  // " korax  mode 13h 320x200  " and the keys
    if (COLS >= kStatusLeft + static_cast<int>(note.size()) + LevelMeter::kWidth) {
      line = note + line;
      width += static_cast<int>(note.size());
    } else if (!strip && line.find_first_not_of(' ') == std::string::npos) {
      line = std::string(LevelMeter::kWidth - note.size() + 1, ' ') + "no sound output";
    }
  }
  mvaddstr(LINES - 1, COLS - width, line.c_str());
  refresh();
}

bool TerminalFrontend::take_input(Pc& pc, int wait_ms) {
  take_signals();
  return read_keys(pc, wait_ms);
}

void TerminalFrontend::show(Pc& pc) {
  wait_until_it_fits(pc);
  draw(pc);
  show_meter(pc);
}

int TerminalFrontend::wait_ms(const Pc&) const {
  // Sound on the way is fed to the output more often than the keys need.
  return std::max(1, (person_->sounding() ? 10 : kKeyWaitMs) / person_->speed());
}

void TerminalFrontend::draw_panel() {
  constexpr int kTop = 7, kLeft = 16;
  // Bright white on green, as the help boxes.
  const int pair = colour_pair(terminal_colour(machine::ega_colours()[15], colours_),
                               terminal_colour(machine::ega_colours()[2], colours_));
  const std::vector<std::string> lines = person_->overlay(terminal_keys());
  const int left = lines.empty() ? kLeft
                                 : std::max(0, (kCols - static_cast<int>(lines.front().size())) / 2);
  const int top = std::max(0, std::min(kTop, kRows - static_cast<int>(lines.size())));
  for (std::size_t i = 0; i < lines.size(); ++i)
    put_text(top + static_cast<int>(i), left, lines[i], pair, A_NORMAL);
}

void TerminalFrontend::bell() {
  if (screen_) beep();
}

}  // namespace korax::host
