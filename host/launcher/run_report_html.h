#pragma once
// The run report's page writer (--report FILE.html): one self-contained HTML page of a run that
// needs nothing beside it (no network, no other file): the verdict and the end screen, and under
// them what failed first (the first answer N with its picture and reason, the first error box);
// the mode, the scenario's and the key script's text and the clocks; a timeline of the tests;
// each question with the monitor's picture at the answer (and the regions the automatic operator
// measured drawn over it), the answer, who gave it and why; each error box with its picture;
// test 23's figures beside their limits and its traces; tests 21 and 22's speaker levels with
// players for what was played; the end screen's picture. Pictures are embedded PNG, plots inline
// SVG, sound Ogg Vorbis (WAV in the web page's). Plain HTML and CSS, no script: it reads on a
// phone as on a wide screen. Every text of the run is escaped, whatever bytes it holds.

#include <ostream>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/html_text.h"
#include "host/launcher/run_report.h"

namespace korax::host {

// How the run ended and its clocks, as the JSON report has them.
struct RunEnding {
  std::string ended;
  machine::Nanos virtual_end = 0;
  double wall_seconds = 0;
  // The run's video (--video-out), when one was written: the file, the way to it from the page's
  // folder, and its media type.
  std::optional<std::filesystem::path> video;
  std::string video_link, video_type;
};

void write_run_report_html(std::ostream& out, const RunReport& report, const RunEnding& ending);

}  // namespace korax::host
