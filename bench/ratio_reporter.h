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

// Notes each benchmark function's time per iteration in nanoseconds: the median of its
// repetitions when there are some, CPU time or wall time.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(bool wall_time = false)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), wall_time_(wall_time) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.function_name;
      if (median) medians_.insert(name);
      if (!median && medians_.count(name)) continue;
      const double t = wall_time_ ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      ns_per_iteration_[name] = t * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

 protected:
  std::map<std::string, double> ns_per_iteration_;

 private:
  bool wall_time_;
  std::set<std::string> medians_;
};

class RatioReporter : public MedianReporter {
 public:
  RatioReporter(Side machine, Side array, double goal)
      : machine_(std::move(machine)), array_(std::move(array)), goal_(goal) {}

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

// The main of a benchmark program: runs what the command line selects and reports through
// `reporter`. Unless the command line says how many, each benchmark runs 5 times, the runs of
// the benchmarks interleaved, and the reporters take the medians: a burst of load then spoils
// one run of each benchmark instead of every run of one.
inline int run_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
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
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// A program that compares the machine's side with its baseline and prints their ratio.
inline int run_with_ratio(int argc, char** argv, Side machine, Side array, double goal = 5) {
  RatioReporter reporter(std::move(machine), std::move(array), goal);
  return run_benchmarks(argc, argv, reporter);
}

}  // namespace korax::bench
