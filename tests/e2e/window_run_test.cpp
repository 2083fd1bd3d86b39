// The korax binary in a window, used as a person uses it: each test starts an X server of its
// own (Xvfb), starts korax on it, types with xdotool, takes the window's picture with xwd and
// ImageMagick, and hears the sound through SDL's disk audio driver. What the window shows is
// compared dot for dot with the pictures --snapshot writes; what it plays with --audio-out's WAV
// over the same virtual span; a recorded run (--record) is replayed headless and its transcript
// compared. Every wait polls with a deadline; the X server and korax go with the test.
//
// The tests skip, saying so, only where Xvfb is not installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/launcher/window_frontend.h"
#include "machine/picture_file.h"
#include "machine/rgb.h"
#include "tests/support/run_program.h"
#include "tests/support/x_window.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using machine::RgbImage;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::output_of;
using testsupport::quoted;
using testsupport::slurp;
using testsupport::TestFolder;

// Long enough for a loaded machine; a healthy run needs a fraction.
constexpr auto kWindowDeadline = seconds(40);

bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}


bool poll_until(const std::function<bool()>& done, Clock::duration deadline = kWindowDeadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

// A process of the test's own, killed with the test if it is still there.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const fs::path& folder, int output_fd = -1) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      if (output_fd < 0) {
        ::dup2(::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      } else {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once it has ended (-1 for a signal), within the deadline.
  std::optional<int> wait(Clock::duration deadline = kWindowDeadline) {
    poll_until(
        [&] {
          int st = 0;
          if (!status_ && ::waitpid(pid_, &st, WNOHANG) == pid_)
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
          return status_.has_value();
        },
        deadline);
    return status_;
  }
  // Processor time used so far, in clock ticks.
  long ticks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An X server of the test's own on a free display.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes its display number once it takes connections; bounded by a poll.
    std::string number;
    const auto end = Clock::now() + seconds(20);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
      char c[16];
      const ssize_t n = ::read(fds[0], c, sizeof c);
      if (n > 0) number.append(c, static_cast<std::size_t>(n));
      else if (n == 0) break;
      else std::this_thread::sleep_for(milliseconds(20));
    }
    ::close(fds[0]);
    if (!number.empty() && number.back() == '\n') display_ = ":" + number.substr(0, number.size() - 1);
  }
  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  // A command of the X tools on this server, bounded in time.
  std::string x(const std::string& command) const {
    return output_of("DISPLAY=" + display_ + " timeout 10 " + command + " 2>/dev/null");
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// korax in a window on `server`, in `folder`.
class Window {
 public:
  Window(const XServer& server, const TestFolder& folder, const std::vector<std::string>& args,
         std::vector<std::string> env = {})
      : server_(server), folder_(folder) {
    std::vector<std::string> argv{KORAX_BINARY, "--disk", KORAX_TEST_DISK_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("DISPLAY=" + server.display());
    // The sanitizer build checks the window's runs for memory errors, not for leaks: the window
    // system's drivers are loaded and unloaded at run time, and what they keep until the process
    // ends cannot be told from korax's own (the headless runs check korax's leaks).
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    if (std::find_if(env.begin(), env.end(),
                     [](const std::string& e) { return e.starts_with("SDL_AUDIODRIVER="); }) ==
        env.end())
      env.push_back("SDL_AUDIODRIVER=dummy");  // no sound card here
    process_.emplace(argv, env, folder.path());
    poll_until([&] {
      const std::string id = server_.x("xdotool search --name korax");
      if (id.empty()) return false;
      id_ = id.substr(0, id.find('\n'));
      return true;
    });
    if (!id_.empty()) server_.x("xdotool windowfocus --sync " + id_);
  }

  bool open() const { return !id_.empty(); }
  Process& process() { return *process_; }
  // Keys as xdotool names them ("Return", "y", "F12", "alt+Return").
  void key(const std::string& keys) const {
    server_.x("xdotool windowfocus --sync " + id_);
    server_.x("xdotool key " + keys);
  }
  // The window's picture now.
  std::optional<RgbImage> picture() const {
    const fs::path xwd = folder_ / "window.xwd", ppm = folder_ / "window.ppm";
    std::error_code ec;
    fs::remove(ppm, ec);
    server_.x("xwd -silent -id " + id_ + " -out " + quoted(xwd));
    output_of("timeout 10 convert 'xwd:" + xwd.string() + "' 'ppm:" + ppm.string() + "' 2>/dev/null");
    return read_ppm(ppm);
  }

  static std::optional<RgbImage> read_ppm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The header's words, past comments (ImageMagick writes the window's name as one).
    auto word = [&in] {
      std::string w;
      for (int c; (c = in.peek()) != EOF;) {
        if (c == '#') {
          std::string comment;
          std::getline(in, comment);
        } else if (std::isspace(c)) {
          in.get();
        } else {
          break;
        }
      }
      in >> w;
      return w;
    };
    const std::string magic = word();
    int w = 0, h = 0, max = 0;
    try {
      w = std::stoi(word());
      h = std::stoi(word());
      max = std::stoi(word());
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (magic != "P6" || max != 255 || w <= 0 || h <= 0) return std::nullopt;
    in.get();
    RgbImage image;
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<std::size_t>(w) * h * 3);
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()),
                 static_cast<std::streamsize>(image.rgb.size())))
      return std::nullopt;
    return image;
  }

 private:
  const XServer& server_;
  const TestFolder& folder_;
  std::optional<Process> process_;
  std::string id_;
};

