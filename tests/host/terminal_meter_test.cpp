// The level meter where the operator sees it: korax in a terminal (tmux, 80 × 26), the line under
// the screen showing both speakers' levels while the line input plays at the prerequisites screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/run_program.h"

namespace korax::host {
namespace {

using ::testing::HasSubstr;

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(TerminalMeter, TheLineUnderTheScreenShowsBothSpeakersWhileSoundPlays) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  const std::string session = "korax_meter_" + std::to_string(::getpid());
  const std::string start =
      "tmux -u new-session -d -s " + session + " -x 80 -y 26 -e LANG=C.UTF-8 -e TERM=xterm-256color " +
      testsupport::quoted(KORAX_BINARY) + " --disk " + testsupport::quoted(KORAX_TEST_DISK_DIR);
  ASSERT_EQ(std::system(start.c_str()), 0);
  const std::string capture = "tmux -u capture-pane -p -t " + session;
  const auto wait_for = [&](const std::string& text) {
    std::string screen;
    for (int i = 0; i < 300 && screen.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      screen = output_of(capture);
    }
    return screen;
  };
  wait_for("Press Enter to continue");
  std::system(("tmux send-keys -t " + session + " Enter").c_str());  // normal mode
  // The bring-up takes some seconds of the terminal's paced time; then the line input plays.
  std::string screen = wait_for("prerequisites");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screen = output_of(capture);
  std::system(("tmux kill-session -t " + session).c_str());

  ASSERT_THAT(screen, HasSubstr("The following prerequisites must be met"));
  const std::string last = screen.substr(screen.rfind('\n', screen.size() - 2) + 1);
  EXPECT_THAT(last, HasSubstr(" korax  video mode 02h"));
  const std::size_t l = last.find("L \u25AE"), r = last.find(" R \u25AE");
  EXPECT_NE(l, std::string::npos) << last;
  EXPECT_NE(r, std::string::npos) << last;
}

}  // namespace
}  // namespace korax::host
