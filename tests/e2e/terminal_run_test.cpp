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

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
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

// Output of a shell command line.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// A tmux server of the test's own, with one window running korax in a shell script that notes
// the terminal's modes before and after, korax's process id and its exit status.
class Terminal {
 public:
  // Runs in `folder`, which must exist; `name` tells this terminal apart from others of the test.
  Terminal(const fs::path& folder, int cols, int rows, const std::string& args,
           const std::string& name = "")
      : folder_(folder) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    socket_ = "korax-e2e-" + std::to_string(::getpid()) + "-" + info->name() + name;
    const fs::path conf = file("tmux.conf",
                                      "set -g status off\n"          // the pane is the window
                                      "set -g remain-on-exit on\n"   // the last screen stays
                                      "set -g history-limit 0\n");
    const fs::path script = file(
        "run.sh", "cd " + quoted(folder) +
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

// The menu item whose line stands highlighted (white background), or -1.
int highlighted_item(const std::string& screen_with_attributes) {
  static const std::regex item("\x1b\\[[0-9;]*47m *([0-9]+) - ");
  std::smatch m;
  if (!std::regex_search(screen_with_attributes, m, item)) return -1;
  return std::stoi(m[1]);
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
  Terminal t(folder_.path(), 100, 32, "");
  ASSERT_TRUE(t.shows(kSignOn));
  t.keys("C-a");
  ASSERT_TRUE(t.shows(kPrerequisites));
  t.keys("Enter");
  ASSERT_TRUE(t.shows(kMenu));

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
  // its colours, taken again while it moves.
  for (int i = 0; i < 6; ++i) t.keys("Down");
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
  EXPECT_TRUE(Terminal::poll_until([&] {
    const std::string s = t.screen();
    last = s.substr(s.rfind('\n', s.size() - 2) + 1);
    return std::regex_search(last, std::regex(" L \\S+ R \\S+"));
  })) << last;
  EXPECT_THAT(last, ::testing::HasSubstr(" korax  video mode 02h"));
  t.keys("F12");
  EXPECT_EQ(t.status(), 0) << t.errors();
}

TEST_F(TerminalRun, F12AndSignalsEndItWithTheirStatusAndTheTerminalAsItWas) {
  const struct {
    const char* name;
    std::function<void(const Terminal&)> end;
    int status;
  } endings[] = {
      {"F12", [](const Terminal& t) { t.keys("F12"); }, 0},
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

}  // namespace
}  // namespace korax::e2e