// How many of the picture's dots the window does not show as they are: each dot is looked up at
// the middle of the rectangle it is scaled to, where the window puts the picture.
long differing_dots(const RgbImage& window, const RgbImage& picture,
                    host::Scaling scaling = host::Scaling::WholeNumber) {
  const host::PictureRect r = host::picture_rect(window.width, window.height,
                                                 host::kStatusLineHeight, picture.width,
                                                 picture.height, scaling);
  long differ = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const int wx = r.x + static_cast<int>((x + 0.5) * r.w / picture.width);
      const int wy = r.y + static_cast<int>((y + 0.5) * r.h / picture.height);
      if (!(window.at(wx, wy) == picture.at(x, y))) ++differ;
    }
  return differ;
}

std::optional<RgbImage> png(const fs::path& file) {
  std::string why;
  return machine::read_picture(file, why);
}

// Waits until the window shows `picture`; on time-out says how far it was.
::testing::AssertionResult shows(const Window& window, const RgbImage& picture,
                                 Clock::duration deadline = kWindowDeadline) {
  long last = -1;
  if (poll_until(
          [&] {
            const auto shot = window.picture();
            last = shot ? differing_dots(*shot, picture) : -1;
            return last == 0;
          },
          deadline))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the window never showed the picture: " << last << " dots differ at the last look";
}

std::string headless(const TestFolder& folder, const std::string& args) {
  const auto r = testsupport::run_program(quoted(KORAX_BINARY) + " --disk " +
                                              quoted(KORAX_TEST_DISK_DIR) + " " + args,
                                          folder);
  return r.status == 0 ? "" : "status " + std::to_string(r.status) + ": " + r.err;
}

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!installed("Xvfb"))
      GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs xvfb, xdotool, x11-apps "
                      "and imagemagick): the window is not tested";
    ASSERT_TRUE(installed("xdotool") && installed("xwd") && installed("convert"))
        << "xdotool, xwd (x11-apps) and convert (imagemagick) are needed with Xvfb";
    server_.emplace();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }
  std::optional<XServer> server_;
  TestFolder folder_{"korax-window"};
};

// The keys a transcript's headers name, with the virtual time each was taken.
struct TakenKey {
  std::string token;
  double t = 0;
};
std::vector<TakenKey> taken_keys(const std::string& transcript) {
  std::vector<TakenKey> keys;
  const std::regex header(R"(=== key \d+ (\S+) t=([0-9.]+))");
  for (std::sregex_iterator it(transcript.begin(), transcript.end(), header), end; it != end; ++it)
    keys.push_back({(*it)[1], std::stod((*it)[2])});
  return keys;
}

