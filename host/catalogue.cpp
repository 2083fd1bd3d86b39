// korax-catalogue: runs the fault catalogue (scenarios/catalogue/) with the automatic operator,
// several scenarios at a time, each as a whole korax process with a run report, and prints a
// table: each scenario, the error codes it must show and those it showed, the end-of-run screen,
// the verdict, and the virtual and wall seconds of its run. Exit status 0 when every scenario
// showed what it must, 1 on any mismatch, 2 on a bad command line.
//
//   korax-catalogue [-j N] [--korax PATH] [--disk DIR] [--keep DIR] [--timeout SECONDS]
//                   [--html FILE.html] [FOLDER|FILE ...]
//
// With --html the table is also a page, mismatches first, each row opening the run's own report
// page, kept in a folder beside it named after it (catalogue.html: catalogue-runs/).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/cli.h"
#include "host/html_text.h"
#include "host/output_file.h"
#include "machine/excerpt.h"
#include "machine/host_file.h"

#ifndef KORAX_CATALOGUE_DIR
#error "the build names the catalogue's folder in KORAX_CATALOGUE_DIR"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::size_t kLargestFile = 1 << 20;  // a scenario or a report is a few KiB

struct Options {
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  fs::path korax;
  std::optional<fs::path> disk;
  std::optional<fs::path> keep;
  std::optional<fs::path> html;  // the table as a page, the runs' pages beside it
  double timeout = 300;  // wall seconds a scenario's run may take before it is stopped
  std::vector<fs::path> inputs;
  bool help = false;
};

struct Case {
  fs::path scenario;
  std::string name;  // the run's files' name: the scenario's, made unique among the runs
  std::vector<std::string> expected;
  std::optional<std::string> expected_end;  // the end-of-run screen's line, when named
  // What the run gave.
  pid_t pid = -1;
  Clock::time_point started;
  double wall = 0;
  int status = -1;  // korax's exit status; -1 killed by a signal or stopped at the time-out
  bool timed_out = false;
  Clock::time_point stop_sent;  // when it was asked to stop (at the time-out)
  std::unique_ptr<korax::host::OutputFile> out;  // its standard output and error
  std::vector<std::string> shown;
  std::string end = "-";
  double virtual_seconds = 0;
  std::string problem;  // why the verdict is a mismatch
};

// A regular file of at most kLargestFile bytes: a named pipe, a device or a folder is refused
// before it is opened, so that nothing can hold the runner for ever.
std::optional<std::string> read_file(const fs::path& p, std::string& why) {
  return korax::machine::read_text_file(p, kLargestFile, why);
}

// The signal that asks the runner to stop (SIGINT, SIGTERM, SIGHUP), or 0.
volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void ask_to_stop(int sig) { g_stop_signal = sig; }

// How long a run asked to stop (SIGTERM) may take to go before it is killed.
constexpr double kStopGrace = 5.0;

std::string usage() {
  return "usage: korax-catalogue [-j N] [--korax PATH] [--disk DIR] [--keep DIR]\n"
         "                       [--timeout SECONDS] [--html FILE.html] [FOLDER|FILE ...]\n"
         "\n"
         "Runs each scenario of the fault catalogue (default: " KORAX_CATALOGUE_DIR ")\n"
         "with korax's automatic operator and compares the error codes and the end-of-run\n"
         "screen its report shows with the scenario's \"expected\" field. A FOLDER gives its\n"
         "*.json files and those of the folders inside it (the catalogue's strengths/).\n"
         "\n"
         "  -j N                 scenarios run at the same time (default: the processors)\n"
         "  --korax PATH         the korax to run (default: the one beside this program)\n"
         "  --disk DIR           the diagnostics diskette, passed on to korax\n"
         "  --keep DIR           keep each run's report and transcript in DIR\n"
         "  --timeout SECONDS    stop a run that takes longer than this (default 300)\n"
         "  --html FILE.html     also write the table as a page, mismatches first, each row\n"
         "                       opening its run's report page (kept in FILE-runs/ beside it)\n"
         "\n"
         "Exit status: 0 every scenario as expected, 1 a mismatch (or the page could not be\n"
         "written), 2 bad command line (an output over an input, a page that cannot be made).\n";
}

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  // "-j N" and "-jN" as make has them; everything else through the shared grammar.
  std::vector<std::string> rest;
  bool jobs_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "-j") {
      if (i + 1 == args.size()) throw korax::host::cli::UsageError("-j needs a number");
      value = args[++i];
    } else if (args[i].starts_with("-j")) {
      value = args[i].substr(2);
    } else {
      if (!args[i].starts_with("-")) o.inputs.emplace_back(args[i]);
      else rest.push_back(args[i]);
      if (!args[i].starts_with("-") || args[i].find('=') != std::string::npos ||
          args[i] == "--help" || args[i] == "-h")
        continue;
      if (i + 1 < args.size()) rest.push_back(args[++i]);
      continue;
    }
    // Given twice it is refused, as every other option is, rather than let the last one win.
    if (jobs_given) throw korax::host::cli::UsageError("-j is given twice");
    jobs_given = true;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || n < 1 || n > 64)
      throw korax::host::cli::UsageError("-j needs a number from 1 to 64, not '" +
                                         korax::machine::excerpt(value) + "'");
    o.jobs = static_cast<int>(n);
  }
  o.help = korax::host::cli::scan(
      rest, {"--korax", "--disk", "--keep", "--timeout", "--html"},
      [&](const std::string& name, const std::string& value) {
        if (name == "--korax") o.korax = value;
        else if (name == "--disk") o.disk = value;
        else if (name == "--keep") o.keep = value;
        else if (name == "--html") o.html = value;
        else {
          char* end = nullptr;
          const double t = std::strtod(value.c_str(), &end);
          if (*end != '\0' || !(t > 0 && t <= 86400))
            throw korax::host::cli::UsageError("--timeout needs seconds above 0, not '" +
                                               korax::machine::excerpt(value) + "'");
          o.timeout = t;
        }
      });
  return o;
}

