#pragma once
// What every benchmark program here reports: the time per access of the machine's side and of
// a plain baseline (a volatile array, a copy), each the median of the repetitions when there are
// some (CPU time), and their ratio against the program's goal (at most 5 unless it says).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korax::bench {

// One side of the comparison: the benchmark's function name, its label in the closing line and
// how many accesses one iteration makes.
struct Side {
  std::string benchmark;
  std::string label;
  double accesses_per_iteration;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(Side machine, Side array, double goal)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
        machine_(std::move(machine)),
        array_(std::move(array)),
        goal_(goal) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.function_name;
      if (median) medians_.insert(name);
      if (!median && medians_.count(name)) continue;
      ns_per_iteration_[name] =
          run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto machine = ns_per_iteration_.find(machine_.benchmark);
    const auto array = ns_per_iteration_.find(array_.benchmark);
    if (machine == ns_per_iteration_.end() || array == ns_per_iteration_.end()) return;
    const double m = machine->second / machine_.accesses_per_iteration;
    const double a = array->second / array_.accesses_per_iteration;
    std::printf("\n%s %.3f ns, %s %.3f ns per access: ratio %.2f (goal: at most %g)\n",
                machine_.label.c_str(), m, array_.label.c_str(), a, m / a, goal_);
  }

 private:
  Side machine_, array_;
  double goal_;
  std::map<std::string, double> ns_per_iteration_;
  std::set<std::string> medians_;
};

// Keeps the process on the processor it started on. Both sides of the ratio are then measured
// on the same one; otherwise a move in mid-run between processors of different load (a shared
// machine's usual state) makes the ratio compare the processors instead of the two sides.
inline void stay_on_this_processor() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);  // best effort: without it the figures are noisier
}

// The main of a benchmark program: runs what the command line selects, then prints the ratio.
// Unless the command line says how many, each benchmark runs 5 times, the runs of the two sides
// interleaved, and the ratio is that of the medians: a burst of load then spoils one run of each
// side instead of every run of one.
inline int run_with_ratio(int argc, char** argv, Side machine, Side array, double goal = 5) {
  stay_on_this_processor();
  std::vector<char*> args(argv, argv + argc);
  const bool repetitions_given = std::any_of(args.begin(), args.end(), [](const char* a) {
    return std::string_view(a).starts_with("--benchmark_repetitions");
  });
  std::string defaults[] = {"--benchmark_repetitions=5",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"};
  if (!repetitions_given)
    for (std::string& d : defaults) args.push_back(d.data());
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(machine), std::move(array), goal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace korax::bench