// The transcript of a run still going: it is written beside its place, as ".NAME.korax-…", and
// put there whole when the run ends.
std::string live_transcript(const fs::path& folder, const std::string& name) {
  if (fs::exists(folder / name)) return slurp(folder / name);
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("." + name + ".korax-", 0) == 0) return slurp(e.path());
  return "";
}

// The person's keys as xdotool types them, and the script token of each.
struct Typed {
  std::string xdotool, token;
};

// Through the sign-on, the prerequisites and test 24 to test 3's colour bars in mode 13h: at each
// key the window shows what --snapshot pictured when a headless run took that key (text modes at
// 720 × 400, a 320 × 200 graphics mode), and the window's own snapshots are the same pictures. The
// keys are recorded; the recorded script replays headless to the same transcript.
TEST_F(WindowRun, ShowsTheMonitorPictureAtEachKeyAndRecordsTheRun) {
  const std::vector<Typed> keys{{"Return", "Enter"}, {"Return", "Enter"}, {"Return", "Enter"},
                                {"y", "@1s Y"},      {"y", "@1s Y"},      {"y", "@12s Y"},
                                {"y", "@1s Y"}};
  std::string script;
  for (const Typed& k : keys) script += k.token + "\n";
  folder_.file("keys.txt", script);
  ASSERT_EQ(headless(folder_, "--keys " + quoted(folder_ / "keys.txt") + " --snapshot " +
                                 quoted(folder_ / "expected")),
            "");

  Window window(*server_, folder_,
                {"--scaling", "whole", "--speed", "10", "--snapshot", "seen", "--record",
                 "recorded.keys", "--transcript", "window.txt"});
  ASSERT_TRUE(window.open()) << slurp(folder_ / "stderr.txt");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "key-%04zu.png", i + 1);
    const auto expected = png(folder_ / "expected" / name);
    ASSERT_TRUE(expected) << name;
    ASSERT_TRUE(shows(window, *expected)) << "before key " << i + 1 << " (" << keys[i].token << ")";
    window.key(keys[i].xdotool);
  }
  // Each key taken (the transcript shows it) before the run ends.
  ASSERT_TRUE(poll_until([&] {
    return taken_keys(live_transcript(folder_.path(), "window.txt")).size() >= keys.size();
  }));
  window.key("F12");
  EXPECT_EQ(window.process().wait(), 0) << slurp(folder_ / "stderr.txt");
  // The run's pictures go into the folder as one set once it has ended.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "key-%04zu.png", i + 1);
    const auto seen = png(folder_ / "seen" / name), expected = png(folder_ / "expected" / name);
    ASSERT_TRUE(seen && expected) << name;
    EXPECT_EQ(seen->rgb, expected->rgb) << name << ": the window run's own snapshot";
  }

  // The recorded run replays headless to the same screens at the same virtual times.
  const std::string recorded = slurp(folder_ / "recorded.keys");
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '@'), 7) << recorded;
  ASSERT_EQ(headless(folder_, "--keys " + quoted(folder_ / "recorded.keys") + " --transcript " +
                                 quoted(folder_ / "replay.txt")),
            "")
      << recorded;
  EXPECT_EQ(slurp(folder_ / "replay.txt"), slurp(folder_ / "window.txt")) << recorded;
}