// The catalogue's scenario files: each FILE given, and the .json files of each FOLDER and of the
// folders inside it (the fault strengths stand in a folder of their own): a folder's own files in
// name order, then each inner folder's. A folder that cannot be walked adds what was found.
std::vector<fs::path> scenario_files(const std::vector<fs::path>& inputs) {
  std::vector<fs::path> files;
  for (const fs::path& in : inputs) {
    std::error_code ec;
    if (fs::is_directory(in, ec)) {
      std::vector<fs::path> here;
      for (fs::recursive_directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") here.push_back(it->path());
      std::sort(here.begin(), here.end(), [](const fs::path& a, const fs::path& b) {
        return a.parent_path() != b.parent_path() ? a.parent_path() < b.parent_path() : a < b;
      });
      files.insert(files.end(), here.begin(), here.end());
    } else {
      files.push_back(in);
    }
  }
  return files;
}

// The scenario's expectations; false with the reason when the file does not name them.
bool load_case(Case& c, std::string& why) {
  const auto text = read_file(c.scenario, why);
  if (!text) {
    why = korax::machine::excerpt(c.scenario.string(), 200) + " " + why;
    return false;
  }
  const json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("expected") ||
      !doc["expected"].is_object()) {
    why = korax::machine::path_text(c.scenario) + " names no \"expected\" object";
    return false;
  }
  const json& e = doc["expected"];
  if (e.contains("codes") && e["codes"].is_array())
    for (const json& code : e["codes"])
      if (code.is_string()) c.expected.push_back(code.get<std::string>());
  if (e.contains("end_screen") && e["end_screen"].is_string())
    c.expected_end = e["end_screen"].get<std::string>();
  return true;
}

