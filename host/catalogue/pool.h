#pragma once
// The runs of the catalogue: each case a korax process of its own, several at a time.

#include <filesystem>
#include <vector>

#include "host/catalogue/case.h"
#include "host/catalogue/options.h"

namespace korax::catalogue {

// From here a stop signal (SIGINT, SIGTERM, SIGHUP) is caught: the runner stops its runs and
// takes its unfinished files away itself.
void catch_stop_signals();

// Runs every case, o.jobs at a time, each writing its files into out_dir, until all have
// finished or a signal asked the runner to stop: then every run is asked to stop and waited
// for. Returns that signal, or 0.
int run_cases(const Options& o, std::vector<Case>& cases, const std::filesystem::path& out_dir);

}  // namespace korax::catalogue