// The picture keeps the 4:3 shape in a resized window, fitting it unless whole multiples are
// asked for (Shift+F8 switches); PrtSc saves the monitor's picture in the captures folder (made
// for it); closing the window ends the run with status 0.
TEST_F(WindowRun, ResizesSavesThePictureAndQuitsWhenClosed) {
  ASSERT_EQ(headless(folder_, "--keys " + quoted(folder_.file("none.keys", "")) + " --snapshot " +
                                 quoted(folder_ / "expected")),
            "");
  const auto expected = png(folder_ / "expected" / "final.png");
  ASSERT_TRUE(expected);
  Window window(*server_, folder_, {"--captures", (folder_ / "shots" / "new").string()});
  ASSERT_TRUE(window.open()) << slurp(folder_ / "stderr.txt");
  // Fit to the window, 4:3, smoothed past the whole multiple, so that most dots (all but those
  // at the letters' edges) are as the monitor has them there.
  long fit_differ = -1;
  const auto fits = [&] {
    return poll_until([&] {
      const auto fit = window.picture();
      fit_differ = fit ? differing_dots(*fit, *expected, host::Scaling::Fit) : -1;
      return fit_differ >= 0 && fit_differ < expected->width * expected->height / 5 &&
             differing_dots(*fit, *expected) > 0;  // the 400 lines are not repeated alone
    });
  };
  EXPECT_TRUE(fits()) << fit_differ << " dots differ";

  // (Full screen is left untested: with no window manager on the test's X server nobody
  // carries out the request.)
  std::string id = server_->x("xdotool search --name korax");
  id = id.substr(0, id.find('\n'));
  server_->x("xdotool windowmove " + id + " 0 0");  // all of it on the screen, for xwd
  server_->x("xdotool windowsize " + id + " 1200 700");
  std::optional<RgbImage> shot;
  ASSERT_TRUE(poll_until([&] {
    shot = window.picture();
    return shot && shot->width == 1200 && shot->height == 700;
  })) << (shot ? std::to_string(shot->width) + "x" + std::to_string(shot->height) : "no picture");
  EXPECT_TRUE(fits()) << fit_differ << " dots differ";  // 906 × 679
  EXPECT_EQ(host::picture_rect(1200, 700, host::kStatusLineHeight, 720, 400, host::Scaling::Fit),
            (host::PictureRect{147, 0, 906, 679}));
  window.key("shift+F8");  // whole multiples only: 720 × 540, bars all round, every dot exact
  ASSERT_TRUE(shows(window, *expected));

  window.key("Print");
  std::optional<RgbImage> saved;
  ASSERT_TRUE(poll_until([&] { return (saved = png(folder_ / "shots" / "new" / "korax-picture-0001.png")).has_value(); }));
  EXPECT_FALSE(fs::exists(folder_ / "korax-picture-0001.png"));
  EXPECT_EQ(saved->rgb, expected->rgb);

  ASSERT_TRUE(testsupport::close_window(server_->display(), std::stoul(id)));
  EXPECT_EQ(window.process().wait(), 0) << slurp(folder_ / "stderr.txt");
}

// Ctrl+Alt+Del starts the PC again from power-on in the same window (the record holds the run
// before it); Shift+F11 writes a save point, and a window started with --resume on it shows the
// screen it was made at without a key typed.
TEST_F(WindowRun, CtrlAltDelRestartsThePcAndASavePointResumesAtItsScreen) {
  ASSERT_EQ(headless(folder_, "--keys " + quoted(folder_.file("enter.keys", "Enter")) +
                                 " --snapshot " + quoted(folder_ / "expected")),
            "");
  const auto sign_on = png(folder_ / "expected" / "key-0001.png");
  const auto prerequisites = png(folder_ / "expected" / "final.png");
  ASSERT_TRUE(sign_on && prerequisites);
  const fs::path captures = folder_ / "caps";
  {
    Window window(*server_, folder_,
                  {"--scaling", "whole", "--captures", captures.string(), "--record", "rec.keys"});
    ASSERT_TRUE(window.open()) << slurp(folder_ / "stderr.txt");
    ASSERT_TRUE(shows(window, *sign_on));
    window.key("Return");
    ASSERT_TRUE(shows(window, *prerequisites));
    window.key("ctrl+alt+Delete");
    ASSERT_TRUE(shows(window, *sign_on));
    window.key("Return");
    ASSERT_TRUE(shows(window, *prerequisites));
    window.key("shift+F11");
    ASSERT_TRUE(poll_until([&] { return fs::exists(captures / "korax-save-0001.keys"); }));
    window.key("F12");
    EXPECT_EQ(window.process().wait(), 0) << slurp(folder_ / "stderr.txt");
  }
  const std::string recorded = slurp(folder_ / "rec.keys"), saved = slurp(captures / "korax-save-0001.keys");
  const std::regex key_line(R"(^@[0-9.]+s Enter$)", std::regex::multiline);
  auto count = [&](const std::string& text) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), key_line), std::sregex_iterator());
  };
  EXPECT_EQ(count(recorded), 1) << recorded;  // the first power-on's
  EXPECT_EQ(count(saved), 1) << saved;        // the second's

  Window resumed(*server_, folder_,
                 {"--scaling", "whole", "--resume", (captures / "korax-save-0001.keys").string()});
  ASSERT_TRUE(resumed.open()) << slurp(folder_ / "stderr.txt");
  ASSERT_TRUE(shows(resumed, *prerequisites));
  resumed.key("F12");
  EXPECT_EQ(resumed.process().wait(), 0) << slurp(folder_ / "stderr.txt");
}

