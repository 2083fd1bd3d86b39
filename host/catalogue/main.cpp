// korax-catalogue: runs the fault catalogue (scenarios/catalogue/) with the automatic operator,
// several scenarios at a time, each as a whole korax process with a run report, and prints a
// table: each scenario, the error codes it must show and those it showed, the end-of-run screen,
// the verdict, and the virtual and wall seconds of its run. Exit status 0 when every scenario
// showed what it must, 1 on any mismatch, 2 on a bad command line.
//
// With --html the table is also a page, mismatches first, each row opening the run's own report
// page, kept in a folder beside it named after it (catalogue.html: catalogue-runs/).
//
// The parts: options.* (the command line), case.* (the scenarios and what their reports
// showed), pool.* (the korax processes, several at a time), table.* (the table and the page).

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
#include "host/catalogue/table.h"
#include "host/cli.h"
#include "host/output_file.h"
#include "machine/excerpt.h"
#include "machine/host_file.h"

namespace {

namespace fs = std::filesystem;
using namespace korax::catalogue;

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
  if (!load_cases(scenario_files(o.inputs), cases)) return 2;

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

  const int failed = print_table(o.jobs, cases, all_wall);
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
