// korax-catalogue: runs the fault catalogue (scenarios/catalogue/) with the automatic operator,
// several scenarios at a time, each as a whole korax process with a run report, and prints a
// table: each scenario, the error codes it must show and those it showed, the end-of-run screen,
// the verdict, and the virtual and wall seconds of its run. Exit status 0 when every scenario
// showed what it must, 1 on any mismatch, 2 on a bad command line.
//
// With --html the table is also a page, mismatches first, each row opening the run's own report
// page, kept in a folder beside it named after it (catalogue.html: catalogue-runs/).
//
// With --shard K/N it runs its share of the list, and --merge joins the shares' --keep folders
// into the table and page of the whole list.
//
// The parts: options.* (the command line), case.* (the scenarios and what their reports
// showed), pool.* (the korax processes, several at a time), table.* (the table and the page),
// shards.* (the shares of a list, their summaries and joining them).

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/catalogue/case.h"
#include "host/catalogue/options.h"
#include "host/catalogue/pool.h"
#include "host/catalogue/shards.h"
#include "host/catalogue/table.h"
#include "host/cli.h"
#include "host/html_text.h"
#include "host/output_file.h"
#include "machine/excerpt.h"
#include "machine/host_file.h"

namespace {

namespace fs = std::filesystem;
using namespace korax::catalogue;

// The page's runs' folder, when it is there, is a folder. False, with the reason on standard
// error.
bool check_runs_folder(const Options& o) {
  std::error_code ec;
  if (o.html && fs::exists(runs_folder(*o.html), ec) && !fs::is_directory(runs_folder(*o.html), ec)) {
    std::cerr << "korax-catalogue: --html " << korax::machine::path_text(*o.html) << ": its runs' folder "
              << korax::machine::path_text(runs_folder(*o.html)) << " is not a folder\n";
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
  if (o.keep) outputs.push_back({"--keep", *o.keep / kShardSummary});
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
  return check_runs_folder(o);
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

// An output begun before the runs, as korax begins its outputs: one that cannot be written is
// found now, not after the whole catalogue has run. False, with the reason on standard error.
bool begin_output(korax::host::OutputFile& file, const fs::path& path) {
  if (std::string why; !file.begin(path, why)) {
    std::cerr << "korax-catalogue: " << korax::host::cannot_write(path, why) << '\n';
    return false;
  }
  return true;
}

// The table on standard output and, with --html, the page; the exit status of the whole.
int report(const Options& o, const std::vector<Case>& cases, const std::string& summary,
           korax::host::OutputFile& page, double all_wall) {
  const int failed = print_table(cases, summary);
  bool table_written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!table_written)
    std::cerr << "korax-catalogue: cannot write the table to standard output: " << std::strerror(errno) << '\n';
  bool page_written = true;
  if (o.html) {
    std::string why;
    page_written = write_page(page, *o.html, cases, all_wall, why);
    if (!page_written) std::fprintf(stderr, "korax-catalogue: %s\n", why.c_str());
  }
  return failed == 0 && page_written && table_written ? 0 : 1;
}

std::string printed(const char* format, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// --merge: the shards' kept runs joined into the whole list's table and page.
int merge(const Options& o) {
  std::vector<Case> runs;
  Shard joined;
  if (std::string why; !join_shards(o.inputs, runs, joined, why)) {
    std::cerr << "korax-catalogue: " << why << '\n';
    return 2;
  }
  std::vector<korax::host::NamedPath> inputs, outputs;
  for (const fs::path& folder : o.inputs) inputs.push_back({"--merge", folder / kShardSummary});
  for (const Case& c : runs) inputs.push_back({"--merge", c.files / (c.name + ".report.html")});
  if (o.html) outputs.push_back({"--html", *o.html});
  for (const Case& c : runs)
    if (o.html) outputs.push_back({"--html's", runs_folder(*o.html) / (c.name + ".html")});
  if (const std::string conflict = korax::host::output_conflict(inputs, outputs); !conflict.empty()) {
    std::cerr << "korax-catalogue: " << conflict << '\n';
    return 2;
  }
  if (!check_runs_folder(o)) return 2;
  korax::host::remove_outputs_on_signal();
  korax::host::OutputFile page;
  if (o.html && !begin_output(page, *o.html)) return 2;
  const std::string summary =
      printed("%zu scenarios from %d shards, %d at a time, %.2f s of wall time (the longest shard)",
              runs.size(), joined.shards, joined.jobs, joined.wall);
  return report(o, runs, summary, page, joined.wall);
}

// The runs' files go to --keep, or to a folder of this run's own (removed at the end); empty,
// with the reason on standard error, when neither can be made.
fs::path runs_files_folder(const Options& o) {
  if (o.keep) return make_keep_folder(*o.keep) ? *o.keep : fs::path();
  std::string pattern = (fs::temp_directory_path() / "korax-catalogue.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "korax-catalogue: cannot make a folder for the reports\n";
    return {};
  }
  return pattern;
}

// Every run asked to stop by a signal: the unfinished files are taken away, and the runner ends
// as the signal would have ended it, for whoever waits for it.
[[noreturn]] void stopped(int signal_number, const Options& o, std::vector<Case>& cases,
                          const fs::path& out_dir) {
  for (Case& c : cases)
    if (c.out) c.out->discard();
  if (!o.keep) {
    std::error_code ec;
    fs::remove_all(out_dir, ec);
  }
  std::cerr << "korax-catalogue: stopped by signal " << signal_number << " ("
            << strsignal(signal_number) << ")\n";
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

// The scenarios of the command line run (this machine's share of them, when sharded).
int run(const Options& o) {
  std::vector<Case> all;
  if (!load_cases(scenario_files(o.inputs), all)) return 2;
  Shard shard{o.shard, o.shards, all.size(), list_mark(all), o.jobs, 0, {}};
  std::vector<Case> cases = o.sharded ? share(std::move(all), o.shard, o.shards) : std::move(all);
  if (!check_outputs(o, cases)) return 2;
  // From here a stop signal is caught: the runner takes its unfinished files away itself.
  catch_stop_signals();
  korax::host::OutputFile page, summary_file;
  if (o.html && !begin_output(page, *o.html)) return 2;
  const fs::path out_dir = runs_files_folder(o);
  if (out_dir.empty()) return 2;
  if (o.keep && !begin_output(summary_file, *o.keep / kShardSummary)) return 2;
  for (Case& c : cases) c.files = out_dir;

  const auto all_started = Clock::now();
  if (const int stopping = run_cases(o, cases, out_dir); stopping != 0) {
    page.discard();
    summary_file.discard();
    stopped(stopping, o, cases, out_dir);
  }
  const double all_wall = std::chrono::duration<double>(Clock::now() - all_started).count();
  const std::string summary =
      o.sharded ? printed("%zu scenarios of %zu (shard %d/%d), %d at a time, %.2f s of wall time",
                          cases.size(), shard.scenarios, o.shard, o.shards, o.jobs, all_wall)
                : printed("%zu scenarios, %d at a time, %.2f s of wall time", cases.size(), o.jobs, all_wall);
  int status = report(o, cases, summary, page, all_wall);
  if (o.keep) {
    shard.wall = all_wall;
    shard.runs = std::move(cases);
    if (std::string why; !summary_file.write_whole(summary_json(shard), why)) {
      std::cerr << "korax-catalogue: " << korax::host::cannot_write(*o.keep / kShardSummary, why) << '\n';
      status = 1;
    }
  } else {
    std::error_code ec;
    fs::remove_all(out_dir, ec);
  }
  return status;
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
  if (o.merge) return merge(o);
  if (o.korax.empty()) {
    std::error_code ec;
    o.korax = fs::read_symlink("/proc/self/exe", ec).parent_path() / "korax";
  }
  if (o.inputs.empty()) o.inputs.emplace_back(KORAX_CATALOGUE_DIR);
  return run(o);
}