std::string xdotool_key(const std::string& token) {
  if (token == "Enter") return "Return";
  if (token == "Esc") return "Escape";
  return token;  // Y, N: the letter itself
}

// The whole normal-mode run through the window, each question answered Y when it is on the
// screen, at 20 times wall time: the end-of-run screen says the diagnostics passed.
TEST_F(WindowRun, NormalRunWithEveryQuestionAnsweredEndsSuccessfully) {
  ASSERT_EQ(headless(folder_, "--keys " + quoted(fs::path(KORAX_KEYS_DIR) / "standard-sequence.keys") +
                                 " --transcript " + quoted(folder_ / "headless.txt")),
            "");
  const std::vector<TakenKey> keys = taken_keys(slurp(folder_ / "headless.txt"));
  ASSERT_GE(keys.size(), 25u);
  constexpr int kSpeed = 20;
  Window window(*server_, folder_, {"--speed", std::to_string(kSpeed), "--transcript", "window.txt"});
  ASSERT_TRUE(window.open()) << slurp(folder_ / "stderr.txt");
  double before = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // As a person would: once the screen has had the time it takes to come up, with a margin.
    if (i > 0) {
      ASSERT_TRUE(poll_until([&] { return taken_keys(live_transcript(folder_.path(), "window.txt")).size() >= i; }))
          << "key " << i << " (" << keys[i - 1].token << ") was never taken";
    }
    std::this_thread::sleep_for(
        milliseconds(400 + static_cast<long>((keys[i].t - before) * 1000 / kSpeed)));
    before = keys[i].t;
    // A key typed before its question (the machine behind its pace) is flushed, and a person
    // types it again.
    for (int tries = 0; tries < 10; ++tries) {
      window.key(xdotool_key(keys[i].token));
      if (poll_until([&] { return taken_keys(live_transcript(folder_.path(), "window.txt")).size() > i; },
                     seconds(3)))
        break;
    }
  }
  ASSERT_TRUE(poll_until([&] {
    return taken_keys(live_transcript(folder_.path(), "window.txt")).size() >= keys.size();
  }));
  window.key("Return");  // the end-of-run screen waits for Enter
  ASSERT_TRUE(poll_until([&] {
    return taken_keys(live_transcript(folder_.path(), "window.txt")).size() > keys.size();
  }));
  const std::string transcript = live_transcript(folder_.path(), "window.txt");
  const auto last = transcript.rfind("=== key");
  EXPECT_NE(transcript.find("DIAGNOSTICS HAS SUCCESSFULLY COMPLETED.", last), std::string::npos)
      << transcript.substr(last);
  std::vector<std::string> typed, scripted;
  for (const TakenKey& k : taken_keys(transcript)) typed.push_back(k.token);
  for (const TakenKey& k : keys) scripted.push_back(k.token);
  scripted.push_back("Enter");
  EXPECT_EQ(typed, scripted);
  window.key("F12");
  EXPECT_EQ(window.process().wait(), 0) << slurp(folder_ / "stderr.txt");
}

// Frames of 16-bit stereo, left channel.
std::vector<std::int16_t> left_channel(const std::string& bytes, std::size_t skip = 0,
                                       std::size_t size = std::string::npos) {
  std::vector<std::int16_t> out;
  const std::size_t end = std::min(bytes.size(), size == std::string::npos ? size : skip + size);
  for (std::size_t i = skip; i + 4 <= end; i += 4) {
    std::int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    out.push_back(v);
  }
  return out;
}

