#pragma once
// The command line of korax.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/cli.h"
#include "machine/pc.h"

namespace korax::host {

struct Options {
  std::optional<std::filesystem::path> scenario;  // none: the built-in healthy card
  std::filesystem::path disk;                     // the diagnostics diskette
  std::optional<std::string> keys;                // a key-script file, or "-" for standard input
  std::optional<std::filesystem::path> transcript;
  std::optional<std::filesystem::path> dump_json;
  std::optional<std::filesystem::path> log;  // the machine's log, written as it happens
  std::optional<std::filesystem::path> snapshot;  // a folder for the pictures taken at each key
  std::optional<std::filesystem::path> audio_out;  // a WAV file of the speakers' signal
  std::optional<std::filesystem::path> video_out;  // the run as a video file (.mkv, .mp4, .webm)
  std::string video_codec;                         // ffv1, h264 or vp9; empty: the extension's
  int video_rate = 70;                             // frames a second of virtual time
  bool operator_auto = false;                      // the automatic operator runs the diagnostics
  std::string mode = "normal";                     // its path: normal, advanced or factory
  std::optional<std::filesystem::path> report;     // the run report (JSON)
  std::optional<std::filesystem::path> report_html;  // the run report as a page (.html, .htm)
  // Where a person's run is shown: a window when a display is there, else the terminal.
  enum class Display { Automatic, Window, Terminal } display = Display::Automatic;
  bool whole_multiples = false;  // the window scales the picture by whole multiples only
  std::optional<std::filesystem::path> record;  // the person's keys written as a key script
  // A key script replayed at full speed before the person has the run (a save point).
  std::optional<std::filesystem::path> resume;
  int speed = 1;  // virtual time runs this many times as fast as wall time (window, terminal)
  // Where a person's pictures (PrtSc) and sound recordings go; none: default_captures().
  std::optional<std::filesystem::path> captures;
  machine::Nanos max_virtual = 7200 * machine::kSecond;
  bool max_virtual_given = false;
  bool help = false;
};

// A command line that cannot be used; the message is one line.
using UsageError = cli::UsageError;

// The arguments after the program name. Options take their value as the next argument or after
// "=". Throws UsageError.
Options parse_options(const std::vector<std::string>& args,
                      const std::filesystem::path& default_disk);

std::string usage_text();

// The captures folder when --captures is not given: korax in the user's pictures folder
// ($XDG_PICTURES_DIR/korax, else ~/Pictures/korax), else korax-captures in the working folder.
std::filesystem::path default_captures();

}  // namespace korax::host
