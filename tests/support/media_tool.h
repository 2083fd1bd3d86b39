#pragma once
// Media files the tests make with FFmpeg's own command-line tool: pictures, clips and sounds of
// known content, from its filter sources or from raw samples.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/run_program.h"

namespace korax::testsupport {

// Runs `ffmpeg` quietly with `arguments` (inputs, filters, options) writing `file`; false when it
// fails.
inline bool ffmpeg_writes(const std::string& arguments, const std::filesystem::path& file) {
  const std::string line = "ffmpeg -nostdin -v error -y " + arguments + " " + quoted(file) + " </dev/null";
  return std::system(line.c_str()) == 0;
}

// What ffprobe says of `file`: `-show_entries` `entries` in its plain form (key=value lines).
inline std::string ffprobe_says(const std::filesystem::path& file, const std::string& entries) {
  return output_of("ffprobe -v error -of default=noprint_wrappers=1 -show_entries " + entries + " " +
                   quoted(file));
}

}  // namespace korax::testsupport