// The left channel of a 16-bit stereo WAV: the samples of its "data" chunk, wherever the chunks
// before it (a "JUNK" where the 64-bit sizes stood, an extensible "fmt ") put it.
std::vector<std::int16_t> wav_left_channel(const std::string& bytes) {
  const auto le32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return {};
  for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + le32(at + 4) + (le32(at + 4) & 1))
    if (bytes.compare(at, 4, "data") == 0) return left_channel(bytes, at + 8, le32(at + 4));
  return {};
}

// When each part of a file was written: its size, watched every couple of milliseconds. SDL's
// disk audio driver is no clock (it sleeps a period's length between writes, longer on a busy
// machine, and what comes late is dropped to keep to time), so the wall time a frame was played
// is when the driver wrote it.
class GrowthWatch {
 public:
  explicit GrowthWatch(fs::path file)
      : file_(std::move(file)), thread_([this] {
          while (!stop_) {
            std::error_code ec;
            const auto size = fs::file_size(file_, ec);
            if (!ec && (seen_.empty() || size > seen_.back().second))
              seen_.emplace_back(Clock::now(), size);
            std::this_thread::sleep_for(milliseconds(2));
          }
        }) {}
  ~GrowthWatch() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // When the byte at `offset` was first seen in the file (after stop()).
  std::optional<Clock::time_point> written(std::uintmax_t offset) const {
    for (const auto& [t, size] : seen_)
      if (size > offset) return t;
    return std::nullopt;
  }

 private:
  fs::path file_;
  std::atomic<bool> stop_{false};
  std::vector<std::pair<Clock::time_point, std::uintmax_t>> seen_;
  std::thread thread_;
};

// The sound through SDL's disk audio driver against --audio-out over the same virtual span: the
// output is silent (all zeros) before the card sounds, the music is heard within 100 ms of its
// virtual time (counted from the Enter that starts it, as the picture shows it), and each stretch
// of it comes out at the level --audio-out has.
TEST_F(WindowRun, PlaysTheSpeakersAtTheirVirtualTime) {
  ASSERT_EQ(headless(folder_, "--keys " + quoted(folder_.file("none.keys", "")) + " --snapshot " +
                                 quoted(folder_ / "expected")),
            "");
  const auto sign_on = png(folder_ / "expected" / "final.png");
  ASSERT_TRUE(sign_on);
  const fs::path raw = folder_ / "speakers.raw";
  Window window(*server_, folder_, {"--scaling", "whole", "--record", "rec.keys", "--transcript", "window.txt"},
                {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()});
  ASSERT_TRUE(window.open()) << slurp(folder_ / "stderr.txt");
  GrowthWatch played(raw);
  ASSERT_TRUE(shows(window, *sign_on)) << slurp(folder_ / "stderr.txt");
  // The bring-up: the card's music starts some 0.7 s later. The key reaches korax between these
  // two moments (xdotool takes a while to start and to return on a busy machine).
  const auto before_enter = Clock::now();
  window.key("Return");
  const auto after_enter = Clock::now();
  std::this_thread::sleep_for(milliseconds(4500));
  window.key("F12");
  ASSERT_EQ(window.process().wait(), 0) << slurp(folder_ / "stderr.txt");
  played.stop();
  const auto typed = taken_keys(slurp(folder_ / "window.txt"));
  ASSERT_EQ(typed.size(), 1u);
  const double enter = typed[0].t;

  ASSERT_EQ(headless(folder_, "--keys " + quoted(folder_ / "rec.keys") + " --audio-out " +
                                 quoted(folder_ / "speakers.wav")),
            "");
  const std::vector<std::int16_t> wav = wav_left_channel(slurp(folder_ / "speakers.wav"));
  const std::vector<std::int16_t> heard = left_channel(slurp(raw));
  constexpr int kRate = 48'000;
  ASSERT_GT(heard.size(), static_cast<std::size_t>((enter + 3.5) * kRate));

  // The music is heard within 100 ms of its virtual time: from the Enter to its first sound, as
  // much wall time passes as virtual time in --audio-out, and at most 100 ms more.
  const auto loud = [](std::int16_t v) { return std::abs(v) > 50; };
  const long onset_wav = std::find_if(wav.begin(), wav.end(), loud) - wav.begin();
  const long onset_heard = std::find_if(heard.begin(), heard.end(), loud) - heard.begin();
  ASSERT_LT(onset_wav, static_cast<long>(wav.size())) << "--audio-out holds no music";
  ASSERT_LT(onset_heard, static_cast<long>(heard.size())) << "nothing was heard";
  const auto sounded = played.written(static_cast<std::uintmax_t>(onset_heard) * 4);
  ASSERT_TRUE(sounded);
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const double virtual_ms = (static_cast<double>(onset_wav) / kRate - enter) * 1000.0;
  EXPECT_GE(ms(*sounded - before_enter) - virtual_ms, 0.0) << "heard before its time";
  EXPECT_LE(ms(*sounded - after_enter) - virtual_ms, 100.0) << "heard late";

  // Silence, not clicks, while nothing sounds.
  const long lag = onset_heard - onset_wav;  // where the file has the music against --audio-out
  const auto first_sound = std::find_if(wav.begin(), wav.end(), [](std::int16_t v) { return v != 0; });
  const long quiet = (first_sound - wav.begin()) + lag;
  // (The resampler's first output rounds a little differently here and there: a step or two.)
  for (long i = 0; i < quiet && i < static_cast<long>(heard.size()); ++i)
    ASSERT_LE(std::abs(heard[static_cast<std::size_t>(i)]), 2)
        << "a click at " << static_cast<double>(i) / kRate << " s; the sound starts at "
        << static_cast<double>(quiet) / kRate << " s";

  // The music sounds at the level --audio-out has: over two seconds within 1.5 dB, and in each
  // half second within 3 dB (a stall on a busy machine may drop a few tens of milliseconds).
  const auto rms = [](const std::vector<std::int16_t>& v, long from, long frames) {
    double sum = 0;
    for (long i = from; i < from + frames; ++i)
      sum += double(v[static_cast<std::size_t>(i)]) * v[static_cast<std::size_t>(i)];
    return std::sqrt(sum / static_cast<double>(frames));
  };
  const auto level_db = [&](double t, double seconds) {
    const long at = std::lround(t * kRate), frames = std::lround(seconds * kRate);
    EXPECT_GT(rms(wav, at, frames), 100.0) << "the music sounds at " << t << " s";
    EXPECT_LT(at + lag + frames, static_cast<long>(heard.size()));
    if (at + lag + frames >= static_cast<long>(heard.size())) return -99.0;
    return 20 * std::log10(rms(heard, at + lag, frames) / rms(wav, at, frames));
  };
  EXPECT_NEAR(level_db(enter + 1.0, 2.0), 0.0, 1.5);
  for (double t = enter + 1.0; t < enter + 3.0; t += 0.5)
    EXPECT_NEAR(level_db(t, 0.5), 0.0, 3.0) << "level at " << t << " s";
}