pid_t start(const Options& o, Case& c, const fs::path& out_dir) {
  std::vector<std::string> args = {o.korax.string(), "--scenario", c.scenario.string(),
                                   "--operator", "auto",
                                   "--report", (out_dir / (c.name + ".report.json")).string(),
                                   "--transcript", (out_dir / (c.name + ".transcript.txt")).string()};
  if (o.disk) args.insert(args.end(), {"--disk", o.disk->string()});
  if (o.html) args.insert(args.end(), {"--report", (out_dir / (c.name + ".report.html")).string()});
  c.out = std::make_unique<korax::host::OutputFile>();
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
  korax::host::restore_broken_pipes();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  std::fprintf(stderr, "korax-catalogue: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// The last line a run wrote on its standard output and error, as a message shows it (at most
// 200 characters); empty when it wrote none.
std::string last_line(const fs::path& out) {
  std::string why;
  const auto text = read_file(out, why);
  if (!text) return {};
  std::string_view t = *text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  if (const auto nl = t.rfind('\n'); nl != std::string_view::npos) t.remove_prefix(nl + 1);
  // korax escapes what it quotes; a line of printable ASCII is shown as it is (but cut), any
  // other escaped.
  const bool printable = std::all_of(t.begin(), t.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
  if (printable) return std::string(t.substr(0, 200)) + (t.size() > 200 ? "..." : "");
  return korax::machine::excerpt(t, 200);
}

void finish(Case& c, int wait_status, const fs::path& out_dir) {
  c.wall = std::chrono::duration<double>(Clock::now() - c.started).count();
  c.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::string why;
  if (c.out && !c.out->commit(why)) c.out->discard();
  const auto text = read_file(out_dir / (c.name + ".report.json"), why);
  const json report = text ? json::parse(*text, nullptr, false) : json();
  if (c.timed_out) {
    c.problem = "stopped after the time-out";
  } else if (!report.is_object()) {
    // What korax said, when it said anything: its last line (a run refused says why in one).
    c.problem = "no report (exit status " + std::to_string(c.status) + ")";
    if (const std::string said = last_line(out_dir / (c.name + ".out.txt")); !said.empty())
      c.problem += ": " + said;
  } else {
    for (const json& box : report.value("error_boxes", json::array()))
      c.shown.push_back(box.value("code", "?"));
    const json end = report.value("end_screen", json());
    c.end = end.is_string() ? end.get<std::string>() : "-";
    c.virtual_seconds = report.value("virtual_seconds", 0.0);
    if (c.status != 0) c.problem = "exit status " + std::to_string(c.status);
    else if (c.shown != c.expected) c.problem = "other codes";
    else if (c.expected_end && c.end != *c.expected_end) c.problem = "other end screen";
  }
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
  return out.empty() ? "-" : out;
}

// The folder of the runs' pages beside the catalogue's page: "catalogue.html" has
// "catalogue-runs".
fs::path runs_folder(const fs::path& page) {
  return page.parent_path() / (page.stem().string() + "-runs");
}

// A file name as a link's address: every byte but letters, digits and "-._~" percent-encoded.
std::string link_to(const std::string& name) {
  std::string out;
  for (const char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if (std::isalnum(b) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out.push_back(ch);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", b);
      out += code;
    }
  }
  return out;
}

// The end screen in the table: its verdict word.
std::string end_word(const std::string& end) {
  if (end.find("SUCCESSFULLY") != std::string::npos) return "successfully completed";
  if (end.find("COMPLETED") != std::string::npos) return "completed";
  return end;
}

// The catalogue's page: its table, mismatches first and marked, each row opening the run's own
// page (copied from the run's folder into the runs' folder). False when it cannot be written.
bool write_page(korax::host::OutputFile& target, const fs::path& page, const std::vector<Case>& cases,
                const fs::path& out_dir, double all_wall, std::string& why) {
  const fs::path runs = runs_folder(page);
  std::error_code ec;
  fs::create_directories(runs, ec);
  if (ec) {
    why = "cannot make " + korax::machine::path_text(runs) + ": " + ec.message();
    return false;
  }
  std::vector<const Case*> order;
  for (const Case& c : cases) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [](const Case* a, const Case* b) {
    return !a->problem.empty() && b->problem.empty();
  });
  int mismatches = 0;
  for (const Case& c : cases) mismatches += !c.problem.empty();
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>KORAX fault catalogue: " << mismatches << " mismatches</title>\n<style>"
      << korax::host::page_style() << "</style></head>\n<body>\n<header class=\"run "
      << (mismatches == 0 ? "passed" : "failed") << "\"><main><h1>KORAX fault catalogue</h1>\n"
      << "<p class=\"verdict\">" << cases.size() - static_cast<std::size_t>(mismatches)
      << " as expected, " << mismatches << " mismatches</p>\n<p class=\"small\">" << cases.size()
      << " scenarios run with the automatic operator in " << std::fixed;
  out.precision(1);
  out << all_wall << " s of wall time. Each scenario opens its run's report.</p></main></header>\n"
      << "<main><div class=\"scroll\"><table class=\"catalogue\"><tr><th>Scenario</th>"
      << "<th>Expected codes</th><th>Codes shown</th><th>End screen</th><th>Verdict</th>"
      << "<th>Virtual s</th><th>Wall s</th></tr>\n";
  for (const Case* c : order) {
    const bool ok = c->problem.empty();
    const std::string file = c->name + ".html";
    const bool copied =
        fs::copy_file(out_dir / (c->name + ".report.html"), runs / file,
                      fs::copy_options::overwrite_existing, ec) && !ec;
    out << "<tr class=\"" << (ok ? "ok" : "mismatch") << "\"><td>";
    if (copied)
      out << "<a href=\"" << korax::host::html_text(link_to(runs.filename().string()) + "/" + link_to(file))
          << "\">" << korax::host::html_text(c->name) << "</a>";
    else
      out << korax::host::html_text(c->name) << " <span class=\"small\">(no page)</span>";
    out << "</td><td>" << korax::host::html_text(joined(c->expected)) << "</td><td>"
        << korax::host::html_text(joined(c->shown)) << "</td><td>"
        << korax::host::html_text(end_word(c->end)) << "</td><td>"
        << (ok ? "<span class=\"mark ok\">ok</span>"
               : "<span class=\"mark bad\">MISMATCH</span> " + korax::host::html_text(c->problem))
        << "</td><td>";
    out.precision(1);
    out << c->virtual_seconds << "</td><td>";
    out.precision(2);
    out << c->wall << "</td></tr>\n";
  }
  out << "</table></div></main>\n</body></html>\n";
  // Written beside its place (begun before the runs) and put there whole, as every output of
  // the runner.
  if (!target.write_whole(out.str(), why)) {
    why = korax::host::cannot_write(page, why);
    return false;
  }
  return true;
}

// The scenarios of the command line, each with a name of its own: two scenarios of one name
// (from two folders, or one given twice) get files of their own, the second "name-2", and so
// on. False, with the reason on standard error, for a scenario that cannot be run.
bool load_cases(const Options& o, std::vector<Case>& cases) {
  std::set<std::string> names;
  for (const fs::path& f : scenario_files(o.inputs)) {
    Case c;
    c.scenario = f;
    c.name = f.stem().string();
    for (int n = 2; names.count(c.name) != 0; ++n) c.name = f.stem().string() + "-" + std::to_string(n);
    names.insert(c.name);
    std::string why;
    if (!load_case(c, why)) {
      std::cerr << "korax-catalogue: " << why << '\n';
      return false;
    }
    cases.push_back(std::move(c));
  }
  if (cases.empty()) {
    std::cerr << "korax-catalogue: no scenarios\n";
    return false;
  }
  return true;
}

// Checks, before anything runs, that the runs can be started and that no output (the kept
// files, the page and its runs' pages) writes over an input (a scenario, the korax program, a
// file of the diskette) or another output. False, with the reason on standard error.
bool check_outputs(const Options& o, const std::vector<Case>& cases) {
  namespace host = korax::host;
  if (const std::string why = korax::machine::not_a_regular_file(o.korax); !why.empty()) {
    std::cerr << "korax-catalogue: --korax " << korax::machine::path_text(o.korax) << " " << why << '\n';
    return false;
  }
  if (::access(o.korax.c_str(), X_OK) != 0) {
    std::cerr << "korax-catalogue: --korax " << korax::machine::path_text(o.korax)
              << " cannot be run: " << std::strerror(errno) << '\n';
    return false;
  }
  std::vector<host::NamedPath> inputs = {{"--korax", o.korax}}, outputs;
  if (o.disk) inputs.push_back(host::folder_input("--disk", *o.disk));
  for (const Case& c : cases) inputs.push_back({"scenario", c.scenario});
  if (o.html) outputs.push_back({"--html", *o.html});
  for (const Case& c : cases) {
    if (o.keep)
      for (const char* ext : {".report.json", ".transcript.txt", ".out.txt"})
        outputs.push_back({"--keep", *o.keep / (c.name + ext)});
    if (o.html) outputs.push_back({"--html's", runs_folder(*o.html) / (c.name + ".html")});
  }
  if (const std::string conflict = host::output_conflict(inputs, outputs); !conflict.empty()) {
    std::cerr << "korax-catalogue: " << conflict << '\n';
    return false;
  }
  std::error_code ec;
  if (o.html && fs::exists(runs_folder(*o.html), ec) && !fs::is_directory(runs_folder(*o.html), ec)) {
    std::cerr << "korax-catalogue: --html " << korax::machine::path_text(*o.html) << ": its runs' folder "
              << korax::machine::path_text(runs_folder(*o.html)) << " is not a folder\n";
    return false;
  }
  return true;
}

// The --keep folder, made if missing. False, with the reason on standard error, when it cannot
// be used.
bool make_keep_folder(const fs::path& keep) {
  std::error_code ec;
  fs::create_directories(keep, ec);
  if (!fs::is_directory(keep, ec)) {
    std::cerr << "korax-catalogue: --keep " << korax::machine::path_text(keep)
              << ": cannot make the folder\n";
    return false;
  }
  return true;
}

// A signal asks the runner to stop: it stops its runs and takes its folder away first. A signal
// ignored when the runner started stays ignored.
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

// Runs every case, o.jobs at a time, until all have finished or a signal asked the runner to
// stop: then every run is asked to stop and waited for. Returns that signal, or 0.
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

// The table of the runs on standard output; returns how many failed.
int print_table(const Options& o, const std::vector<Case>& cases, double all_wall) {
  int passed = 0, failed = 0;
  std::printf("%-32s %-12s %-12s %-24s %-9s %9s %7s\n", "scenario", "expected", "shown",
              "end screen", "verdict", "virtual s", "wall s");
  for (const Case& c : cases) {
    const bool ok = c.problem.empty();
    (ok ? passed : failed) += 1;
    // What a scenario's file name and its report hold is shown escaped, a row to a line.
    const auto cell = [](const std::string& text) { return korax::machine::excerpt(text, 200); };
    std::printf("%-32s %-12s %-12s %-24s %-9s %9.1f %7.2f%s\n", cell(c.name).c_str(),
                cell(joined(c.expected)).c_str(), cell(joined(c.shown)).c_str(),
                cell(end_word(c.end)).c_str(),
                ok ? "ok" : "MISMATCH", c.virtual_seconds, c.wall,
                ok ? "" : ("  (" + c.problem + ")").c_str());
  }
  std::printf("%zu scenarios, %d at a time, %.2f s of wall time\n", cases.size(), o.jobs, all_wall);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  korax::host::ignore_broken_pipes();
  Options o;
  try {
    o = parse(argc, argv);
  } catch (const korax::host::cli::UsageError& e) {
    std::cerr << "korax-catalogue: " << e.what() << " (korax-catalogue --help tells more)\n";
    return 2;
  }
  if (o.help) {
    std::cout << usage();
    return 0;
  }
  if (o.korax.empty()) {
    std::error_code ec;
    o.korax = fs::read_symlink("/proc/self/exe", ec).parent_path() / "korax";
  }
  if (o.inputs.empty()) o.inputs.emplace_back(KORAX_CATALOGUE_DIR);

  std::vector<Case> cases;
  if (!load_cases(o, cases)) return 2;

  // The runs' files go to --keep, or to a folder of this run's own that goes at the end.
  fs::path out_dir;
  if (!check_outputs(o, cases)) return 2;
  // From here a stop signal is caught: the runner takes its unfinished files away itself.
  catch_stop_signals();
  // The page is begun before the runs, as korax begins its outputs: one that cannot be written
  // is found now, not after the whole catalogue has run.
  korax::host::OutputFile page;
  if (std::string why; o.html && !page.begin(*o.html, why)) {
    std::cerr << "korax-catalogue: " << korax::host::cannot_write(*o.html, why) << '\n';
    return 2;
  }
  if (o.keep) {
    if (!make_keep_folder(*o.keep)) return 2;
    out_dir = *o.keep;
  }
  if (!o.keep) {
    std::string pattern = (fs::temp_directory_path() / "korax-catalogue.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::cerr << "korax-catalogue: cannot make a folder for the reports\n";
      return 2;
    }
    out_dir = pattern;
  }

  const auto all_started = Clock::now();
  if (const int stopping = run_cases(o, cases, out_dir); stopping != 0) {
    for (Case& c : cases)
      if (c.out) c.out->discard();
    page.discard();
    if (!o.keep) {
      std::error_code ec;
      fs::remove_all(out_dir, ec);
    }
    std::cerr << "korax-catalogue: stopped by signal " << stopping << " (" << strsignal(stopping)
              << ")\n";
    // Ended as the signal would have ended it, for whoever waits for it.
    signal(stopping, SIG_DFL);
    raise(stopping);
    return 128 + stopping;
  }
  const double all_wall = std::chrono::duration<double>(Clock::now() - all_started).count();

  const int failed = print_table(o, cases, all_wall);
  bool table_written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!table_written)
    std::cerr << "korax-catalogue: cannot write the table to standard output: " << std::strerror(errno) << '\n';
  bool page_written = true;
  if (o.html) {
    std::string why;
    page_written = write_page(page, *o.html, cases, out_dir, all_wall, why);
    if (!page_written) std::fprintf(stderr, "korax-catalogue: %s\n", why.c_str());
  }
  if (!o.keep) {
    std::error_code ec;
    fs::remove_all(out_dir, ec);
  }
  return failed == 0 && page_written && table_written ? 0 : 1;
}
