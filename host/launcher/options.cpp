/*
 * Turns the arguments of korax into an Options value, and supplies the help text and the fallback
 * folder for captures. parse_options registers a handler for each option on a cli::Parser, lets
 * the parser run them over the arguments, and then checks the rules that tie options together. The
 * handlers write straight into the one Options object and two local flags, so those rules wait
 * until the whole line is read and do not depend on the order of the arguments. A bad value or a
 * combination that cannot work leaves as a UsageError.
 */
#include "host/launcher/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "host/decimal.h"
#include "host/launcher/video_out.h"
#include "machine/excerpt.h"

namespace korax::host {
namespace {

// A decimal number of seconds above 0, at most nine digits before the point (some 32 years; the
// clock in 64-bit nanoseconds lasts about 292).
machine::Nanos parse_seconds(const std::string& text) {
  // The second argument is the value of one whole unit, so the result is already in nanoseconds:
  // 2.5 gives 2,500,000,000.
  const std::optional<machine::Nanos> seconds = parse_decimal(text, machine::kSecond);
  // Text that is no number comes back as an empty optional, which has to be tested before the
  // value is read. Zero is refused along with it.
  if (!seconds || *seconds <= 0) {
    throw UsageError("--max-virtual needs a number of seconds above 0 (as 60 or 2.5), not '" +
                     machine::excerpt(text) + "'");
  }
  return *seconds;
}

}  // namespace

// The text is one string joined from adjacent literals, so each line carries its own newline. The
// defaults and ranges in it (7200 seconds, rate 1 to 70, speed 1 to 100) are typed by hand; a
// change to Options or to the limits in add_options has to be repeated here.
std::string usage_text() {
  return "usage: korax [--scenario FILE] [--disk DIR] [--keys FILE|-] [--transcript FILE]\n"
         "             [--dump-json FILE] [--log FILE] [--snapshot DIR] [--audio-out FILE.wav]\n"
         "             [--max-virtual SECONDS] [--operator auto [--mode MODE]]\n"
         "             [--report FILE.json] [--report FILE.html] [--display window|terminal]\n"
         "             [--scaling fit|whole]\n"
         "             [--video-out FILE.mkv|.mp4|.webm [--video-codec C] [--video-rate N]]\n"
         "             [--record FILE] [--resume FILE] [--speed N] [--captures DIR] [--help]\n"
         "\n"
         "Runs the Quorvane Video Adapter/A diagnostics on a simulated PC and card.\n"
         "\n"
         "  --scenario FILE      the machine and card (JSON); default: a healthy card\n"
         "  --disk DIR           the diagnostics diskette (the program's current directory)\n"
         "  --keys FILE|-        run headless, typing the keys of this script ('-': standard\n"
         "                       input); without it a person runs it: in a window where\n"
         "                       there is a display, else in this terminal (F12 quits)\n"
         "  --transcript FILE    write the screen each time the program takes a key\n"
         "  --dump-json FILE     write the final state of the machine as JSON\n"
         "  --log FILE           write the machine's log as it happens: each access the card\n"
         "                       model does not know and each feature of the card or the\n"
         "                       interrupt controllers it does not model, when it first\n"
         "                       happens and at its 10th, 100th … time\n"
         "  --snapshot DIR       write the screen as DIR/key-0001.png … each time the program\n"
         "                       takes a key (DIR is made if missing; the run's pictures\n"
         "                       replace an earlier run's key-*.png and final.png there when\n"
         "                       it ends)\n"
         "  --audio-out FILE.wav write what the speakers play over the whole run (48 kHz stereo;\n"
         "                       a position in the file is a virtual time; RF64 past 4 GiB)\n"
         "  --video-out FILE     write the run as a video: the monitor and the speakers on virtual\n"
         "                       time (.mkv: lossless FFV1 and PCM; .mp4: H.264 and AAC;\n"
         "                       .webm: VP9 and Opus)\n"
         "  --video-codec C      ffv1, h264 or vp9 in place of the extension's own\n"
         "  --video-rate N       the video's frames a second of virtual time (1 to 70, default 70)\n"
         "  --max-virtual SECONDS  stop a run after this much virtual time (default 7200;\n"
         "                       in the terminal only when given)\n"
         "  --operator auto      the automatic operator runs the diagnostics headless, answering\n"
         "                       every question from the monitor's picture and the speakers\n"
         "  --mode MODE          its path from the sign-on: normal (default), advanced, factory\n"
         "  --report FILE.json   write what the run showed: tests, questions, error boxes, end\n"
         "  --report FILE.html   the same as one self-contained page to look at: the pictures at\n"
         "                       each answer and error box, test 23's figures against their\n"
         "                       limits, tests 21 and 22's sound (may be given beside a .json)\n"
         "  --display window|terminal  where a person's run is shown: a window (sound through\n"
         "                       the speakers; PrtSc saves the picture) or this terminal;\n"
         "                       default: a window when DISPLAY or WAYLAND_DISPLAY is set\n"
         "  --scaling fit|whole  the window's picture fits the window at 4:3 (default: whole\n"
         "                       multiples, then smoothed for the rest) or is whole multiples\n"
         "                       only, every dot repeated (Shift+F8 switches)\n"
         "  --record FILE        write the keys typed and the cables changed as a key script,\n"
         "                       which --keys FILE replays headless to the same screens\n"
         "  --resume FILE        replay this key script (a save point) at full speed, without\n"
         "                       picture or sound, then hand the run to the person\n"
         "  --speed N            virtual time runs N times as fast as wall time (1 to 100,\n"
         "                       default 1) in the window or terminal; above 1 no sound plays\n"
         "  --captures DIR       where a person's pictures (PrtSc, Shift+F9) and sound\n"
         "                       recordings (Shift+F5) go; default ~/Pictures/korax\n"
         "                       ($XDG_PICTURES_DIR/korax when that is set)\n"
         "  --help               show this text\n"
         "\n"
         "A person's keys (the PC never sees them): F5 or Pause pauses and resumes, F6 and F7\n"
         "go slower and faster, F8 mutes, Shift+F6 and Shift+F7 turn the volume down and up,\n"
         "Shift+F5 starts and stops a sound recording, PrtSc or Shift+F9 saves the picture,\n"
         "Shift+F11 writes a save point (--resume goes on from it), Ctrl+Alt+Del or Shift+F12\n"
         "restarts the PC from power-on, F9 lists these keys, F11 the bench (cables, set-ups),\n"
         "F12 quits.\n"
         "\n"
         "An output may not be an input or another output; each replaces its old file only\n"
         "once complete, and a run refused or stopped by a signal leaves the old files whole.\n"
         "\n"
         "Exit status: 0 the run ended (script used up, program returned, F12, Ctrl+C, the\n"
         "window closed), 1 an output could not be written (this outweighs 3 and 4; both are\n"
         "said), 2 usage or scenario error, 3 virtual-time limit, 4 the automatic operator\n"
         "stopped at a question or screen it has no rule for, 128 + n a signal n ended the run.\n";
}

// Tries the two environment variables in turn and takes the first that holds an absolute path. It
// only builds the path and does not create the folder.
std::filesystem::path default_captures() {
  // An unset variable gives a null pointer, tested before the first character is read. An empty or
  // relative value fails the '/' test and counts as unset: /data/pics gives /data/pics/korax,
  // while pics falls through to HOME.
  if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg != nullptr && *xdg == '/')
    return std::filesystem::path(xdg) / "korax";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    return std::filesystem::path(home) / "Pictures" / "korax";
  // This path is relative, so it means a folder under whatever directory is current when it is
  // used.
  return "korax-captures";
}