// An idle window at the sign-on costs next to no processor time.
TEST_F(WindowRun, IdleAtTheSignOnUsesNextToNoProcessorTime) {
  ASSERT_EQ(headless(folder_, "--keys " + quoted(folder_.file("none.keys", "")) + " --snapshot " +
                                 quoted(folder_ / "expected")),
            "");
  const auto expected = png(folder_ / "expected" / "final.png");
  ASSERT_TRUE(expected);
  Window window(*server_, folder_, {"--scaling", "whole"});
  ASSERT_TRUE(window.open()) << slurp(folder_ / "stderr.txt");
  ASSERT_TRUE(shows(window, *expected));
  const long before = window.process().ticks();
  std::this_thread::sleep_for(seconds(5));
  const long used = window.process().ticks() - before;
  // 2 % of a core over 5 s is 10 ticks of 100 a second.
  EXPECT_LE(used, 10 * sysconf(_SC_CLK_TCK) / 100) << used << " ticks in 5 s";
  window.key("F12");
  EXPECT_EQ(window.process().wait(), 0);
}

// The window asked for where there is no display: one line, status 2, nothing run.
TEST(WindowOption, WithoutADisplayIsAUsageError) {
  TestFolder folder("korax-window");
  const auto r = testsupport::run_program(
      "env -u DISPLAY -u WAYLAND_DISPLAY " + quoted(KORAX_BINARY) + " --display window", folder);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("--display window"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace korax::e2e
