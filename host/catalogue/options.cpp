#include "host/catalogue/options.h"

#include <cstdlib>

#include "host/cli.h"
#include "machine/excerpt.h"

#ifndef KORAX_CATALOGUE_DIR
#error "the build names the catalogue's folder in KORAX_CATALOGUE_DIR"
#endif

namespace korax::catalogue {

using host::cli::UsageError;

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
      if (i + 1 == args.size()) throw UsageError("-j needs a number");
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
    if (jobs_given) throw UsageError("-j is given twice");
    jobs_given = true;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || n < 1 || n > 64)
      throw UsageError("-j needs a number from 1 to 64, not '" + machine::excerpt(value) + "'");
    o.jobs = static_cast<int>(n);
  }
  o.help = host::cli::scan(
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
            throw UsageError("--timeout needs seconds above 0, not '" + machine::excerpt(value) +
                             "'");
          o.timeout = t;
        }
      });
  return o;
}

}  // namespace korax::catalogue
