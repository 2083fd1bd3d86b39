#include "host/catalogue/options.h"

#include <cstdint>

#include "host/cli.h"
#include "host/decimal.h"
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

namespace {

// -j N: a whole number from 1 to 64.
int parse_jobs(const std::string& value) {
  const std::optional<std::int64_t> n = host::parse_decimal(value, 1);
  if (!n || value.find('.') != std::string::npos || *n < 1 || *n > 64)
    throw UsageError("-j needs a number from 1 to 64, not '" + machine::excerpt(value) + "'");
  return static_cast<int>(*n);
}

// --timeout SECONDS: above 0, at most a day.
double parse_timeout(const std::string& value) {
  const std::optional<std::int64_t> ns = host::parse_decimal(value, 1'000'000'000);
  if (!ns || *ns <= 0 || *ns > 86'400'000'000'000)
    throw UsageError("--timeout needs seconds above 0, not '" + machine::excerpt(value) + "'");
  return static_cast<double>(*ns) / 1e9;
}

}  // namespace

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> inputs;
  host::cli::Parser p;
  // "-j N" and "-jN" as make has them.
  p.option("-j", [&](const std::string& v) { o.jobs = parse_jobs(v); }, "-j needs a number");
  p.value("--korax", o.korax).value("--disk", o.disk).value("--keep", o.keep).value("--html", o.html);
  p.option("--timeout", [&](const std::string& v) { o.timeout = parse_timeout(v); });
  p.arguments(inputs);
  o.help = p.parse(std::vector<std::string>(argv + 1, argv + argc));
  o.inputs.assign(inputs.begin(), inputs.end());
  return o;
}

}  // namespace korax::catalogue
