#include "host/launcher/launcher.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>

#include "host/launcher/audio_out.h"
#include "host/launcher/cable_panel.h"
#include "host/launcher/key_record.h"
#include "host/launcher/key_script.h"
#include "host/launcher/person_frontend.h"
#include "host/launcher/report.h"
#include "host/launcher/run_outputs.h"
#include "host/launcher/run_report.h"
#include "host/launcher/run_report_html.h"
#include "host/launcher/script_frontend.h"
#include "host/launcher/snapshot.h"
#include "host/launcher/transcript.h"
#ifdef __EMSCRIPTEN__
#include "host/web/page_frontend.h"
#else
#include "host/launcher/terminal_frontend.h"
#include "host/launcher/window_frontend.h"
#endif
#include "host/operator/automatic_operator.h"
#include "machine/excerpt.h"
#include "machine/host_file.h"
#include "machine/machine.h"

#ifndef KORAX_DEFAULT_DISK
#error "the build names the diagnostics diskette in KORAX_DEFAULT_DISK"
#endif

namespace korax::host {
namespace {

using machine::Halt;

enum class Ending { Returned, KeysUsedUp, OperatorFinished, OperatorGaveUp, TimeLimit, OperatorQuit };

Ending run_program(const Program& program, machine::Pc& pc) {
  try {
    program(pc);
    return Ending::Returned;
  } catch (const Halt& halt) {
    switch (halt.reason) {
      case Halt::Reason::KeysUsedUp: return Ending::KeysUsedUp;
      case Halt::Reason::OperatorFinished: return Ending::OperatorFinished;
      case Halt::Reason::OperatorGaveUp: return Ending::OperatorGaveUp;
      case Halt::Reason::VirtualTimeLimit: return Ending::TimeLimit;
      case Halt::Reason::OperatorQuit: return Ending::OperatorQuit;
    }
    return Ending::OperatorQuit;
  }
}

// The transcript's line for a key the automatic operator gave.
std::string operator_note(const op::AutomaticOperator::Step& step) {
  std::string line = "operator: ";
  if (step.question != 0)
    line += "q" + std::to_string(step.question) + " " + step.key;
  else
    line += step.screen;
  if (!step.seen.empty()) line += ": " + step.seen;
  return line;
}

op::Mode operator_mode(const std::string& mode) {
  return mode == "advanced" ? op::Mode::Advanced : mode == "factory" ? op::Mode::Factory
                                                                     : op::Mode::Normal;
}

// Standard input as a key script: at most `limit` bytes, read before anything runs.
std::optional<std::string> read_limited(std::istream& stream, std::size_t limit, std::string& why) {
  std::string text;
  char block[65536];
  while (stream.read(block, sizeof block) || stream.gcount() > 0) {
    if (text.size() + static_cast<std::size_t>(stream.gcount()) > limit) {
      why = "is larger than " + std::to_string(limit >> 20) + " MiB";
      return std::nullopt;
    }
    text.append(block, static_cast<std::size_t>(stream.gcount()));
  }
  if (stream.bad()) {
    why = "cannot be read";
    return std::nullopt;
  }
  return text;
}

// The page's report keeps what a person saw and heard: the monitor, the speakers, test 23's
// loop-back through the card's probe, and the scenario's and the key script's text.
void keep_page_media(RunReport& report, machine::Machine& machine, const Options& options,
                     std::string keys_text) {
  report.keep_media({[&machine](machine::RgbImage& picture) { machine.monitor(picture); },
                     &machine.speakers()});
  machine.set_loop_probe([&report](machine::Nanos at, const std::vector<std::uint16_t>& slots) {
    report.loop_pass(at, slots);
  });
  std::string scenario_text;
  if (options.scenario) {
    // The page shows at most the first 256 KiB of it.
    std::string why;
    scenario_text = machine::read_text_file(*options.scenario, machine::kTextFileLimit, why).value_or("");
    if (scenario_text.size() > (256u << 10))
      scenario_text = scenario_text.substr(0, 256u << 10) + "\n… (cut at 256 KiB)";
  }
  if (keys_text.size() > (256u << 10)) keys_text = keys_text.substr(0, 256u << 10) + "\n… (cut at 256 KiB)";
  report.sources(options.scenario ? options.scenario->string() : "", std::move(scenario_text),
                 std::move(keys_text));
}

// The picture the source plugged into a video input sends at `t`, as the person who plugged it
// in knows it: the source's own picture, whatever the card makes of it.
std::optional<machine::SourceFrame> plugged_source(machine::Machine& machine, int input,
                                                   machine::Nanos t) {
  const machine::VideoInputs* inputs = machine.video_inputs();
  if (inputs == nullptr || input < 0 || input > 2) return std::nullopt;
  const machine::VideoSource s = inputs->source(input);
  if (s != machine::VideoSource::Ntsc && s != machine::VideoSource::Svhs &&
      s != machine::VideoSource::Pal)
    return std::nullopt;
  const machine::InputCable& cable = inputs->cable(input);
  return machine::SourceFrame::of(cable, machine::VideoInputs::lines_of(s), t);
}

}  // namespace

op::Senses operator_senses(machine::Machine& machine) {
  return op::Senses{
      [&machine](machine::RgbImage& picture) { machine.monitor(picture); }, &machine.speakers(),
      [&machine](int input, bool plug) { change_cable(machine, CableAction{input, plug, std::nullopt}); },
      [&machine](int input, machine::Nanos t) { return plugged_source(machine, input, t); },
      [&machine, flat = machine::ToneStage{}](int input, double seconds) {
        const machine::AudioInput* line = machine.line_input(input);
        if (line == nullptr) return machine::Stereo{};
        return machine::line_signal(*line, seconds, flat);
      }};
}

namespace {

// How a front end's run went.
struct FrontendRun {
  Ending ending = Ending::Returned;
  int quit_signal = 0;           // a signal ended the run (the terminal takes them)
  std::string operator_stopped;  // why the automatic operator gave up, or empty
  std::string cannot_start;      // why the front end could not start, or empty
};

// What every front end runs with.
struct RunContext {
  const Options& options;
  const Program& program;
  // The machine: built in `slot`, and built there again when the person restarts the PC (so
  // that everything holding `machine` holds the new one).
  std::optional<machine::Machine>& slot;
  machine::Machine& machine;
  machine::Scenario scenario;  // the bench: the scenario's, or a set-up the person chose
  // The command line's outputs, until the PC is restarted; then `none` (the run from the restart
  // on writes nothing).
  RunOutputs* outputs;
  RunOutputs& none;
  std::optional<KeyScript>& script;
  std::optional<KeyScript>& resume;  // --resume's script, and its text
  std::string& resume_text;
  std::chrono::steady_clock::time_point wall_start;
  std::ostringstream restart_messages;  // what finishing the outputs at a restart said
  bool restarted = false;
  bool restart_unwritten = false;  // an output could not be written at the restart
};

// The report's end, the loop probe let go and the outputs finished and put in place, told how
// the run ended; false if any could not be written (each is named on `err`).
bool end_outputs(RunOutputs& outputs, machine::Machine& machine, const std::string& ended,
                 std::chrono::steady_clock::time_point wall_start, std::ostream& err) {
  machine::Pc& pc = machine.pc();
  if (RunReport* report = outputs.report()) report->run_ended(pc);
  machine.set_loop_probe(nullptr);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  return outputs.finish(machine, RunEnding{ended, pc.now(), wall, std::nullopt, {}, {}}, err);
}

// Runs the program with `frontend` taking the keys (behind the report's observer when there is
// a report) and returns how it ended.
Ending run_with(RunContext& run, machine::Frontend& frontend, ObservedFrontend& observed) {
  machine::Pc& pc = run.machine.pc();
  pc.set_frontend(run.outputs->report() ? static_cast<machine::Frontend*>(&observed) : &frontend);
  const Ending ending = run_program(run.program, pc);
  pc.set_frontend(nullptr);
  return ending;
}

// The automatic operator: its eyes are the monitor's picture, its hands the keyboard and the
// cables. It knows what it plugged into the inputs.
FrontendRun run_operator(RunContext& run) {
  machine::Machine& machine = run.machine;
  machine.pc().set_time_limit(run.options.max_virtual);
  op::AutomaticOperator automatic(operator_senses(machine), operator_mode(run.options.mode));
  ObservedFrontend frontend(automatic, run.outputs->report(), run.outputs->transcript(),
                            run.outputs->snapshots());
  automatic.on_step = [&](const op::AutomaticOperator::Step& step) {
    frontend.note(operator_note(step));
#ifdef __EMSCRIPTEN__
    PageWatch::note(operator_note(step));
#endif
    if (RunReport* report = run.outputs->report()) {
      report->reason(step.seen);
      report->regions(step.regions);
    }
  };
  if (RunReport* report = run.outputs->report()) report->answered_by(AnsweredBy::AutomaticOperator);
  FrontendRun result;
  // The observer also writes the transcript and the pictures, so it always stands in front.
#ifdef __EMSCRIPTEN__
  // In the page the run is shown as it goes and the browser keeps its turn.
  PageWatch watch(frontend, machine);
  machine.pc().set_frontend(&watch);
#else
  machine.pc().set_frontend(&frontend);
#endif
  result.ending = run_program(run.program, machine.pc());
  machine.pc().set_frontend(nullptr);
  result.operator_stopped = automatic.stopped();
  return result;
}

// A key script, headless.
FrontendRun run_script(RunContext& run) {
  machine::Machine& machine = run.machine;
  machine.pc().set_time_limit(run.options.max_virtual);
  ScriptFrontend script(std::move(*run.script), run.outputs->transcript(), run.outputs->snapshots(),
                        [&machine](const CableAction& action) { change_cable(machine, action); });
  ObservedFrontend observed(script, run.outputs->report(), nullptr, nullptr);
  if (RunReport* report = run.outputs->report()) report->answered_by(AnsweredBy::KeyScript);
  FrontendRun result;
  result.ending = run_with(run, script, observed);
  return result;
}

// A person at the PC, through `view` over the person loop (which may have tried another view
// before, one that could not start).
FrontendRun run_person(RunContext& run, PersonFrontend& person, PersonView& view, AnsweredBy by) {
  FrontendRun result;
  // --resume: the script is replayed before the person has the run (the view is started first,
  // so that a window that cannot open is known before anything runs).
  const bool resuming = run.resume && !run.restarted;
  if (resuming) person.replaying();
  if (!person.start(view, result.cannot_start)) return result;
  std::optional<ResumeFrontend> resume;
  if (resuming) {
    resume.emplace(person, std::move(*run.resume), run.resume_text,
                   machine::path_text(*run.options.resume), run.outputs->transcript(),
                   run.outputs->snapshots());
    run.resume.reset();
  }
  // The view goes before the loop does, however the run ends.
  struct Stop {
    PersonFrontend& person;
    ~Stop() { person.stop(); }
  } stop{person};
  for (;;) {
    // An operator's session may last longer than any script; it has a limit only when asked.
    if (run.options.max_virtual_given) run.machine.pc().set_time_limit(run.options.max_virtual);
    machine::Frontend& frontend = resume ? static_cast<machine::Frontend&>(*resume) : person;
    ObservedFrontend observed(frontend, run.outputs->report(), nullptr, nullptr);
    if (RunReport* report = run.outputs->report()) report->answered_by(by);
    result.ending = run_with(run, frontend, observed);
    if (!person.restart_asked()) return result;
    // Ctrl+Alt+Del: the command line's outputs hold the run up to here and are put in place
    // now; the PC is built again on the same bench and starts from power-on, the view staying.
    resume.reset();
    person.power_off();
    if (!run.restarted &&
        !end_outputs(*run.outputs, run.machine, "the PC was restarted",
                     run.wall_start, run.restart_messages))
      run.restart_unwritten = true;
    run.restarted = true;
    run.outputs = &run.none;
    run.slot.reset();
    bool built = false;
    if (person.next_bench()) {
      // A set-up chosen on the panel: the PC stands on that bench from now on.
      try {
        run.slot.emplace(*person.next_bench(), run.options.disk);
        run.scenario = *person.next_bench();
        built = true;
      } catch (const std::exception& e) {
        run.slot.reset();
        person.bench_refused(e.what());
      }
    }
    if (!built) run.slot.emplace(run.scenario, run.options.disk);
    person.power_on(run.machine, nullptr, nullptr, nullptr);
  }
}

PersonFrontend::Settings person_settings(RunContext& run) {
  PersonFrontend::Settings settings;
  settings.transcript = run.outputs->transcript();
  settings.snapshots = run.outputs->snapshots();
  settings.recorder = run.outputs->recorder();
  settings.speed = run.options.speed;
  settings.captures = run.options.captures ? *run.options.captures : default_captures();
#ifdef KORAX_SCENARIOS_DIR
  // The bench this run started on, then the shipped scenarios and the fault catalogue's.
  settings.setups.push_back(
      {"(this run's bench)", run.options.scenario.value_or(std::filesystem::path()),
       run.options.scenario ? machine::path_text(*run.options.scenario) : "the healthy card"});
  for (BenchSetUp& s : find_setups({{"", KORAX_SCENARIOS_DIR}, {"catalogue/", KORAX_SCENARIOS_DIR "/catalogue"}}))
    settings.setups.push_back(std::move(s));
#endif
  return settings;
}

#ifdef __EMSCRIPTEN__
// The person at the web page: its canvas, keys and WebAudio.
FrontendRun run_page(RunContext& run) {
  PersonFrontend person(run.machine, person_settings(run), page_wall_time());
  PageFrontend page;
  return run_person(run, person, page, AnsweredBy::WebPage);
}
#else
FrontendRun run_terminal_with(RunContext& run, PersonFrontend& person) {
  TerminalFrontend terminal(run.machine);
  FrontendRun result = run_person(run, person, terminal, AnsweredBy::Terminal);
  result.quit_signal = terminal.quit_signal();
  return result;
}

// The person at the terminal.
FrontendRun run_terminal(RunContext& run) {
  PersonFrontend person(run.machine, person_settings(run));
  return run_terminal_with(run, person);
}

// The person at the window; the terminal takes over when no window opens, unless the window
// was asked for.
FrontendRun run_window(RunContext& run) {
  PersonFrontend person(run.machine, person_settings(run));
  WindowFrontend window(run.machine, run.options.whole_multiples ? Scaling::WholeNumber : Scaling::Fit);
  FrontendRun result = run_person(run, person, window, AnsweredBy::Window);
  if (result.cannot_start.empty() || run.options.display == Options::Display::Window)
    return result;
  return run_terminal_with(run, person);
}
#endif

// The front end a run is given: one line each.
using FrontendEntry = FrontendRun (*)(RunContext&);
FrontendEntry choose_frontend(const Options& options, bool has_script) {
  if (options.operator_auto) return run_operator;
  if (has_script) return run_script;
#ifdef __EMSCRIPTEN__
  return run_page;
#else
  if (options.display != Options::Display::Terminal && display_available()) return run_window;
  return run_terminal;
#endif
}

// The report's words for how the run ended.
std::string ended_text(const FrontendRun& run) {
  switch (run.ending) {
    case Ending::Returned: return "the program ended";
    case Ending::KeysUsedUp: return "the key script was used up";
    case Ending::OperatorFinished: return "the end-of-run screen";
    case Ending::OperatorGaveUp: return "the operator stopped: " + run.operator_stopped;
    case Ending::TimeLimit: return "the virtual-time limit";
    case Ending::OperatorQuit: return "the operator quit";
  }
  return "the operator quit";
}

// The virtual-time limit as given: to the microsecond as the transcript's times, and to the
// nanosecond when it is finer (--max-virtual 0.000000001 is not "0.000000").
std::string limit_seconds(machine::Nanos t) {
  if (t % machine::kMicro == 0) return virtual_seconds(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%lld.%09lld", static_cast<long long>(t / machine::kSecond),
                static_cast<long long>(t % machine::kSecond));
  return buf;
}

// The run's files read before it starts: each may not be written over by an output.
std::vector<NamedPath> run_inputs(const Options& options, const machine::Scenario& scenario) {
  std::vector<NamedPath> inputs = {folder_input("--disk", options.disk)};
  if (options.scenario) inputs.push_back({"--scenario", *options.scenario});
  for (const std::filesystem::path& file : scenario.files)
    inputs.push_back({"--scenario's", file});
  if (options.keys)
    inputs.push_back(*options.keys == "-" ? standard_input("--keys") : NamedPath{"--keys", *options.keys});
  if (options.resume) inputs.push_back({"--resume", *options.resume});
  return inputs;
}

}  // namespace

namespace {

// What a run reads before it starts.
struct RunInputs {
  machine::Scenario scenario;  // the healthy card unless --scenario names another
  std::optional<KeyScript> script;
  std::string keys_text;  // the script's text, kept for the page
  std::optional<KeyScript> resume;  // --resume's script and its text
  std::string resume_text;
};

// Reads the run's scenario and key script and checks what the command line asks of the system
// (a display to open, the diskette's folder): the message for the first thing that is wrong, or
// none. Nothing is written yet.
std::optional<std::string> read_run_inputs(const Options& options, std::istream& in,
                                           RunInputs& inputs) {
  if (options.scenario) {
    try {
      inputs.scenario = machine::load_scenario(*options.scenario);
    } catch (const machine::ScenarioError& e) {
      return e.what();  // the message names the file
    }
  }
#ifndef __EMSCRIPTEN__
  const bool headless = options.operator_auto || options.keys;
  if (!headless && options.display == Options::Display::Window && !display_available())
    return "--display window: no display to open it on (DISPLAY and WAYLAND_DISPLAY are unset)";
#endif
  std::error_code ec;
  if (!std::filesystem::is_directory(options.disk, ec))
    return "--disk " + machine::path_text(options.disk) + ": no such folder";
  if (options.keys) {
    std::string why;
    const std::optional<std::string> text =
        *options.keys == "-" ? read_limited(in, machine::kTextFileLimit, why)
                             : machine::read_text_file(*options.keys, machine::kTextFileLimit, why);
    if (!text) return "key script " + machine::path_text(*options.keys) + " " + why;
    if (options.report_html) inputs.keys_text = *text;
    try {
      inputs.script = parse_key_script(*text);
    } catch (const KeyScriptError& e) {
      return machine::path_text(*options.keys) + ": " + e.what();
    }
  }
  if (options.resume) {
    std::string why;
    const std::optional<std::string> text =
        machine::read_text_file(*options.resume, machine::kTextFileLimit, why);
    if (!text) return "--resume " + machine::path_text(*options.resume) + " " + why;
    try {
      inputs.resume = parse_key_script(*text);
    } catch (const KeyScriptError& e) {
      return machine::path_text(*options.resume) + ": " + e.what();
    }
    inputs.resume_text = *text;
  }
  return std::nullopt;
}

// After the front end's run: the final screen to `out`, how the run ended to `err`, the outputs
// finished (or, after a signal, taken away), and the exit status.
int finish_run(const FrontendRun& run, const Options& options, machine::Machine& machine,
               RunContext& context, std::ostream& out, std::ostream& err) {
  machine::Pc& pc = machine.pc();
  RunOutputs& outputs = *context.outputs;
  int status = kExitOk;
  // An output (the screen included) could not be written; those finished at a restart are
  // named now, with the terminal given back.
  err << context.restart_messages.str();
  bool unwritten = context.restart_unwritten;
  if (run.ending != Ending::OperatorQuit && !(out << pc.screen_text() << std::flush)) {
    err << "korax: cannot write the screen to standard output\n";
    unwritten = true;
  }
  if (run.ending == Ending::TimeLimit) {
    err << "korax: stopped at the virtual-time limit of " << limit_seconds(options.max_virtual)
        << " s\n";
    status = kExitTimeLimit;
  }
  if (!run.operator_stopped.empty()) {
    err << "korax: the automatic operator stopped: " << run.operator_stopped << '\n';
    status = kExitOperatorStopped;
  }
  if (run.quit_signal != 0) {
    // A stopped run keeps the files that were there: its own are unfinished.
    outputs.discard();
    const bool any_output = !context.restarted &&
                            (options.transcript || options.dump_json || options.log ||
                             options.report || options.report_html || options.record ||
                             options.snapshot || options.audio_out || options.video_out);
    err << "korax: stopped by signal " << run.quit_signal << " (" << strsignal(run.quit_signal)
        << ")"
        << (any_output ? "; its outputs were not written, the files that were there are kept" : "")
        << "\n";
    return 128 + run.quit_signal;
  }
  if (!end_outputs(outputs, machine, ended_text(run), context.wall_start, err)) unwritten = true;
  // An output that was not written outweighs how the run ended: both are said above.
  return unwritten ? kExitReportFailed : status;
}

}  // namespace

int run_korax(const Options& options, const Program& program, std::istream& in,
              std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& message) {
    err << "korax: " << message << '\n';
    return kExitUsage;
  };
  // Everything that can be wrong with the command line is found before anything is written.
  RunInputs inputs;
  if (std::optional<std::string> wrong = read_run_inputs(options, in, inputs)) return fail(*wrong);
  RunOutputs outputs(options);
  if (std::string conflict = outputs.check(run_inputs(options, inputs.scenario)); !conflict.empty())
    return fail(conflict);
  // Only now, with the run sure to go ahead, is anything made on disk.
  if (std::string why; !outputs.open(why)) return fail(why);

