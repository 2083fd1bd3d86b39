/*
 * Turns the command line into one Options value, and the usage text into a string for main to
 * print. The parser's handlers convert each value and write it straight into that Options; once
 * the whole line is read, a check of the combination with --merge follows, and last the
 * environment may supply a shard. A bad value or combination is thrown as a UsageError, which main
 * turns into a message and exit status 2. Defaults that depend on the run, the korax program and
 * the catalogue's folder, are left empty here and filled in by main.
 */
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

// KORAX_CATALOGUE_DIR is joined to its neighbours as the compiler joins adjacent literals, so the
// build must define it as a quoted string, not a bare path.
std::string usage() {
  return "usage: korax-catalogue [-j N] [--korax PATH] [--disk DIR] [--keep DIR]\n"
         "                       [--timeout SECONDS] [--html FILE.html] [--shard K/N]\n"
         "                       [FOLDER|FILE ...]\n"
         "       korax-catalogue --merge [--html FILE.html] DIR ...\n"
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
         "  --shard K/N          run the K-th of N shares of the list (K from 1), the same on\n"
         "                       every machine; default: the shard GTEST_SHARD_INDEX (from 0)\n"
         "                       and GTEST_TOTAL_SHARDS name, when they are set\n"
         "  --merge DIR ...      run nothing: join the --keep folders of a list's shards into\n"
         "                       the one table (and page) of the whole list; refused when a\n"
         "                       shard is missing or a scenario is in two\n"
         "\n"
         "Exit status: 0 every scenario as expected, 1 a mismatch (or the page could not be\n"
         "written), 2 bad command line (an output over an input, a page that cannot be made).\n";
}

namespace {

// -j N: a whole number from 1 to 64.
int parse_jobs(const std::string& value) {
  const std::optional<std::int64_t> n = host::parse_decimal(value, 1);
  // The search for a point refuses even "2.0": only a whole number written as one passes.
  if (!n || value.find('.') != std::string::npos || *n < 1 || *n > 64)
    throw UsageError("-j needs a number from 1 to 64, not '" + machine::excerpt(value) + "'");
  return static_cast<int>(*n);
}

// --timeout SECONDS: above 0, at most a day.
double parse_timeout(const std::string& value) {
  // The value is read as whole nanoseconds, so fractions of a second are accepted: "2.5" gives
  // 2500000000, returned as 2.5. The upper limit below is 86400 seconds in the same unit.
  const std::optional<std::int64_t> ns = host::parse_decimal(value, 1'000'000'000);
  if (!ns || *ns <= 0 || *ns > 86'400'000'000'000)
    throw UsageError("--timeout needs seconds above 0, not '" + machine::excerpt(value) + "'");
  return static_cast<double>(*ns) / 1e9;
}

// A count from 1 to 10000 in plain decimal, as a shard's number and the number of shards are.
std::optional<int> parse_count(const std::string& text) {
  // Failure is an empty result, not an exception, so that each caller can quote its whole option
  // or both variables in its message.
  const std::optional<std::int64_t> n = host::parse_decimal(text, 1);
  if (!n || text.find('.') != std::string::npos || *n < 1 || *n > 10000) return std::nullopt;
  return static_cast<int>(*n);
}

// --shard K/N: the K-th of N shares, K from 1 to N.
void parse_shard(const std::string& value, Options& o) {
  const auto slash = value.find('/');
  // Without a slash this takes the whole text as K; the missing N then makes the check below
  // refuse it. "5/4" is refused too, as K is above N.
  const auto k = parse_count(value.substr(0, slash));
  const auto n = slash == std::string::npos ? std::nullopt : parse_count(value.substr(slash + 1));
  if (!k || !n || *k > *n)
    throw UsageError("--shard needs K/N, the K-th of N shares (as 1/4 to 4/4), not '" +
                     machine::excerpt(value) + "'");
  o.shard = *k;
  o.shards = *n;
  o.sharded = true;
}

// The test runners' variables, GTEST_SHARD_INDEX from 0 and GTEST_TOTAL_SHARDS, both or neither.
void shard_from_environment(Options& o) {
  const char* index = std::getenv("GTEST_SHARD_INDEX");
  const char* total = std::getenv("GTEST_TOTAL_SHARDS");
  if (!index && !total) return;
  if (!index || !total)
    throw UsageError(std::string(index ? "GTEST_SHARD_INDEX is set without GTEST_TOTAL_SHARDS"
                                       : "GTEST_TOTAL_SHARDS is set without GTEST_SHARD_INDEX"));
  const std::string i = index;
  const auto n = parse_count(total);
  // Not parse_count, which would refuse the valid index 0.
  const std::optional<std::int64_t> k = host::parse_decimal(i, 1);
  if (!n || !k || i.find('.') != std::string::npos || *k >= *n)
    throw UsageError("GTEST_SHARD_INDEX=" + machine::excerpt(i) + " and GTEST_TOTAL_SHARDS=" +
                     machine::excerpt(total) + " name no shard (an index from 0 below the total)");
  // From the variables' count from 0 to the option's count from 1: index 0 of 4 is shard 1/4,
  // index 3 is 4/4. The index is below a total of at most 10000, so the cast loses nothing.
  o.shard = static_cast<int>(*k) + 1;
  o.shards = *n;
  o.sharded = true;
}

// --merge runs nothing: the options of a run do not go with it.
void check_merge(const Options& o) {
  if (!o.merge) return;
  // The first run option found is the one named. -j and --timeout need flags of their own because
  // their fields hold a number either way; an empty korax means not given, since main sets its
  // default only after parsing. --html is absent because a merge can write the page too.
  const char* run_option = o.jobs_given ? "-j" : !o.korax.empty() ? "--korax" : o.disk ? "--disk"
                           : o.keep ? "--keep" : o.timeout_given ? "--timeout" : o.sharded ? "--shard"
                                                                                            : nullptr;
  if (run_option)
    throw UsageError(std::string(run_option) + " goes with a run; --merge joins the runs of kept folders");
  if (o.inputs.empty()) throw UsageError("--merge needs the shards' --keep folders");
}

}  // namespace

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> inputs;
  // The handlers hold references to the locals above, so these must live until p.parse returns.
  host::cli::Parser p;
  // "-j N" and "-jN" as make has them.
  p.option("-j", [&](const std::string& v) {
    o.jobs = parse_jobs(v);
    o.jobs_given = true;
  }, "-j needs a number");
  p.value("--korax", o.korax).value("--disk", o.disk).value("--keep", o.keep).value("--html", o.html);
  p.option("--timeout", [&](const std::string& v) {
    o.timeout = parse_timeout(v);
    o.timeout_given = true;
  });
  p.option("--shard", [&](const std::string& v) { parse_shard(v, o); });
  p.flag("--merge", o.merge);
  p.arguments(inputs);
  o.help = p.parse(std::vector<std::string>(argv + 1, argv + argc));
  o.inputs.assign(inputs.begin(), inputs.end());
  // Before the environment is read, so that o.sharded can only mean a --shard on the command line:
  // a merge started where the shard variables are set is not refused.
  check_merge(o);
  // An explicit --shard wins over the variables, and with --help or --merge they are not even
  // read, so a malformed pair cannot stop those.
  if (!o.sharded && !o.merge && !o.help) shard_from_environment(o);
  return o;
}

}  // namespace korax::catalogue
