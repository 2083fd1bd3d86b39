#include "host/launcher/launcher.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

#include "host/launcher/audio_out.h"
#include "host/launcher/key_script.h"
#include "host/launcher/level_meter.h"
#include "host/launcher/report.h"
#include "host/launcher/run_report.h"
#include "host/launcher/run_report_html.h"
#include "host/launcher/script_frontend.h"
#include "host/launcher/snapshot.h"
#include "host/launcher/terminal_frontend.h"
#include "host/launcher/transcript.h"
#include "host/operator/automatic_operator.h"
#include "machine/card/card.h"
#include "machine/host_file.h"
#include "machine/machine.h"

#ifndef KORAX_DEFAULT_DISK
#error "the build names the diagnostics diskette in KORAX_DEFAULT_DISK"
#endif

namespace korax::host {
namespace {

using machine::Halt;

enum class Ending { Returned, KeysExhausted, TimeLimit, OperatorQuit };

Ending run_program(const Program& program, machine::Pc& pc) {
  try {
    program(pc);
    return Ending::Returned;
  } catch (const Halt& halt) {
    switch (halt.reason) {
      case Halt::Reason::KeysExhausted: return Ending::KeysExhausted;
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
    line += "q" + std::to_string(step.question) + " " + std::string(1, step.key);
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
  if (machine::Card* card = machine.card())
    card->audio().set_loop_probe([&report](machine::Nanos at, const std::vector<std::uint16_t>& slots) {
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

}  // namespace

void change_cable(machine::Machine& machine, const CableAction& action) {
  machine::Card* card = machine.card();
  if (card == nullptr) return;  // no card, no connectors
  if (!action.plug) {
    card->inputs().unplug(action.input);
  } else if (action.source) {
    card->inputs().plug(action.input, machine::InputCable{*action.source});
  } else {
    card->inputs().plug(action.input);
  }
}

int run_korax(const Options& options, const Program& program, std::istream& in,
              std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& message) {
    err << "korax: " << message << '\n';
    return kExitUsage;
  };

  // Everything that can be wrong with the command line is found before the machine runs.
  machine::Scenario scenario;  // the healthy card
  if (options.scenario) {
    try {
      scenario = machine::load_scenario(*options.scenario);
    } catch (const machine::ScenarioError& e) {
      return fail(e.what());  // the message names the file
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.disk, ec))
    return fail("--disk " + options.disk.string() + ": no such folder");

  std::optional<KeyScript> script;
  std::string keys_text;  // kept for the page
  if (options.keys) {
    std::string why;
    const std::optional<std::string> text =
        *options.keys == "-" ? read_limited(in, machine::kTextFileLimit, why)
                             : machine::read_text_file(*options.keys, machine::kTextFileLimit, why);
    if (!text) return fail("key script " + *options.keys + " " + why);
    if (options.report_html) keys_text = *text;
    try {
      script = parse_key_script(*text);
    } catch (const KeyScriptError& e) {
      return fail(*options.keys + ": " + e.what());
    }
  }

  // Reports are opened here, so that a path that cannot be written stops the run before it
  // starts; a transcript starts afresh with each run.
  std::ofstream transcript_file;
  if (options.transcript) {
    transcript_file.open(*options.transcript, std::ios::binary | std::ios::trunc);
    if (!transcript_file) return fail("cannot write " + options.transcript->string());
  }
  std::ofstream dump_file;
  if (options.dump_json) {
    dump_file.open(*options.dump_json, std::ios::binary | std::ios::trunc);
    if (!dump_file) return fail("cannot write " + options.dump_json->string());
  }
  std::ofstream report_file;
  if (options.report) {
    report_file.open(*options.report, std::ios::binary | std::ios::trunc);
    if (!report_file) return fail("cannot write " + options.report->string());
  }
  std::ofstream page_file;
  if (options.report_html) {
    page_file.open(*options.report_html, std::ios::binary | std::ios::trunc);
    if (!page_file) return fail("cannot write " + options.report_html->string());
  }
  if (options.snapshot) {
    std::string why;
    if (!prepare_snapshot_dir(*options.snapshot, why)) return fail(why);
  }
  WavRecorder recorder;
  if (options.audio_out) {
    std::string why;
    if (!recorder.open(*options.audio_out, why)) return fail(why);
  }

  machine::Machine machine(scenario, options.disk);
  machine::Pc& pc = machine.pc();
  if (options.audio_out) machine.speakers().listen(&recorder, pc.now());
  std::optional<Transcript> transcript;
  if (options.transcript) transcript.emplace(transcript_file);
  Transcript* transcript_ptr = transcript ? &*transcript : nullptr;
  std::optional<Snapshots> snapshots;
  if (options.snapshot) snapshots.emplace(machine, *options.snapshot);
  Snapshots* snapshots_ptr = snapshots ? &*snapshots : nullptr;
  std::optional<RunReport> report;
  if (options.report || options.report_html) report.emplace();
  RunReport* report_ptr = report ? &*report : nullptr;
  if (report && options.report_html) keep_page_media(*report, machine, options, std::move(keys_text));
  const auto wall_start = std::chrono::steady_clock::now();

  Ending ending;
  int quit_signal = 0;
  std::string operator_stopped;
  if (options.operator_auto) {
    pc.set_time_limit(options.max_virtual);
    // The operator's eyes are the monitor's picture, its hands the keyboard and the cables.
    op::AutomaticOperator automatic(
        op::Senses{[&machine](machine::RgbImage& picture) { machine.monitor(picture); },
                   &machine.speakers(),
                   [&machine](int input, bool plug) {
                     change_cable(machine, CableAction{input, plug, std::nullopt});
                   }},
        operator_mode(options.mode));
    ObservedFrontend frontend(automatic, report_ptr, transcript_ptr, snapshots_ptr);
    automatic.on_step = [&](const op::AutomaticOperator::Step& step) {
      frontend.note(operator_note(step));
      if (report) {
        report->reason(step.seen);
        report->regions(step.regions);
      }
    };
    if (report) report->answered_by(AnsweredBy::AutomaticOperator);
    pc.set_frontend(&frontend);
    ending = run_program(program, pc);
    pc.set_frontend(nullptr);
    operator_stopped = automatic.stopped();
  } else if (script) {
    pc.set_time_limit(options.max_virtual);
    ScriptFrontend script_frontend(std::move(*script), transcript_ptr, snapshots_ptr,
                                   [&machine](const CableAction& action) { change_cable(machine, action); });
    ObservedFrontend frontend(script_frontend, report_ptr, nullptr, nullptr);
    if (report) report->answered_by(AnsweredBy::KeyScript);
    pc.set_frontend(report ? static_cast<machine::Frontend*>(&frontend) : &script_frontend);
    ending = run_program(program, pc);
    pc.set_frontend(nullptr);
  } else {
    // An operator's session may last longer than any script; it has a limit only when asked.
    if (options.max_virtual_given) pc.set_time_limit(options.max_virtual);
    TerminalFrontend frontend(machine, transcript_ptr, snapshots_ptr);
    LevelMeter meter;
    machine.speakers().listen(&meter, pc.now());
    frontend.set_level_meter(&meter, &machine.speakers());
    std::string why;
    if (!frontend.start(why)) return fail(why);
    ObservedFrontend observed(frontend, report_ptr, nullptr, nullptr);
    pc.set_frontend(report ? static_cast<machine::Frontend*>(&observed) : &frontend);
    ending = run_program(program, pc);
    pc.set_frontend(nullptr);
    frontend.stop();
    machine.speakers().stop_listening(&meter);
    quit_signal = frontend.quit_signal();
  }

  if (snapshots) snapshots->run_ended();
  if (report) report->run_ended(pc);
  if (machine.card() != nullptr) machine.card()->audio().set_loop_probe(nullptr);
  int status = kExitOk;
  if (ending != Ending::OperatorQuit && !(out << pc.screen_text() << std::flush)) {
    err << "korax: cannot write the screen to standard output\n";
    status = kExitReportFailed;
  }
  if (ending == Ending::TimeLimit) {
    err << "korax: stopped at the virtual-time limit of " << virtual_seconds(options.max_virtual)
        << " s\n";
    status = kExitTimeLimit;
  }
  if (!operator_stopped.empty()) {
    err << "korax: the automatic operator stopped: " << operator_stopped << '\n';
    status = kExitOperatorStopped;
  }
  if (quit_signal != 0) {
    err << "korax: stopped by signal " << quit_signal << " (" << strsignal(quit_signal) << ")\n";
    status = 128 + quit_signal;
  }
  if (options.audio_out) {
    machine.speakers().catch_up(pc.now());
    machine.speakers().stop_listening(&recorder);
    if (!recorder.finish(pc.now())) {
      err << "korax: cannot write " << options.audio_out->string() << '\n';
      if (status == kExitOk) status = kExitReportFailed;
    }
  }
  if (options.transcript) {
    transcript_file.close();  // each key's screen was flushed; a failed one has left its mark
    if (!transcript_file) {
      err << "korax: cannot write " << options.transcript->string() << '\n';
      if (status == kExitOk) status = kExitReportFailed;
    }
  }
  if (snapshots && !snapshots->error().empty()) {
    err << "korax: " << snapshots->error() << '\n';
    if (status == kExitOk) status = kExitReportFailed;
  }
  if (options.dump_json) {
    dump_file << final_state(machine).dump(2) << '\n';
    dump_file.close();
    if (!dump_file) {
      err << "korax: cannot write " << options.dump_json->string() << '\n';
      if (status == kExitOk) status = kExitReportFailed;
    }
  }
  if (report) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::string ended;
    switch (ending) {
      case Ending::Returned: ended = "the program ended"; break;
      case Ending::KeysExhausted:
        ended = !operator_stopped.empty() ? "the operator stopped: " + operator_stopped
                : options.operator_auto   ? "the end-of-run screen"
                                          : "the key script was used up";
        break;
      case Ending::TimeLimit: ended = "the virtual-time limit"; break;
      case Ending::OperatorQuit: ended = "the operator quit"; break;
    }
    if (options.report) {
      report_file << report->json(ended, pc.now(), wall).dump(2) << '\n';
      report_file.close();
      if (!report_file) {
        err << "korax: cannot write " << options.report->string() << '\n';
        if (status == kExitOk) status = kExitReportFailed;
      }
    }
    if (options.report_html) {
      write_run_report_html(page_file, *report, {ended, pc.now(), wall});
      page_file.close();
      if (!page_file) {
        err << "korax: cannot write " << options.report_html->string() << '\n';
        if (status == kExitOk) status = kExitReportFailed;
      }
    }
  }
  return status;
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
  return run_korax(options, diagnostics_program(), std::cin, std::cout, std::cerr);
}

}  // namespace korax::host