  std::optional<machine::Machine> slot;
  machine::Machine& machine = slot.emplace(inputs.scenario, options.disk);
  outputs.attach(machine);
  if (RunReport* report = outputs.report(); report && options.report_html)
    keep_page_media(*report, machine, options, std::move(inputs.keys_text));
  // What a run writes after a restart: nothing.
  const Options no_outputs;
  RunOutputs none(no_outputs);
  RunContext context{options,       program,      slot,
                     machine,       inputs.scenario, &outputs,
                     none,          inputs.script, inputs.resume,
                     inputs.resume_text, std::chrono::steady_clock::now(),
                     {},            false,         false};
  const FrontendRun run = choose_frontend(options, inputs.script.has_value())(context);
  if (!run.cannot_start.empty()) {
    outputs.discard();
    return fail(run.cannot_start);
  }
  return finish_run(run, options, machine, context, out, err);
}

int korax_main(int argc, char** argv) {
  Options options;
  try {
    options = parse_options(std::vector<std::string>(argv + 1, argv + argc), KORAX_DEFAULT_DISK);
  } catch (const UsageError& e) {
    std::cerr << "korax: " << e.what() << " (korax --help tells more)\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << usage_text();
    return kExitOk;
  }
  // A signal that ends korax takes the unfinished outputs away, leaving the old files.
  remove_outputs_on_signal();
  return run_korax(options, diagnostics_program(), std::cin, std::cout, std::cerr);
}

}  // namespace korax::host
