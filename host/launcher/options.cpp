#include "host/launcher/options.h"

#include "host/decimal.h"
#include "machine/excerpt.h"

namespace korax::host {
namespace {

// A decimal number of seconds above 0, at most nine digits before the point (some 32 years; the
// clock in 64-bit nanoseconds lasts about 292).
machine::Nanos parse_seconds(const std::string& text) {
  const std::optional<machine::Nanos> seconds = parse_decimal(text, machine::kSecond);
  if (!seconds || *seconds <= 0) {
    throw UsageError("--max-virtual needs a number of seconds above 0 (as 60 or 2.5), not '" +
                     machine::excerpt(text) + "'");
  }
  return *seconds;
}

}  // namespace

std::string usage_text() {
  return "usage: korax [--scenario FILE] [--disk DIR] [--keys FILE|-] [--transcript FILE]\n"
         "             [--dump-json FILE] [--snapshot DIR] [--audio-out FILE.wav]\n"
         "             [--max-virtual SECONDS] [--help]\n"
         "\n"
         "Runs the Quorvane Video Adapter/A diagnostics on a simulated PC and card.\n"
         "\n"
         "  --scenario FILE      the machine and card (JSON); default: a healthy card\n"
         "  --disk DIR           the diagnostics diskette (the program's current directory)\n"
         "  --keys FILE|-        run headless, typing the keys of this script ('-': standard\n"
         "                       input); without it korax runs in the terminal (F12 quits)\n"
         "  --transcript FILE    write the screen each time the program takes a key\n"
         "  --dump-json FILE     write the final state of the machine as JSON\n"
         "  --snapshot DIR       write the screen as DIR/key-0001.png … each time the program\n"
         "                       takes a key (DIR is made if missing)\n"
         "  --audio-out FILE.wav write what the speakers play over the whole run (48 kHz stereo;\n"
         "                       a position in the file is a virtual time)\n"
         "  --max-virtual SECONDS  stop a run after this much virtual time (default 7200;\n"
         "                       in the terminal only when given)\n"
         "  --help               show this text\n"
         "\n"
         "Exit status: 0 the run ended (script used up, program returned, F12),\n"
         "1 a report could not be written, 2 usage or scenario error, 3 virtual-time limit.\n";
}

Options parse_options(const std::vector<std::string>& args,
                      const std::filesystem::path& default_disk) {
  Options options;
  options.disk = default_disk;
  options.help = cli::scan(
      args,
      {"--scenario", "--disk", "--keys", "--transcript", "--dump-json", "--snapshot",
       "--audio-out", "--max-virtual"},
      [&](const std::string& name, const std::string& value) {
        if (name == "--scenario") options.scenario = value;
        else if (name == "--disk") options.disk = value;
        else if (name == "--keys") options.keys = value;
        else if (name == "--transcript") options.transcript = value;
        else if (name == "--dump-json") options.dump_json = value;
        else if (name == "--snapshot") options.snapshot = value;
        else if (name == "--audio-out") options.audio_out = value;
        else {
          options.max_virtual = parse_seconds(value);
          options.max_virtual_given = true;
        }
      });
  return options;
}

}  // namespace korax::host
