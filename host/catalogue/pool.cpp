#include "host/catalogue/pool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace korax::catalogue {

namespace {

// The signal that asks the runner to stop (SIGINT, SIGTERM, SIGHUP), or 0.
volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void ask_to_stop(int sig) { g_stop_signal = sig; }

// How long a run asked to stop (SIGTERM) may take to go before it is killed.
constexpr double kStopGrace = 5.0;

pid_t start(const Options& o, Case& c, const fs::path& out_dir) {
  std::vector<std::string> args = {o.korax.string(), "--scenario", c.scenario.string(),
                                   "--operator", "auto",
                                   "--report", (out_dir / (c.name + ".report.json")).string(),
                                   "--transcript", (out_dir / (c.name + ".transcript.txt")).string()};
  if (o.disk) args.insert(args.end(), {"--disk", o.disk->string()});
  if (o.html) args.insert(args.end(), {"--report", (out_dir / (c.name + ".report.html")).string()});
  c.out = std::make_unique<host::OutputFile>();
  std::string why;
  if (!c.out->begin(out_dir / (c.name + ".out.txt"), why)) return -1;
  const std::string out = c.out->path().string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: its output to a file of its own, no standard input.
  const int null_in = open("/dev/null", O_RDONLY);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (null_in >= 0) dup2(null_in, 0);
  if (out_fd >= 0) dup2(out_fd, 1), dup2(out_fd, 2);
  host::restore_broken_pipes();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  std::fprintf(stderr, "korax-catalogue: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// A run past its time-out is asked to stop, and killed after the grace; its wait then ends in
// the runner's loop.
void stop_late_runs(std::vector<Case>& cases, const std::map<pid_t, std::size_t>& by_pid,
                    double timeout, Clock::time_point now) {
  for (const auto& [pid, index] : by_pid) {
    Case& c = cases[index];
    const double took = std::chrono::duration<double>(now - c.started).count();
    if (!c.timed_out && took > timeout) {
      c.timed_out = true;
      c.stop_sent = now;
      kill(pid, SIGTERM);
    } else if (c.timed_out &&
               std::chrono::duration<double>(now - c.stop_sent).count() > kStopGrace) {
      kill(pid, SIGKILL);
    }
  }
}

}  // namespace

// A signal ignored when the runner started stays ignored.
void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = ask_to_stop;
  sigemptyset(&sa.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

int run_cases(const Options& o, std::vector<Case>& cases, const fs::path& out_dir) {
  std::size_t next = 0, running = 0;
  std::map<pid_t, std::size_t> by_pid;
  int stopping = 0;  // the signal that stops the runner, once its runs are asked to stop
  Clock::time_point stop_asked;
  while ((next < cases.size() && stopping == 0) || running > 0) {
    if (stopping == 0 && g_stop_signal != 0) {
      // Every run is asked to stop (each takes its own unfinished files away), and killed if it
      // has not gone after the grace.
      stopping = g_stop_signal;
      stop_asked = Clock::now();
      for (const auto& [pid, index] : by_pid) kill(pid, SIGTERM);
    }
    while (stopping == 0 && running < static_cast<std::size_t>(o.jobs) && next < cases.size()) {
      Case& c = cases[next++];
      c.started = Clock::now();
      c.pid = start(o, c, out_dir);
      if (c.pid < 0) {
        c.problem = "cannot start korax";
        continue;
      }
      by_pid[c.pid] = next - 1;
      ++running;
    }
    int wait_status = 0;
    const pid_t done = waitpid(-1, &wait_status, WNOHANG);
    if (done > 0 && by_pid.count(done)) {
      finish(cases[by_pid[done]], wait_status, out_dir);
      by_pid.erase(done);
      --running;
      continue;
    }
    const auto now = Clock::now();
    if (stopping != 0 && std::chrono::duration<double>(now - stop_asked).count() > kStopGrace)
      for (const auto& [pid, index] : by_pid) kill(pid, SIGKILL);
    stop_late_runs(cases, by_pid, o.timeout, now);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return stopping;
}

}  // namespace korax::catalogue