namespace {

// A word of a list as an option takes it: "--mode takes normal, advanced or factory, not 'x'".
void check_word(const std::string& value, const char* name, const std::vector<std::string>& words,
                const char* list) {
  // The match is exact and minds case, so Fit is refused where fit is taken. The words and the
  // prose list are separate arguments and must be kept in step.
  if (std::find(words.begin(), words.end(), value) == words.end())
    throw UsageError(std::string(name) + " takes " + list + ", not '" + machine::excerpt(value) + "'");
}

// The extension chooses: a page for .html or .htm, JSON for anything else; one of each.
void take_report(Options& options, const std::string& value) {
  // Only the last extension counts, with its dot: run.html.json is a JSON report. A name without
  // an extension gives an empty string and so goes to JSON too.
  std::string ext = std::filesystem::path(value).extension().string();
  // The cast to unsigned char is needed because tolower is undefined for the negative values a
  // plain char may hold.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A reference to the chosen field, so the duplicate test and the assignment below act on the
  // same one. Both fields must keep the same type, or the conditional could not yield a reference
  // to either.
  auto& report = ext == ".html" || ext == ".htm" ? options.report_html : options.report;
  // Two reports of the same kind are refused: out.txt with out.json fails, since both count as
  // JSON, while out.json with out.html passes. Comparing addresses tells which kind the message
  // should name.
  if (report)
    throw UsageError(std::string("--report is given twice for a ") +
                     (&report == &options.report_html ? "page (.html)" : "JSON report"));
  report = value;
}

// A whole number from 1 to most, as --speed and --video-rate take it ("a whole number of frames a
// second from 1 to 70").
int parse_whole(const std::string& value, const std::string& name, int most, const char* what = "") {
  // A scale of 1 leaves the number in whole units.
  const std::optional<std::int64_t> n = parse_decimal(value, 1);
  // The search for a point refuses text such as 5.0 even though its value is whole. The range is
  // checked on the 64-bit value, before the cast below, so that a huge number cannot wrap into the
  // range.
  if (!n || value.find('.') != std::string::npos || *n < 1 || *n > most)
    throw UsageError(name + " takes a whole number" + what + " from 1 to " + std::to_string(most) +
                     ", not '" + machine::excerpt(value) + "'");
  return static_cast<int>(*n);
}

// The options that go together only in some runs.
void check_combinations(const Options& options, bool mode_given, bool video_rate_given) {
  // The mode has a default, so its value cannot show whether the option was typed. The flag can,
  // and even --mode normal is refused without the automatic operator.
  if (mode_given && !options.operator_auto) throw UsageError("--mode goes with --operator auto");
  // The codec is empty until given and needs no flag, but the rate starts at 70 and does. When
  // both are given without a video file, the message names --video-rate.
  if ((video_rate_given || !options.video_codec.empty()) && !options.video_out)
    throw UsageError(std::string(video_rate_given ? "--video-rate" : "--video-codec") + " goes with --video-out");
  if (options.video_out) {
    // The answer is the reason against the pairing of file and codec, and an empty string means
    // there is none. An empty codec is passed on as it is, standing for the extension's own.
    if (std::string why = VideoRecorder::check_choice(*options.video_out, options.video_codec); !why.empty())
      throw UsageError(why);
  }
  // Either option means no person is at the run, so the checks that follow refuse what only a
  // person's run can use.
  const bool headless = options.operator_auto || options.keys;
  // Automatic is the default and no word of --display sets it, so any other value shows that the
  // option was given.
  if (headless && options.display != Options::Display::Automatic)
    throw UsageError("--display is for a person's run; --keys and --operator auto show nothing");
  if (headless && options.whole_multiples)
    throw UsageError("--scaling is for the window; --keys and --operator auto show nothing");
  if (headless && options.record)
    throw UsageError("--record writes what a person types; not with --keys or --operator auto");
  if (headless && options.resume)
    throw UsageError("--resume hands the run to a person; not with --keys or --operator auto");
  if (headless && options.speed != 1)
    throw UsageError("--speed paces a person's run; --keys and --operator auto run unpaced");
  if (options.operator_auto && options.keys)
    throw UsageError("--operator auto and --keys are two operators; give one");
}

// Each option and what it sets.
void add_options(cli::Parser& p, Options& o, bool& mode_given, bool& video_rate_given) {
  // Options that need no checking are bound straight to their fields. The lambdas further down
  // hold references to the caller's options and flags and run only later, inside parse, so those
  // objects must still be alive then.
  p.value("--scenario", o.scenario).value("--disk", o.disk).value("--keys", o.keys);
  p.value("--transcript", o.transcript).value("--dump-json", o.dump_json).value("--log", o.log);
  p.value("--snapshot", o.snapshot).value("--audio-out", o.audio_out).value("--record", o.record);
  p.value("--resume", o.resume);
  p.value("--captures", o.captures);
  p.option("--max-virtual", [&](const std::string& v) {
    o.max_virtual = parse_seconds(v);
    // Keeps a typed 7200 apart from the default 7200, which matters because the terminal has a
    // limit only when one is given.
    o.max_virtual_given = true;
  });
  p.option("--operator", [&](const std::string& v) {
    // The only word taken is auto, so a boolean is enough to hold the choice.
    check_word(v, "--operator", {"auto"}, "'auto'");
    o.operator_auto = true;
  });
  p.option("--mode", [&](const std::string& v) {
    check_word(v, "--mode", {"normal", "advanced", "factory"}, "normal, advanced or factory");
    o.mode = v;
    mode_given = true;
  });
  // Repeatable because a JSON report and a page may be asked for in one run; take_report refuses a
  // second of the same kind.
  p.repeatable("--report", [&](const std::string& v) { take_report(o, v); });
  p.option("--scaling", [&](const std::string& v) {
    check_word(v, "--scaling", {"fit", "whole"}, "fit or whole");
    o.whole_multiples = v == "whole";
  });
  p.option("--display", [&](const std::string& v) {
    check_word(v, "--display", {"window", "terminal"}, "window or terminal");
    o.display = v == "window" ? Options::Display::Window : Options::Display::Terminal;
  });
  p.option("--speed", [&](const std::string& v) { o.speed = parse_whole(v, "--speed", 100); });
  p.value("--video-out", o.video_out);
  p.option("--video-codec", [&](const std::string& v) {
    // Only the word is checked here. Whether it suits the file has to wait for check_combinations,
    // as --video-out may come later on the line.
    check_word(v, "--video-codec", {"ffv1", "h264", "vp9"}, "ffv1, h264 or vp9");
    o.video_codec = v;
  });
  p.option("--video-rate", [&](const std::string& v) {
    // The extra text starts with a space because it is joined straight on: "--video-rate takes a
    // whole number of frames a second from 1 to 70, not '0'".
    o.video_rate = parse_whole(v, "--video-rate", 70, " of frames a second");
    video_rate_given = true;
  });
}

}  // namespace

Options parse_options(const std::vector<std::string>& args,
                      const std::filesystem::path& default_disk) {
  Options options;
  // Set before parsing, so that --disk replaces it when given.
  options.disk = default_disk;
  bool mode_given = false, video_rate_given = false;
  cli::Parser parser;
  add_options(parser, options, mode_given, video_rate_given);
  // The handlers run inside this call; until it returns, the options and both flags hold only
  // defaults, so the combinations can be checked only afterwards.
  options.help = parser.parse(args);
  check_combinations(options, mode_given, video_rate_given);
  return options;
}

}  // namespace korax::host
