#pragma once
// The korax launcher: builds the machine from a scenario, runs a program on it with a front end
// (the terminal, or a key script for a headless run), and reports how the run ended.

#include <functional>
#include <iosfwd>

#include "host/launcher/key_script.h"
#include "host/launcher/options.h"
#include "host/operator/automatic_operator.h"
#include "machine/machine.h"
#include "machine/pc.h"

namespace korax::host {

// Exit statuses of korax.
inline constexpr int kExitOk = 0;
inline constexpr int kExitReportFailed = 1;  // the dump or a snapshot could not be written
inline constexpr int kExitUsage = 2;         // bad command line, scenario or key script; no terminal
inline constexpr int kExitTimeLimit = 3;     // the run passed --max-virtual
inline constexpr int kExitOperatorStopped = 4;  // the automatic operator met a question or a
                                                // screen it has no rule for
// A signal that ended a terminal run gives 128 + its number, as a shell reports it.

// What runs on the machine: the program's entry. It returns only if the program ends by itself;
// otherwise the machine stops it by throwing machine::Halt.
using Program = std::function<void(machine::Pc&)>;

// KORAX, the adapter diagnostics.
Program diagnostics_program();

// What the automatic operator has of `machine`: the monitor, the speakers, the video cables, and
// the sources as plugged in (their pictures and the line inputs' sound), never the scenario's
// card or its faults.
op::Senses operator_senses(machine::Machine& machine);

// One run of korax. Key scripts named "-" are read from `in`; the final screen goes to `out`,
// messages to `err`. The terminal, when used, is the process's own.
int run_korax(const Options& options, const Program& program, std::istream& in,
              std::ostream& out, std::ostream& err);

// The whole command: parse the arguments, run the diagnostics, return the exit status.
int korax_main(int argc, char** argv);

}  // namespace korax::host
