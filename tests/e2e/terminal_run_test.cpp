// The korax binary at a real terminal: each test starts it in a tmux pane of a tmux server of its
// own, types with send-keys, changes the terminal's size with resize-window, stops and signals the
// process, and reads the screen with capture-pane. Every wait polls with a deadline; the server
// goes away with the test, passed or failed.
//
// Virtual pauses follow wall time here, so the tests stay on screens that need little of it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "machine/picture_file.h"
#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::output_of;
using testsupport::quoted;
using testsupport::slurp;

using Clock = std::chrono::steady_clock;

// Texts of the screens the tests pass through.
constexpr const char* kTooSmall = "korax needs a terminal of at least 80 x 25";
constexpr const char* kSignOn = "Press Enter to continue";
constexpr const char* kPrerequisites = "Press Enter to Continue.";
constexpr const char* kMenu = "Use the Up and Down Arrow keys to Highlight your selection";
constexpr const char* kPla = "INITIALIZING PLA";

// Long enough for a loaded machine and the sanitizer build; a healthy run needs a fraction.
constexpr auto kDeadline = seconds(40);


// A tmux server of the test's own, with one window running korax in a shell script that notes
// the terminal's modes before and after, korax's process id and its exit status.
class Terminal {
 public:
  // Runs in `folder`, which must exist; `name` tells this terminal apart from others of the test.
  // `environment` is shell text run before korax (for example "export TERM=dumb").
  Terminal(const fs::path& folder, int cols, int rows, const std::string& args,
           const std::string& name = "", const std::string& environment = "")
      : folder_(folder) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    socket_ = "korax-e2e-" + std::to_string(::getpid()) + "-" + info->name() + name;
    const fs::path conf = file("tmux.conf",
                                      "set -g status off\n"          // the pane is the window
                                      "set -g remain-on-exit on\n"   // the last screen stays
                                      "set -g history-limit 0\n");
    const fs::path script = file(
        "run.sh", "cd " + quoted(folder) + "\n" + environment +
                      "\n"
                      "unset DISPLAY WAYLAND_DISPLAY\n"  // the terminal, never a window
                      "stty -a > stty-before.txt\n"
                      "sh -c 'echo $$ > korax.pid; exec \"$@\"' korax " +
                      quoted(KORAX_BINARY) + " --disk " + quoted(KORAX_TEST_DISK_DIR) + " " +
                      args +
                      " 2> korax.err\n"
                      "status=$?\n"
                      "stty -a > stty-after.txt\n"
                      "echo $status > status.tmp && mv status.tmp status.txt\n");
    tmux("-f " + quoted(conf) + " new-session -d -s korax -x " + std::to_string(cols) + " -y " +
         std::to_string(rows) + " 'sh " + script.string() + "'");
    socket_path_ = tmux("display-message -p '#{socket_path}'");
    if (!socket_path_.empty() && socket_path_.back() == '\n') socket_path_.pop_back();
  }
  // The server and its socket go; the server would not remove the socket itself.
  ~Terminal() {
    tmux("kill-server");
    std::error_code ec;
    if (!socket_path_.empty()) fs::remove(socket_path_, ec);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // A tmux command on this server; each is bounded, as a stuck server must not hang the test.
  std::string tmux(const std::string& command) const {
    return output_of("env -u TMUX timeout 10 tmux -L " + socket_ + " " + command + " 2>/dev/null");
  }
  void keys(const std::string& keys) const { tmux("send-keys -t korax " + keys); }
  void resize(int cols, int rows) const {
    tmux("resize-window -t korax -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // The pane's text; with attributes as escape sequences when asked.
  std::string screen(bool attributes = false) const {
    return tmux(std::string("capture-pane -p -t korax") + (attributes ? " -e" : ""));
  }

  // The pane's last line, where the status and the level meter stand.
  std::string bottom_line() const {
    const std::string s = screen();
    return s.substr(s.rfind('\n', s.size() - 2) + 1);
  }

  // Polls until `done` holds or the deadline passes; false then.
  static bool poll_until(const std::function<bool()>& done, Clock::duration deadline = kDeadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
      if (done()) return true;
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  // Waits for `text` on the screen; on time-out the failure shows the screen as it stood.
  ::testing::AssertionResult shows(const std::string& text) const {
    std::string last;
    if (poll_until([&] { return (last = screen()).find(text) != std::string::npos; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << text << "' never came; the screen:\n" << last;
  }

  // korax's process id, once the script has started it.
  pid_t pid() const {
    std::string text;
    poll_until([&] { return !(text = slurp(folder_ / "korax.pid")).empty(); });
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
  }
  void signal(int sig) const {
    if (const pid_t p = pid(); p > 0) ::kill(p, sig);
  }
  // korax's exit status, once it has ended; -1 if it did not end in time.
  int status() const {
    std::string text;
    if (!poll_until([&] { return !(text = slurp(folder_ / "status.txt")).empty(); })) return -1;
    return std::stoi(text);
  }
  std::string modes_before() const { return slurp(folder_ / "stty-before.txt"); }
  std::string modes_after() const { return slurp(folder_ / "stty-after.txt"); }
  std::string errors() const { return slurp(folder_ / "korax.err"); }

 private:
  fs::path file(const std::string& name, const std::string& text) const {
    const fs::path p = folder_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  fs::path folder_;
  std::string socket_;
  std::string socket_path_;
};

// Whether an SGR background setting (its parameters: "47", "48;5;N" or "48;2;R;G;B") is light.
bool light_background(const std::vector<int>& p, std::size_t i) {
  if (p[i] == 47 || p[i] == 107) return true;
  if (p[i] == 48 && i + 2 < p.size() && p[i + 1] == 5) {
    const int n = p[i + 2];
    if (n >= 232) return 8 + 10 * (n - 232) > 128;
    if (n >= 16) {
      static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
      const int c = n - 16;
      return kLevels[c / 36] + kLevels[(c / 6) % 6] + kLevels[c % 6] > 3 * 128;
    }
    return n == 7 || n == 15;
  }
  return p[i] == 48 && i + 4 < p.size() && p[i + 1] == 2 && p[i + 2] + p[i + 3] + p[i + 4] > 3 * 128;
}

// The menu item whose line stands highlighted (a light grey background, in whatever colours the
// terminal was given it), or -1. Each row is read with its SGR sequences in turn, so the
// background a character stands on is the last one set before it.
int highlighted_item(const std::string& screen_with_attributes) {
  static const std::regex item(" *([0-9]+) - ");
  std::istringstream rows(screen_with_attributes);
  for (std::string row; std::getline(rows, row);) {
    std::string text;
    std::vector<bool> lit;
    bool light = false;
    for (std::size_t at = 0; at < row.size();) {
      if (row.compare(at, 2, "\x1b[") == 0) {
        const std::size_t end = row.find('m', at);
        if (end == std::string::npos) break;
        std::vector<int> p;
        std::istringstream params(row.substr(at + 2, end - at - 2));
        for (std::string v; std::getline(params, v, ';');) p.push_back(v.empty() ? 0 : std::stoi(v));
        for (std::size_t i = 0; i < p.size(); ++i) {
          if (p[i] == 0 || (p[i] >= 40 && p[i] <= 49) || (p[i] >= 100 && p[i] <= 107))
            light = light_background(p, i);
          if (p[i] == 38 || p[i] == 48) i += i + 1 < p.size() && p[i + 1] == 5 ? 2 : 4;
        }
        at = end + 1;
        continue;
      }
      text += row[at++];
      lit.push_back(light);
    }
    std::smatch m;
    if (std::regex_search(text, m, item) && lit[static_cast<std::size_t>(m.position(1))])
      return std::stoi(m[1]);
  }
  return -1;
}

class TerminalRun : public ::testing::Test {
 protected:
  testsupport::TestFolder folder_{"korax_terminal"};
};

TEST_F(TerminalRun, StartedTooSmallItGoesOnOnceEnlargedAndCtrlAStartsTheBringUp) {
  Terminal t(folder_.path(), 70, 20, "");
  ASSERT_TRUE(t.shows(kTooSmall));
  EXPECT_TRUE(t.shows("this one is 70 x 20"));
  std::this_thread::sleep_for(milliseconds(300));  // wall time runs on while it stands still
  t.resize(100, 30);
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("C-a");
  EXPECT_TRUE(t.shows(kPla));
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
}

TEST_F(TerminalRun, AtTheMenuAResizeBelowEightyByTwentyFiveAndBackLeavesItWorking) {
  Terminal t(folder_.path(), 100, 30, "");
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("C-a");
  ASSERT_TRUE(t.shows(kPrerequisites));
  t.keys("Enter");
  ASSERT_TRUE(t.shows(kMenu));
  EXPECT_EQ(highlighted_item(t.screen(true)), 0);

  t.resize(79, 24);
  ASSERT_TRUE(t.shows(kTooSmall));
  std::this_thread::sleep_for(milliseconds(500));
  t.resize(100, 30);
  ASSERT_TRUE(t.shows(kMenu));
  t.keys("Down");
  int item = -1;
  EXPECT_TRUE(Terminal::poll_until([&] { return (item = highlighted_item(t.screen(true))) == 1; }))
      << "highlighted: " << item << "\n"
      << t.screen();
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
  EXPECT_EQ(t.modes_after(), t.modes_before());
}

TEST_F(TerminalRun, AStallDuringTheBringUpIsNotRacedThroughAndTheRunGoesOn) {
  // Under DOS 10 the program ends by itself after the buffer step, 1.6 s into the bring-up.
  Terminal t(folder_.path(), 100, 30, "--scenario " + quoted(fs::path(KORAX_SCENARIOS_DIR) / "dos10.json"));
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("Enter");
  ASSERT_TRUE(t.shows(kPla));
  t.signal(SIGSTOP);
  std::this_thread::sleep_for(seconds(1));
  t.signal(SIGCONT);
  EXPECT_EQ(t.status(), 0) << t.errors() << "\nthe screen:\n" << t.screen();
  EXPECT_THAT(t.screen(), ::testing::HasSubstr("CLEARING VIDEO BUFFER...........DONE"));
  EXPECT_EQ(t.modes_after(), t.modes_before());
}

TEST_F(TerminalRun, F11UnplugsAndPlugsACableAndTest6sLiveVideoMovesOnTheScreen) {
  // No sound output here: the line under the screen says so beside the level of the music.
  Terminal t(folder_.path(), 100, 32, "", "", "export SDL_AUDIODRIVER=no-such-driver");
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("C-a");
  ASSERT_TRUE(t.shows(kPrerequisites));
  t.keys("Enter");
  ASSERT_TRUE(t.shows(kMenu));
  std::string last;
  EXPECT_TRUE(Terminal::poll_until(
      [&] { return std::regex_search(last = t.bottom_line(), std::regex("no sound output L \\S+ R \\S+")); }))
      << last;

  // The cable panel: V1 carries the NTSC source; U unplugs it, P plugs it back, Esc closes.
  t.keys("F11");
  ASSERT_TRUE(t.shows("Video inputs"));
  const std::regex v1_plugged(R"(V1 +NTSC +plugged)"), v1_unplugged(R"(V1 +NTSC +unplugged)");
  EXPECT_TRUE(std::regex_search(t.screen(), v1_plugged)) << t.screen();
  t.keys("u");
  EXPECT_TRUE(Terminal::poll_until([&] { return std::regex_search(t.screen(), v1_unplugged); }))
      << t.screen();
  t.keys("p");
  EXPECT_TRUE(Terminal::poll_until([&] { return std::regex_search(t.screen(), v1_plugged); }))
      << t.screen();
  t.keys("Escape");
  EXPECT_TRUE(Terminal::poll_until([&] { return t.screen().find("Video inputs") == std::string::npos; }));

  // "6 - Show Video": full-screen live video through the text screen, drawn as half blocks of
  // its colours, taken again while it moves. The menu flushes type-ahead as it moves its
  // highlight, so each Down waits for the one before it to show.
  for (int item = 1; item <= 6; ++item) {
    t.keys("Down");
    ASSERT_TRUE(Terminal::poll_until([&] { return highlighted_item(t.screen(true)) == item; }))
        << "waiting for item " << item << "\n" << t.screen();
  }
  t.keys("Enter");
  const auto half_blocks = [](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t at = s.find("\u2580"); at != std::string::npos; at = s.find("\u2580", at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(Terminal::poll_until([&] { return half_blocks(t.screen()) > 1000; })) << t.screen();
  const std::string first = t.screen(true);
  EXPECT_TRUE(Terminal::poll_until([&] { return t.screen(true) != first; }, seconds(5)));
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
}

TEST_F(TerminalRun, WhileSoundPlaysTheLineUnderTheScreenShowsBothSpeakersLevels) {
  // After the bring-up the card plays its line input (the music on input 1) on both speakers.
  Terminal t(folder_.path(), 80, 26, "");
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("Enter");
  ASSERT_TRUE(t.shows(kPrerequisites));
  std::string last;
  EXPECT_TRUE(Terminal::poll_until(
      [&] { return std::regex_search(last = t.bottom_line(), std::regex(" L \\S+ R \\S+")); }))
      << last;
  EXPECT_THAT(last, ::testing::HasSubstr(" korax  mode 02h  F1 help"));
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
}

// Test 21's question about what was heard, with no sound output (and at x50): the line under the
// screen says so, and in the meter's place the strip of each speaker's level over the last seconds shows
// what played (the card's music on both speakers), to be judged by looking.
TEST_F(TerminalRun, AtAQuestionAboutTheSoundTheStripShowsEachSpeakersLevelOverTheLastSeconds) {
  // The normal run at x50, every video question answered Y, up to test 21's first question.
  Terminal t(folder_.path(), 100, 32, "--speed 50", "", "export SDL_AUDIODRIVER=no-such-driver");
  ASSERT_TRUE(t.shows(kSignOn));
  std::string screen;
  ASSERT_TRUE(Terminal::poll_until(
      [&] {
        screen = t.screen();
        if (screen.find("Did you hear Right Channel audio?") != std::string::npos) return true;
        // (A 40-column mode's question stands a character in every other cell.)
        std::string squeezed = screen;
        squeezed.erase(std::remove(squeezed.begin(), squeezed.end(), ' '), squeezed.end());
        if (screen.find("PRESS THE ESC KEY") != std::string::npos) t.keys("Escape");
        else if (squeezed.find("(Y/N)") != std::string::npos) t.keys("Y");
        else if (screen.find(kSignOn) != std::string::npos ||
                 screen.find(kPrerequisites) != std::string::npos ||
                 screen.find("ENTER TO CONTINUE") != std::string::npos)
          t.keys("Enter");
        std::this_thread::sleep_for(milliseconds(250));
        return false;
      },
      seconds(120)))
      << screen;
  // The eighths of a cell (U+2581 to U+2588) in a piece of the line.
  const auto eighths = [](const std::string& s) {
    int n = 0;
    for (std::size_t i = 0; i + 2 < s.size(); ++i)
      if (s.compare(i, 2, "\xE2\x96") == 0 && static_cast<unsigned char>(s[i + 2]) >= 0x81 &&
          static_cast<unsigned char>(s[i + 2]) <= 0x88)
        ++n;
    return n;
  };
  std::string last;
  EXPECT_TRUE(Terminal::poll_until([&] {
    last = t.bottom_line();
    // Both speakers played in the seconds before the question: each strip's eight cells stand.
    const std::size_t l = last.rfind(" L "), r = last.rfind(" R ");
    return l != std::string::npos && r != std::string::npos && l < r &&
           eighths(last.substr(l, r - l)) == 8 && eighths(last.substr(r)) == 8;
  })) << last;
  EXPECT_THAT(last, ::testing::HasSubstr("the sound cannot be heard here (no sound"));
  // Eight cells a speaker, not the meter's bars.
  EXPECT_EQ(last.find("\u25AE"), std::string::npos) << last;
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
}

// The front end's own keys: the PC never sees them, and the status line names what they set.
TEST_F(TerminalRun, TheFrontEndsKeysPauseChangeTheSpeedSaveThePictureAndShowTheirHelp) {
  const fs::path captures = folder_ / "captures";
  Terminal t(folder_.path(), 100, 30, "--captures " + quoted(captures));
  ASSERT_TRUE(t.shows(kSignOn));
  EXPECT_THAT(t.bottom_line(), ::testing::HasSubstr("F1 help F9 keys F11 cables F12 quit"));

  // Paused, the program does not take the Enter typed meanwhile; resumed, it does.
  t.keys("F5");
  ASSERT_TRUE(Terminal::poll_until([&] { return t.bottom_line().find("PAUSED") != std::string::npos; }))
      << t.bottom_line();
  t.keys("Enter");
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_THAT(t.screen(), ::testing::HasSubstr(kSignOn));
  t.keys("F5");
  ASSERT_TRUE(t.shows(kPrerequisites));
  EXPECT_THAT(t.bottom_line(), ::testing::Not(::testing::HasSubstr("PAUSED")));

  t.keys("F7");
  EXPECT_TRUE(Terminal::poll_until([&] { return t.bottom_line().find("x2") != std::string::npos; }))
      << t.bottom_line();
  t.keys("F6");
  EXPECT_TRUE(Terminal::poll_until([&] { return t.bottom_line().find("x2") == std::string::npos; }))
      << t.bottom_line();

  // The picture goes into the captures folder, made for it, as the text mode's own 720 × 400.
  t.keys("S-F9");
  std::optional<machine::RgbImage> saved;
  EXPECT_TRUE(Terminal::poll_until([&] {
    std::string why;
    return (saved = machine::read_picture(captures / "korax-picture-0001.png", why)).has_value();
  }));
  if (saved) {
    EXPECT_EQ(saved->width, 720);
    EXPECT_EQ(saved->height, 400);
  }
  EXPECT_TRUE(Terminal::poll_until([&] {
    return t.bottom_line().find("picture saved: korax-picture-0001.png") != std::string::npos;
  })) << t.bottom_line();

  t.keys("F9");
  EXPECT_TRUE(t.shows("pause and resume"));
  t.keys("F9");
  EXPECT_TRUE(Terminal::poll_until([&] { return t.screen().find("pause and resume") == std::string::npos; }));
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
  // No sound device here: the status line said so, and the sound system's complaints (ALSA's
  // "cannot find card") never reached the terminal.
  EXPECT_EQ(t.errors(), "");
}

TEST_F(TerminalRun, F12AndSignalsEndItWithTheirStatusAndTheTerminalAsItWas) {
  const struct {
    const char* name;
    std::function<void(const Terminal&)> end;
    int status;
  } endings[] = {
      {"F12", [](const Terminal& t) { t.keys("F12"); }, 0},
      {"Ctrl+C", [](const Terminal& t) { t.keys("C-c"); }, 0},
      {"SIGTERM", [](const Terminal& t) { t.signal(SIGTERM); }, 128 + SIGTERM},
      {"SIGINT", [](const Terminal& t) { t.signal(SIGINT); }, 128 + SIGINT},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    const fs::path dir = folder_ / e.name;
    fs::create_directories(dir);
    Terminal t(dir, 100, 30, "", e.name);
    ASSERT_TRUE(t.shows(kSignOn));
    e.end(t);
    EXPECT_EQ(t.status(), e.status) << t.errors();
    EXPECT_THAT(t.modes_before(), ::testing::HasSubstr("icanon"));
    EXPECT_EQ(t.modes_after(), t.modes_before());
    if (e.status > 128) {
      EXPECT_THAT(t.errors(), ::testing::HasSubstr("stopped by signal"));
    }
  }
}

TEST_F(TerminalRun, ATerminalThatCannotPlaceTheCursorIsRefusedInOneLine) {
  Terminal t(folder_.path(), 100, 30, "", "", "export TERM=dumb");
  EXPECT_EQ(t.status(), 2);
  const std::string err = t.errors();
  EXPECT_THAT(err, ::testing::HasSubstr("TERM=dumb"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The background colours of the screen's rows [first, last), as the terminal was told them:
// each SGR sequence's parameters read in turn.
std::set<std::string> backgrounds(const std::string& screen_with_attributes, int first, int last) {
  std::set<std::string> out;
  std::istringstream rows(screen_with_attributes);
  std::string row;
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (int r = 0; std::getline(rows, row); ++r) {
    if (r < first || r >= last) continue;
    for (std::sregex_iterator m(row.begin(), row.end(), sgr), end; m != end; ++m) {
      std::vector<int> p;
      std::istringstream params((*m)[1].str());
      for (std::string v; std::getline(params, v, ';');) p.push_back(v.empty() ? 0 : std::stoi(v));
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 38 || p[i] == 48) {
          const std::size_t n = i + 1 < p.size() && p[i + 1] == 5 ? 2 : 4;
          std::string colour;
          for (std::size_t j = i; j <= i + n && j < p.size(); ++j) colour += std::to_string(p[j]) + ";";
          if (p[i] == 48) out.insert(colour);
          i += n;
        } else if ((p[i] >= 40 && p[i] <= 47) || (p[i] >= 100 && p[i] <= 107)) {
          out.insert(std::to_string(p[i]));
        }
      }
    }
  }
  return out;
}

TEST_F(TerminalRun, AtEightyByTwentyFiveTheKeysShowAndTest3sGraphicsQuestionShowsTheBars) {
  // A terminal of 24-bit colour, as COLORTERM says; the question on a graphics screen stands
  // over the colour bars the monitor shows, not over black.
  Terminal t(folder_.path(), 80, 25, "", "", "export COLORTERM=truecolor");
  ASSERT_TRUE(t.shows(kSignOn));
  EXPECT_TRUE(t.shows("F9 keys F11 cables F12 quit"));
  t.keys("Enter");
  ASSERT_TRUE(t.shows(kPrerequisites));
  t.keys("Enter");
  ASSERT_TRUE(t.shows("ENTER TO CONTINUE"));
  // The audio controls flush what was typed before they read: Enter once a second until taken.
  int enters = 0;
  ASSERT_TRUE(Terminal::poll_until([&] {
    if (t.screen().find("Do the colors on the left match") != std::string::npos) return true;
    if (enters++ % 20 == 0) t.keys("Enter");
    return false;
  }));
  t.keys("Y");
  ASSERT_TRUE(t.shows("Do the colors on the right match"));
  t.keys("Y");
  ASSERT_TRUE(t.shows("Do all the color bars match their description?"));
  t.keys("Y");
  // A 40-column mode: each character in the first of its two cells.
  std::string squeezed;
  ASSERT_TRUE(Terminal::poll_until([&] {
    squeezed = t.screen();
    squeezed.erase(std::remove(squeezed.begin(), squeezed.end(), ' '), squeezed.end());
    return squeezed.find("Doesthisdisplaymatchthe1ST?") != std::string::npos;
  })) << squeezed;
  std::this_thread::sleep_for(milliseconds(300));  // the picture taken again once drawn
  const std::string screen = t.screen(true);
  EXPECT_GE(backgrounds(screen, 1, 20).size(), 6u) << screen;
  t.keys("C-c");
  EXPECT_EQ(t.status(), 0) << t.errors();
  EXPECT_EQ(t.modes_after(), t.modes_before());
}

// The keys of a key script's lines that type a key after a delay ("@1.5s Enter"), in order.
std::vector<std::string> recorded_keys(const std::string& script) {
  std::vector<std::string> keys;
  const std::regex line(R"(^@[0-9.]+s (\S+)$)", std::regex::multiline);
  for (std::sregex_iterator it(script.begin(), script.end(), line), end; it != end; ++it)
    keys.push_back((*it)[1]);
  return keys;
}

// Ctrl+Alt+Del, as tmux passes it on, and Shift+F12 (for a terminal that keeps Ctrl+Alt+Del)
// each start the PC again from power-on; the command line's record and transcript hold the run up
// to the first restart, and the end-of-run screen's promise is named on the status line.
TEST_F(TerminalRun, CtrlAltDelAndShiftF12RestartThePcFromPowerOn) {
  Terminal t(folder_.path(), 100, 30,
             "--record rec.keys --transcript t.txt --report r.json --audio-out a.wav "
             "--video-out v.mkv --snapshot shots --dump-json d.json");
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("Enter");
  ASSERT_TRUE(t.shows(kPrerequisites));
  t.keys("C-M-DC");
  ASSERT_TRUE(t.shows(kSignOn));
  EXPECT_TRUE(Terminal::poll_until([&] {
    return t.bottom_line().find("restarted from power-on") != std::string::npos;
  })) << t.bottom_line();
  // The new PC's bring-up runs again from its first step.
  t.keys("Enter");
  ASSERT_TRUE(t.shows(kPla));
  ASSERT_TRUE(t.shows(kPrerequisites));
  t.keys("S-F12");
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
  EXPECT_EQ(t.errors(), "");
  EXPECT_EQ(recorded_keys(slurp(folder_ / "rec.keys")), std::vector<std::string>{"Enter"})
      << slurp(folder_ / "rec.keys");
  const std::string transcript = slurp(folder_ / "t.txt");
  EXPECT_NE(transcript.find("=== key 1 Enter"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("=== key 2"), std::string::npos) << transcript;
  // The other outputs were put in place at the restart too, the report saying so.
  EXPECT_THAT(slurp(folder_ / "r.json"), ::testing::HasSubstr(R"("ended": "the PC was restarted")"));
  EXPECT_THAT(slurp(folder_ / "d.json"), ::testing::HasSubstr("Press Enter to Continue."));
  for (const char* file : {"a.wav", "v.mkv", "shots/key-0001.png", "shots/final.png"})
    EXPECT_GT(fs::file_size(folder_ / file), 1000u) << file;
}

// Shift+F11 writes the keys so far into the captures folder; --resume replays them at full speed
// and the person goes on at the screen the save point was made at, with the keys typed then
// taken as at a run from power-on; a save point made after resuming holds both.
TEST_F(TerminalRun, ASavePointResumesAtItsScreenAndGoesOn) {
  const fs::path captures = folder_ / "captures";
  {
    Terminal t(folder_.path(), 100, 30, "--captures " + quoted(captures));
    ASSERT_TRUE(t.shows(kSignOn));
    t.keys("Enter");
    ASSERT_TRUE(t.shows(kPrerequisites));
    t.keys("S-F11");
    ASSERT_TRUE(Terminal::poll_until([&] { return fs::exists(captures / "korax-save-0001.keys"); }));
    EXPECT_TRUE(Terminal::poll_until([&] {
      return t.bottom_line().find("save point: korax-save-0001.keys") != std::string::npos;
    })) << t.bottom_line();
    t.keys("F12");
    EXPECT_EQ(t.status(), 0) << t.errors();
  }
  // The next terminal notes its own process and status.
  fs::remove(folder_ / "status.txt");
  fs::remove(folder_ / "korax.pid");
  const std::string saved = slurp(captures / "korax-save-0001.keys");
  ASSERT_EQ(recorded_keys(saved), std::vector<std::string>{"Enter"}) << saved;

  Terminal t(folder_.path(), 100, 30,
             "--captures " + quoted(captures) + " --resume " +
                 quoted(captures / "korax-save-0001.keys") + " --transcript resumed.txt",
             "resumed");
  // No key from the person: the replay hands over where the save point's Enter was taken, and
  // the bring-up it began goes on, paced, to the prerequisites.
  EXPECT_TRUE(Terminal::poll_until([&] {
    return t.bottom_line().find("resumed from korax-save-0001.keys at t=") != std::string::npos;
  })) << t.bottom_line();
  ASSERT_TRUE(t.shows(kPrerequisites));
  t.keys("Enter");
  ASSERT_TRUE(Terminal::poll_until([&] { return t.screen().find(kPrerequisites) == std::string::npos; }))
      << t.screen();
  t.keys("S-F11");
  ASSERT_TRUE(Terminal::poll_until([&] { return fs::exists(captures / "korax-save-0002.keys"); }));
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
  const std::string both = slurp(captures / "korax-save-0002.keys");
  EXPECT_EQ(recorded_keys(both), (std::vector<std::string>{"Enter", "Enter"})) << both;
  // The transcript holds the replayed key and the person's, numbered as one run.
  const std::string transcript = slurp(folder_ / "resumed.txt");
  EXPECT_NE(transcript.find("=== key 2 Enter"), std::string::npos) << transcript;
}

// F11, Tab: the set-ups; Enter on one restarts the PC on that bench (all-inputs-used: video on
// every input, as the cables' page then shows).
TEST_F(TerminalRun, ASetUpChosenOnTheBenchPanelRestartsThePcOnIt) {
  Terminal t(folder_.path(), 100, 30, "");
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("F11");
  ASSERT_TRUE(t.shows("Video inputs"));
  EXPECT_TRUE(std::regex_search(t.screen(), std::regex(R"(V2 +no source)"))) << t.screen();
  t.keys("Tab");
  ASSERT_TRUE(t.shows("Set-ups: Enter restarts the PC on one"));
  EXPECT_TRUE(t.shows("all-inputs-used"));
  t.keys("Down");
  ASSERT_TRUE(t.shows("> all-inputs-used"));
  t.keys("Enter");
  ASSERT_TRUE(Terminal::poll_until([&] {
    return t.bottom_line().find("restarted from power-on on all-inputs-used") != std::string::npos;
  })) << t.bottom_line();
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("F11");
  ASSERT_TRUE(t.shows("Video inputs"));
  EXPECT_TRUE(std::regex_search(t.screen(), std::regex(R"(V3 +NTSC +plugged)"))) << t.screen();
  t.keys("Escape");
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
}

}  // namespace
}  // namespace korax::e2e
