/*
 * Writes a finished run as one HTML page, reading the report and the run's ending and changing
 * neither. Each part writer puts its markup straight into the same stream, so the order of calls
 * in write_run_report_html is the order of the page. The parts share no state but are tied by
 * their anchors: the summary and the navigation link to ids that later sections write. Text from
 * the run goes through html_text before it reaches the stream, while pictures and sounds are
 * embedded as data URIs. Answers, tapes and tests are matched by virtual time, with tape sample
 * counts converted through the tape's rate.
 */
#include "host/launcher/run_report_html.h"

#include <fstream>
#include <sstream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "host/launcher/loopback_figures.h"
#include "host/launcher/page_media.h"

namespace korax::host {

namespace {

using machine::Nanos;

double seconds(Nanos t) { return static_cast<double>(t) / 1e9; }

// Rounds to the given number of digits, so 12.345 with 1 digit gives 12.3. A result longer than 63
// characters is cut to fit the buffer.
std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// The report marks "no test on the screen" with -1, which reads here as the bring-up; 23 reads as
// "test 23".
std::string test_name(int test) { return test < 0 ? "the bring-up" : "test " + std::to_string(test); }

// A picture with the regions measured on it, drawn over it in the monitor's dots.
void picture(std::ostream& out, const KeptPicture* kept, std::string_view alt,
             const std::vector<op::Region>& regions = {}) {
  // Both a missing picture and one with no PNG bytes end here, so callers may pass a null pointer.
  if (kept == nullptr || kept->png.empty()) {
    out << "<p class=\"small\">(no picture)</p>\n";
    return;
  }
  // The width and height are the monitor's, not those of the PNG, which may hold fewer dots. The
  // overlay's viewBox uses the same two numbers, so a region given in monitor dots lands on the
  // right spot whatever the PNG's own size.
  out << "<figure><div class=\"shot\"><img src=\"" << data_uri("image/png", kept->png)
      << "\" width=\"" << kept->width << "\" height=\"" << kept->height << "\" alt=\""
      << html_text(alt) << "\">";
  if (!regions.empty()) {
    out << "<svg viewBox=\"0 0 " << kept->width << ' ' << kept->height
        << "\" preserveAspectRatio=\"none\" aria-hidden=\"true\">";
    for (const op::Region& r : regions) {
      out << "<rect x=\"" << r.x << "\" y=\"" << r.y << "\" width=\"" << r.width << "\" height=\""
          << r.height << "\"><title>" << html_text(r.label) << "</title></rect>";
      // The label sits 4 dots above its region but never higher than 14, so a region at y 5 gets
      // its label at 14 instead of above the picture's top edge.
      out << "<text x=\"" << r.x + 4 << "\" y=\"" << std::max(r.y - 4, 14) << "\">"
          << html_text(r.label) << "</text>";
    }
    out << "</svg>";
  }
  out << "</div>";
  if (!regions.empty()) {
    out << "<figcaption>Measured: ";
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const op::Region& r = regions[i];
      out << (i ? "; " : "") << html_text(r.label) << " (" << r.width << " × " << r.height
          << " dots at " << r.x << ", " << r.y << ")";
    }
    out << "</figcaption>";
  }
  out << "</figure>\n";
}

// ---- Sound -----------------------------------------------------------------------------------------

Nanos tape_end(const RunReport::Tape& tape) {
  // The end follows from the left channel's sample count: 96,000 samples at 48,000 a second end
  // 2,000,000,000 ns after the start. The rate must be above zero, which callers check before they
  // come here.
  return tape.start + static_cast<Nanos>(static_cast<double>(tape.left.size()) * 1e9 / tape.rate);
}

// A player for what the speakers played in [from, to) of a tape (its last 60 s at most), under
// a line that names it and says how long it is.
void player(std::ostream& out, const RunReport::Tape& tape, Nanos from, Nanos to, const std::string& name) {
  constexpr double kLongestClip = 60;  // seconds of sound a player holds at most
  // Turns a time into a sample offset held inside the tape: a time before the start gives 0, one
  // past the end gives the sample count. At 48,000 a second, 1.5 s after the start is offset
  // 72,000.
  const auto index = [&](Nanos t) {
    return std::min(tape.left.size(),
                    static_cast<std::size_t>(std::max(0.0, seconds(t - tape.start) * tape.rate)));
  };
  std::size_t a = index(from);
  // b is never below a, so the unsigned b - a cannot wrap and the ranges cut below stay valid; a
  // span that runs backwards becomes an empty clip.
  const std::size_t b = std::max(a, index(to));
  // Drops the oldest sound, keeping what came right before `to`. For 90 s at 48,000 a second b is
  // 4,320,000 and a moves from 0 to 1,440,000, leaving 2,880,000 samples.
  if (static_cast<double>(b - a) > kLongestClip * tape.rate)
    a = b - static_cast<std::size_t>(kLongestClip * tape.rate);
  // Both channels are cut at offsets worked out from the left one, so the right channel must hold
  // at least as many samples as b.
  const auto part = [&](const std::vector<float>& v) {
    return std::vector<float>(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b));
  };
  const PageSound sound = page_sound(part(tape.left), part(tape.right), tape.rate);
  // The length is that of the clip after the cut, so a 90 s span is announced as 60.0 s.
  out << "<p>" << html_text(name) << ", " << fixed(static_cast<double>(b - a) / tape.rate, 1)
      << " s</p>\n";
  if (sound.bytes.empty())
    out << "<p class=\"small\">(no sound could be encoded)</p>\n";
  else
    out << "<audio controls preload=\"metadata\" src=\"" << data_uri(sound.media_type, sound.bytes)
        << "\"></audio>\n";
}

// Declared ahead because player_before needs it; the body stands with the code for tests 21 and
// 22.
std::string clip_name(int question);

// The player of what the speakers played before an answer given while test 21 or 22 was up
// (from the answer before it, or from the test's start); nothing for another answer.
void player_before(std::ostream& out, const RunReport& report, const RunReport::Question& q) {
  for (const RunReport::Tape& tape : report.tapes()) {
    // The empty and rate checks must come first: tape_end divides by the rate. Both ends of the
    // tape count as inside it.
    if (tape.left.empty() || tape.rate <= 0 || q.at < tape.start || q.at > tape_end(tape)) continue;
    Nanos from = tape.start;
    // The start rises to the latest earlier answer on this tape. With a tape from 10 s, answers at
    // 12 s and 15 s and q at 15 s, it goes from 10 to 12; q itself is left out because its time is
    // not below its own.
    for (const RunReport::Question& before : report.questions())
      if (before.at >= from && before.at < q.at) from = before.at;
    player(out, tape, from, q.at, clip_name(q.number));
    return;
  }
}

// ---- The summary ----------------------------------------------------------------------------------

// What a person reading the page wants first: why the run failed. The first question answered
// N with its picture and the reason it was given, the first error box's code and message, or,
// without either, how the run ended; for a passed run a line that says so.
void summary(std::ostream& out, const RunReport& report, const RunEnding& ending) {
  // Points into the report's own list. The link below relies on this, since it works out the
  // question's place from the address.
  const RunReport::Question* no = nullptr;
  for (const RunReport::Question& q : report.questions())
    if (q.answer == 'N') {
      no = &q;
      break;
    }
  const RunReport::ErrorBox* box = report.error_boxes().empty() ? nullptr : &report.error_boxes().front();
  const std::string verdict = report.verdict();
  // An answer N or an error box makes the summary a failed one whatever the end screen said, even
  // when the run ended without a verdict.
  const bool failed = no != nullptr || box != nullptr || verdict == "failed";
  out << "<section id=\"summary\" class=\"summary"
      << (failed ? " failed" : verdict.empty() ? " none" : "") << "\">\n";
  // With `failed` ruled out, a verdict that is not empty can only be "passed". No answer was N
  // then, so the size of the question list is also the number of answers Y.
  if (!failed && !verdict.empty()) {
    out << "<p class=\"why\">Every test passed: " << report.questions().size()
        << " questions answered Y, no error box.</p>\n</section>\n";
    return;
  }
  // The picture: the answer N's, else the error box's.
  const KeptPicture* shown = no ? no->picture.get() : box ? box->picture.get() : nullptr;
  // Without a usable picture the whole block is left out. An answer N that has no picture does not
  // fall back to the error box's, because the choice above goes by which of the two exists.
  if (shown != nullptr && !shown->png.empty()) {
    out << "<div class=\"summary-picture\">";
    if (no)
      picture(out, shown, "the monitor at the answer N to " + no->text, no->regions);
    else
      picture(out, shown, "the monitor with error box " + box->code);
    out << "</div>\n";
  }
  out << "<dl class=\"facts summary-facts\">\n";
  if (no) {
    // The link uses the question's place in the list counted from 1, which questions() counts the
    // same way for its ids: the third entry is q3 in both. The two counts must stay in step, or
    // the link leads to another card.
    out << "<dt>First answer N</dt><dd class=\"question-n\"><a href=\"#q"
        << (no - report.questions().data()) + 1 << "\">" << html_text(no->text) << "</a> <span "
        << "class=\"mark bad\">N</span> <span class=\"small\">" << html_text(test_name(no->test))
        << ", " << fixed(seconds(no->at), 1) << " s, by " << html_text(answered_by_text(no->by))
        << "</span></dd>\n<dt>Why</dt><dd class=\"why\">"
        << html_text(no->reason.empty() ? "-" : no->reason) << "</dd>\n";
    // The player goes into a stream of its own first, so that the "Heard" heading is written only
    // when there is something to put under it.
    std::ostringstream heard;
    player_before(heard, report, *no);
    if (!heard.str().empty()) out << "<dt>Heard</dt><dd class=\"heard\">" << heard.str() << "</dd>\n";
  }
  if (box) {
    // This link uses the box's own number, unlike the question's; error_boxes() builds its ids
    // from the same field.
    out << "<dt>Error box</dt><dd class=\"error-box\"><a href=\"#e" << box->number << "\">"
        << html_text(box->code) << "</a> " << html_text(box->message) << " <span class=\"small\">"
        << html_text(test_name(box->test)) << ", " << fixed(seconds(box->at), 1) << " s";
    // The size is unsigned, and the test for more than one keeps the count from reading "0 more".
    // Three boxes give "; 2 more after it".
    if (report.error_boxes().size() > 1)
      out << "; " << report.error_boxes().size() - 1 << " more after it";
    out << "</span></dd>\n";
  }
  // Two cases arrive here: no verdict at all, or a "failed" verdict with neither an N nor an error
  // box to explain it. A passed run has already returned.
  if (!no && !box)
    out << "<dt>Why</dt><dd class=\"why\">" << html_text(verdict.empty() ? "the run ended before the end-of-run screen: " + ending.ended
                                                            : "no question was answered N and no error box was shown")
        << "</dd>\n";
  out << "</dl>\n</section>\n";
}

// ---- The header ---------------------------------------------------------------------------------

void header(std::ostream& out, const RunReport& report, const RunEnding& ending) {
  const std::string verdict = report.verdict();
  // The verdict doubles as the style class, with "none" standing in for the empty one.
  out << "<header class=\"run " << (verdict.empty() ? "none" : verdict) << "\"><main>\n";
  out << "<h1>KORAX run report</h1>\n<p class=\"verdict\">"
      << (verdict == "passed" ? "PASSED" : verdict == "failed" ? "FAILED" : "No verdict") << " — "
      << html_text(report.end_screen().value_or("the run ended before the end-of-run screen"))
      << "</p>\n";
  summary(out, report, ending);
  out << "<dl class=\"facts\">\n";
  // The value is written as it stands, so text that comes from the run must be passed through
  // html_text by the caller; numbers formatted here need no escaping.
  const auto fact = [&](std::string_view name, const std::string& value) {
    out << "<dt>" << name << "</dt><dd>" << value << "</dd>\n";
  };
  fact("Scenario", html_text(report.scenario_name().empty() ? "the healthy card (built in)"
                                                             : report.scenario_name()));
  fact("Mode", html_text(report.mode().value_or("none (the sign-on took no key)")));
  fact("Keys typed by", html_text(answered_by_text(report.by())));
  fact("Ended", html_text(ending.ended));
  int failed = 0;
  // Adds a bool as 0 or 1, which counts the failed tests.
  for (const RunReport::Test& t : report.tests()) failed += t.failed;
  fact("Tests", std::to_string(report.tests().size()) + " shown, " + std::to_string(failed) +
                    " failed");
  fact("Questions", std::to_string(report.questions().size()));
  std::string codes;
  for (const RunReport::ErrorBox& b : report.error_boxes()) codes += (codes.empty() ? "" : " ") + b.code;
  fact("Error boxes", codes.empty() ? "none" : html_text(codes));
  fact("Virtual time", fixed(seconds(ending.virtual_end), 3) + " s");
  fact("Wall time", fixed(ending.wall_seconds, 2) + " s");
  out << "</dl>\n";
  if (!report.scenario_text().empty())
    out << "<details><summary>The scenario's text</summary><pre>"
        << html_text(report.scenario_text()) << "</pre></details>\n";
  if (!report.keys_text().empty())
    out << "<details><summary>The key script</summary><pre>" << html_text(report.keys_text())
        << "</pre></details>\n";
  out << "</main></header>\n";
}

// ---- The timeline ---------------------------------------------------------------------------------

void timeline(std::ostream& out, const RunReport& report, const RunEnding& ending) {
  out << "<section id=\"tests\"><h2>Tests</h2>\n";
  if (report.tests().empty()) {
    out << "<p>No test came up.</p></section>\n";
    return;
  }
  // The end is the divisor for each position on the plot; the floor of a millisecond keeps a run
  // that ended at time 0 from dividing by zero.
  const double end = std::max(seconds(ending.virtual_end), 1e-3);
  constexpr double kWidth = 1000, kBar = 34;
  out << "<svg class=\"plot\" viewBox=\"0 0 " << kWidth << " 70\" role=\"img\" "
      << "aria-label=\"the tests over virtual time\">\n";
  out << "<rect x=\"0\" y=\"8\" width=\"" << kWidth << "\" height=\"" << kBar
      << "\" fill=\"#eef0f3\"/>\n";
  for (const RunReport::Test& t : report.tests()) {
    // Scales time to the 1,000 units of the plot. In a run of 200 s, a test up from 50 s to 60 s
    // starts at 250 and is 50 wide.
    const double x0 = seconds(t.at) / end * kWidth;
    // An end of -1 means the test was still up when the run stopped, so its bar reaches the right
    // edge.
    const double x1 = (t.end >= 0 ? seconds(t.end) : end) / end * kWidth;
    // A bar is drawn at least 1.5 units wide, so that a test replaced almost at once can still be
    // seen.
    out << "<rect x=\"" << fixed(x0, 1) << "\" y=\"8\" width=\"" << fixed(std::max(x1 - x0, 1.5), 1)
        << "\" height=\"" << kBar << "\" fill=\"" << (t.failed ? "#c62828" : "#1a7f37")
        << "\" stroke=\"#fff\"><title>test " << t.number << ' '
        << (t.failed ? "failed" : "passed") << " at " << fixed(seconds(t.at), 1)
        << " s</title></rect>\n";
    // A number needs about 14 units to fit in its bar; in a run of 200 s that is a test of 2.8 s.
    // Shorter ones are named by the bar's title and by the table below.
    if (x1 - x0 >= 14)
      out << "<text x=\"" << fixed((x0 + x1) / 2, 1) << "\" y=\"30\" text-anchor=\"middle\" "
          << "style=\"fill:#fff;font-size:12px\">" << t.number << "</text>\n";
  }
  for (const RunReport::ErrorBox& b : report.error_boxes()) {
    const double x = seconds(b.at) / end * kWidth;
    // The triangle's tip is at y 44, just under the bars, which end at 8 + 34 = 42, so it points
    // up at the moment the box was recorded.
    out << "<path d=\"M" << fixed(x, 1) << " 44 l-5 10 h10 z\" fill=\"#c62828\"><title>error box "
        << html_text(b.code) << "</title></path>\n";
  }
  // Five marks at the quarters of the run: 200 s gives 0, 50, 100, 150 and 200. The clamp moves
  // the outer two in by 16 units, because text centred on an edge would lose half of itself.
  for (int s = 0; s <= 4; ++s) {
    const double x = kWidth * s / 4;
    out << "<text x=\"" << fixed(std::clamp(x, 16.0, kWidth - 16), 1)
        << "\" y=\"66\" text-anchor=\"middle\">" << fixed(end * s / 4, 0) << " s</text>\n";
  }
  out << "</svg>\n<div class=\"scroll\"><table><tr><th>Test</th><th>Result</th><th>From (virtual s)"
      << "</th><th>To</th></tr>\n";
  for (const RunReport::Test& t : report.tests())
    out << "<tr><td>" << t.number << "</td><td class=\"" << (t.failed ? "bad" : "ok") << "\">"
        << (t.failed ? "failed" : "passed") << "</td><td>" << fixed(seconds(t.at), 3) << "</td><td>"
        << (t.end >= 0 ? fixed(seconds(t.end), 3) : "the end") << "</td></tr>\n";
  out << "</table></div></section>\n";
}

// ---- Questions and error boxes -----------------------------------------------------------------

void questions(std::ostream& out, const RunReport& report) {
  out << "<section id=\"questions\"><h2>Questions</h2>\n";
  if (report.questions().empty()) out << "<p>No question was answered.</p>\n";
  out << "<div class=\"cards\">\n";
  int n = 0;
  for (const RunReport::Question& q : report.questions()) {
    // Counts from 1 to match the summary's link. The card also carries the question's own number
    // as a data attribute, which is a separate value.
    ++n;
    out << "<article class=\"card question" << (q.answer == 'N' ? " failed" : "") << "\" id=\"q" << n
        << "\" data-question=\"" << q.number << "\">\n<h3>" << html_text(q.text) << "</h3>\n";
    picture(out, q.picture.get(), "the monitor at the answer to " + q.text, q.regions);
    out << "<dl class=\"facts\"><dt>Answer</dt><dd><span class=\"mark "
        << (q.answer == 'Y' ? "ok" : "bad") << "\">" << q.answer << "</span></dd>"
        << "<dt>By</dt><dd>" << html_text(answered_by_text(q.by)) << "</dd>"
        << "<dt>Reason</dt><dd>" << html_text(q.reason.empty() ? "-" : q.reason) << "</dd>"
        << "<dt>When</dt><dd>" << html_text(test_name(q.test)) << ", " << fixed(seconds(q.at), 3)
        << " s</dd></dl>\n</article>\n";
  }
  out << "</div></section>\n";
}

// The id of a card comes from the box's number, and the summary's link depends on that form. Cards
// keep the order of the report's list.
void error_boxes(std::ostream& out, const RunReport& report) {
  out << "<section id=\"errors\"><h2>Error boxes</h2>\n";
  if (report.error_boxes().empty()) out << "<p>No error box was shown.</p>\n";
  out << "<div class=\"cards\">\n";
  for (const RunReport::ErrorBox& b : report.error_boxes()) {
    out << "<article class=\"card error failed\" id=\"e" << b.number << "\">\n<h3>Error "
        << html_text(b.code) << "</h3>\n";
    picture(out, b.picture.get(), "the monitor with error box " + b.code);
    out << "<dl class=\"facts\"><dt>Code</dt><dd>" << html_text(b.code) << "</dd><dt>Message</dt><dd>"
        << html_text(b.message) << "</dd><dt>When</dt><dd>" << html_text(test_name(b.test)) << ", "
        << fixed(seconds(b.at), 3) << " s</dd></dl>\n</article>\n";
  }
  out << "</div></section>\n";
}

// ---- Test 23 ----------------------------------------------------------------------------------------

constexpr const char* kStepNames[diag::kLoopSteps] = {"1 kHz", "52 Hz", "3 kHz", "1 kHz, low level",
                                                      "silence"};

// Names the figure a step is judged by; the same limit entry gives the figure, its range and,
// through figure_text, the digits shown.
std::string figure_name(diag::LoopFigure f) {
  switch (f) {
    case diag::LoopFigure::LoopDelta: return "loop delta";
    case diag::LoopFigure::LoopMax: return "loop max";
    case diag::LoopFigure::Gain: return "gain";
  }
  return "";
}

// Gain is shown with three decimals because whole numbers would hide its differences; the loop
// figures are shown as whole numbers.
std::string figure_text(double v, diag::LoopFigure f) {
  return f == diag::LoopFigure::Gain ? fixed(v, 3) : fixed(v, 0);
}

// A dot plot of one step's passes against its limit: the allowed band, its lines, a dot a pass.
void limit_plot(std::ostream& out, const diag::LoopLimit& limit, const std::vector<double>& values,
                const std::vector<bool>& within) {
  // The axis starts from the limit's range and grows to take in the measured values, so a dot
  // outside the limits is drawn beside the band.
  double lo = limit.low, hi = limit.high;
  for (const double v : values) lo = std::min(lo, v), hi = std::max(hi, v);
  // Adds 15 % of the range and a fixed part on both sides. A limit of 100 to 200 with values
  // inside it gets 17, so the axis runs from 83 to 217. The fixed part also keeps the range above
  // zero when its two ends are equal, which the scaling below divides by.
  const double pad = (hi - lo) * 0.15 + (limit.figure == diag::LoopFigure::Gain ? 0.02 : 2);
  lo -= pad, hi += pad;
  // When the limit does not go below zero, the left padding stops just under zero: a limit of 0 to
  // 100 would start at -17 and starts at -2 instead.
  if (limit.low >= 0) lo = std::max(lo, limit.figure == diag::LoopFigure::Gain ? -0.02 : -2.0);
  constexpr double kW = 320, kH = 46, kLeft = 8, kRight = 8;
  // Maps the axis onto the width between the margins. With an axis of 83 to 217, the value 100
  // falls at 8 + 17 / 134 × 304, or 46.6.
  const auto x = [&](double v) { return kLeft + (v - lo) / (hi - lo) * (kW - kLeft - kRight); };
  out << "<svg class=\"plot limit\" viewBox=\"0 0 " << kW << ' ' << kH << "\" role=\"img\" "
      << "aria-label=\"" << figure_name(limit.figure) << " against its limit\">";
  out << "<rect x=\"" << fixed(x(limit.low), 1) << "\" y=\"6\" width=\""
      << fixed(x(limit.high) - x(limit.low), 1) << "\" height=\"22\" fill=\"#e3f2e6\"/>";
  for (const double l : {limit.low, limit.high})
    out << "<line x1=\"" << fixed(x(l), 1) << "\" x2=\"" << fixed(x(l), 1)
        << "\" y1=\"2\" y2=\"32\" stroke=\"#1a7f37\" stroke-width=\"2\"/><text x=\"" << fixed(x(l), 1)
        << "\" y=\"43\" text-anchor=\"middle\">" << figure_text(l, limit.figure) << "</text>";
  // values and within are read by the same index, so they must have the same length; the caller
  // fills both in one loop.
  for (std::size_t i = 0; i < values.size(); ++i)
    out << "<circle cx=\"" << fixed(x(values[i]), 1) << "\" cy=\"17\" r=\"5\" fill=\""
        << (within[i] ? "#1a7f37" : "#c62828") << "\" stroke=\"#000\"><title>pass " << i + 1 << ": "
        << figure_text(values[i], limit.figure) << "</title></circle>";
  out << "</svg>";
}

// The input and the looped signal of a pass, as factory mode plots them (1,050 values).
void trace_plot(std::ostream& out, const LoopFigures& f) {
  constexpr double kW = 1050, kH = 160;
  // Larger values are drawn higher, with 4 units kept free at top and bottom: 0 lies at 156, 4095
  // at 4 and the middle line's 2048 at 80. Values outside 0 to 4095 are held at the edge.
  const auto y = [&](int v) { return fixed(kH - 4 - std::clamp(v, 0, 4095) / 4095.0 * (kH - 8), 1); };
  const auto line = [&](const std::vector<std::int16_t>& values, const char* colour) {
    out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.2\" points=\"";
    // A value's index is its x position, so the plot's width of 1,050 gives one unit to a value,
    // and the grey block at 525 lies over the values its title names.
    for (std::size_t i = 0; i < values.size(); ++i) out << i << ',' << y(values[i]) << ' ';
    out << "\"/>";
  };
  out << "<svg class=\"plot trace\" viewBox=\"0 0 " << kW << ' ' << kH << "\" role=\"img\" "
      << "aria-label=\"the input and the looped signal\" preserveAspectRatio=\"none\">"
      << "<line x1=\"0\" x2=\"" << kW << "\" y1=\"" << y(2048) << "\" y2=\"" << y(2048)
      << "\" stroke=\"#ccc\"/><rect x=\"525\" y=\"0\" width=\"26\" height=\"" << kH
      << "\" fill=\"#f2f2f2\"><title>values 525 to 550, not measured</title></rect>";
  line(f.input, "#888");
  line(f.looped, "#c62828");
  out << "</svg>\n";
}

void loopback(std::ostream& out, const RunReport& report) {
  if (report.loop_passes().empty()) return;
  // The mode chooses both the limits shown and the ones within_limit judges by. A run without a
  // mode is treated like any other that is not factory mode.
  const bool factory = report.mode().value_or("") == "factory";
  out << "<section id=\"test23\"><h2>Test 23: the audio loop-back</h2>\n<p class=\"small\">The "
      << "figures are measured from the loop-back's rows as the card left them at the end of each "
      << "pass (the machine's probe), the way the diagnostics measure them; the limits are the "
      << "diagnostics' own for " << (factory ? "factory mode" : "normal and advanced mode")
      << ". In the traces the input is grey, the looped signal red.</p>\n";
  // Carries the loop delta of the latest step 0 pass into loop_figures for the passes that follow.
  // It lives outside the groups, so it is kept when another test's passes begin.
  std::optional<int> base;
  // The largest index there is, which no real test has, so the first pass always opens a group.
  std::size_t test = static_cast<std::size_t>(-1);
  std::vector<std::vector<LoopFigures>> steps;
  // Writes the cards of the group collected so far and empties it. The call made before the first
  // group finds nothing collected and returns, which keeps the starting value of `test` from being
  // used as an index.
  const auto flush = [&]() {
    if (steps.empty()) return;
    out << "<h3>Test 23 at " << fixed(seconds(report.tests()[test].at), 1) << " s</h3>\n"
        << "<div class=\"cards\">\n";
    for (int s = 0; s < diag::kLoopSteps; ++s) {
      const std::vector<LoopFigures>& passes = steps[static_cast<std::size_t>(s)];
      // A step with no passes gets no card; the code below also relies on this when it takes the
      // last pass.
      if (passes.empty()) continue;
      const diag::LoopLimit& limit = diag::kLoopLimits[factory ? 1 : 0][s];
      std::vector<double> values;
      std::vector<bool> within;
      for (const LoopFigures& f : passes) {
        values.push_back(limited_figure(f, limit.figure));
        within.push_back(within_limit(f, factory));
      }
      // The diagnostics check a step up to three times and pass it at the first check within.
      bool ok = false;
      // Only the first three passes decide the mark, though later ones still appear in the plot
      // and the table. Outside then within gives "within"; three outside followed by one within
      // stays "outside".
      for (std::size_t i = 0; i < within.size() && i < 3; ++i) ok = ok || within[i];
      out << "<article class=\"card step" << (ok ? "" : " failed") << "\" data-step=\"" << s
          << "\"><h3>Step " << s + 1 << ": " << kStepNames[s] << " <span class=\"mark "
          << (ok ? "ok" : "bad") << "\">" << (ok ? "within" : "outside") << "</span></h3>\n"
          << "<p>" << figure_name(limit.figure) << ' ';
      for (std::size_t i = 0; i < values.size(); ++i)
        out << (i ? ", " : "") << figure_text(values[i], limit.figure);
      out << "; the limit " << figure_text(limit.low, limit.figure) << " to "
          << figure_text(limit.high, limit.figure);
      if (passes.size() > 1) out << " (" << passes.size() << " passes)";
      out << "</p>\n";
      limit_plot(out, limit, values, within);
      out << "<div class=\"scroll\"><table class=\"figures\"><tr><th>pass</th><th></th><th>max</th>"
          << "<th>min</th><th>delta</th><th>gain</th></tr>";
      for (std::size_t i = 0; i < passes.size(); ++i) {
        const LoopFigures& p = passes[i];
        // A pass takes two rows, input and loop; its number and its gain span both. A pass without
        // a gain shows a dash.
        out << "<tr><td rowspan=\"2\">" << i + 1 << "</td><td>input</td><td>" << p.input_max
            << "</td><td>" << p.input_min << "</td><td>" << p.input_delta << "</td><td rowspan=\"2\">"
            << (p.gain ? fixed(*p.gain, 6) : "-") << "</td></tr><tr><td>loop</td><td>" << p.loop_max
            << "</td><td>" << p.loop_min << "</td><td>" << p.loop_delta << "</td></tr>";
      }
      out << "</table></div>\n";
      // The traces are those of the step's last pass, while the table above holds all of them.
      const LoopFigures& f = passes.back();
      trace_plot(out, f);
      out << "</article>\n";
    }
    out << "</div>\n";
    steps.clear();
  };
  for (const RunReport::LoopPass& pass : report.loop_passes()) {
    // A new group begins when the test index changes, so passes of one test must stand next to
    // each other in the report's list.
    if (pass.test != test) {
      flush();
      test = pass.test;
      steps.assign(diag::kLoopSteps, {});
    }
    // The figures are worked out before base is replaced. A step 0 pass is therefore given the
    // base of an earlier one, or none, and its own loop delta serves the passes after it.
    LoopFigures f = loop_figures(pass.slots, base);
    if (f.step == 0) base = f.loop_delta;
    // The step is used as an index into the group's lists, so it must lie from 0 up to, but not
    // including, kLoopSteps.
    steps[static_cast<std::size_t>(f.step)].push_back(std::move(f));
  }
  // The loop writes a group only when the next one starts, so the last group needs this call.
  flush();
  out << "</section>\n";
}

// ---- Tests 21 and 22 ------------------------------------------------------------------------------

std::string clip_name(int question) {
  switch (question) {
    case 210: return "the right channel, played before the answer";
    case 211: return "the left channel, played before the answer";
    case 220: return "the line audio heard during the recording";
    case 221: return "the recording's playback";
  }
  // Also serves the player of a tape without answers, for which speakers() passes 0.
  return "what the speakers played";
}

// The level of each channel over the tape in 50 ms frames (dBFS, -60 to 0), answers marked.
void level_plot(std::ostream& out, const RunReport::Tape& tape, const std::vector<Nanos>& marks) {
  // A frame is a twentieth of a second, 2,400 samples at 48,000 a second, and at least one sample,
  // so the division below cannot be by zero.
  const auto frame = static_cast<std::size_t>(std::max(1.0, tape.rate * 0.05));
  // Rounds up so that a short last frame is kept: 100,000 samples in frames of 2,400 make 42, the
  // last one holding 1,600.
  const std::size_t frames = (tape.left.size() + frame - 1) / frame;
  if (frames == 0) return;
  constexpr double kW = 1000, kH = 70, kGap = 18;
  const double duration = static_cast<double>(tape.left.size()) / tape.rate;
  out << "<svg class=\"plot levels\" viewBox=\"0 0 " << kW << ' ' << 2 * kH + 2 * kGap + 8
      << "\" role=\"img\" aria-label=\"the speakers' level per channel\">";
  for (int ch = 0; ch < 2; ++ch) {
    const std::vector<float>& v = ch == 0 ? tape.left : tape.right;
    const double top = kGap + ch * (kH + kGap);
    out << "<text x=\"2\" y=\"" << top - 4 << "\">" << (ch == 0 ? "left" : "right")
        << " channel, dBFS (−60 to 0)</text><rect x=\"0\" y=\"" << top << "\" width=\"" << kW
        << "\" height=\"" << kH << "\" fill=\"#f6f7f9\"/>";
    out << "<polyline fill=\"none\" stroke=\"" << (ch == 0 ? "#1565c0" : "#c62828")
        << "\" stroke-width=\"1.5\" points=\"";
    for (std::size_t k = 0; k < frames; ++k) {
      double sum = 0;
      const std::size_t a = k * frame, b = std::min(v.size(), a + frame);
      for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(v[i]) * v[i];
      // Divides by the samples really in the frame, so the short last frame is not drawn too
      // quiet. A frame past the end of a shorter channel counts as silence.
      const double rms = b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
      // Silence has no logarithm and is put at the floor of -60. An RMS of 0.1 gives -20 dB, drawn
      // 70 × 20 / 60 = 23.3 units below the top of its channel's box.
      const double db = std::clamp(rms > 0 ? 20 * std::log10(rms) : -60.0, -60.0, 0.0);
      out << fixed(static_cast<double>(k) / static_cast<double>(frames) * kW, 1) << ','
          << fixed(top + kH * (-db / 60), 1) << ' ';
    }
    out << "\"/>";
  }
  for (const Nanos m : marks) {
    // Places an answer by its time within the tape: 5 s into a tape of 20 s is at 250. The
    // duration is above zero here, since a tape without frames has returned.
    const double x = seconds(m - tape.start) / duration * kW;
    if (x < 0 || x > kW) continue;
    out << "<line x1=\"" << fixed(x, 1) << "\" x2=\"" << fixed(x, 1) << "\" y1=\"" << kGap
        << "\" y2=\"" << 2 * kH + 2 * kGap << "\" stroke=\"#000\" stroke-dasharray=\"4 3\"/>";
  }
  out << "<text x=\"" << kW - 2 << "\" y=\"" << 2 * kH + 2 * kGap + 6 << "\" text-anchor=\"end\">"
      << fixed(duration, 1) << " s</text></svg>\n";
}

void speakers(std::ostream& out, const RunReport& report) {
  if (report.tapes().empty()) return;
  out << "<section id=\"audio\"><h2>Tests 21 and 22: the speakers</h2>\n<p class=\"small\">The "
      << "level of each channel while the test was on the screen; a dashed line is an answer. "
      << "Each player holds what the speakers played up to that answer.</p>\n";
  for (const RunReport::Tape& tape : report.tapes()) {
    if (tape.left.empty() || tape.rate <= 0) continue;
    // The tape holds an index into tests(), not a test number; the number printed below comes from
    // the entry found there.
    const RunReport::Test& test = report.tests()[tape.test];
    // The answers given while the test was up, and what each followed.
    std::vector<const RunReport::Question*> answered;
    std::vector<Nanos> marks;
    for (const RunReport::Question& q : report.questions())
      if (q.at >= tape.start && q.at <= tape_end(tape)) answered.push_back(&q), marks.push_back(q.at);
    out << "<article class=\"card tape\"><h3>Test " << test.number << " at "
        << fixed(seconds(test.at), 1) << " s <span class=\"mark " << (test.failed ? "bad" : "ok")
        << "\">" << (test.failed ? "failed" : "passed") << "</span></h3>\n";
    level_plot(out, tape, marks);
    // Each clip starts where the one before it ended, so the players together follow the tape
    // without repeating sound. This needs the questions to be in order of time, as the report
    // keeps them.
    Nanos from = tape.start;
    for (const RunReport::Question* q : answered) {
      player(out, tape, from, q->at, clip_name(q->number) + " (" + q->text + " " + q->answer + ")");
      from = q->at;
    }
    // With no answer to lead up to, one player covers the tape to its end, under the same limit on
    // length as the others.
    if (answered.empty()) player(out, tape, from, tape_end(tape), clip_name(0));
    out << "</article>\n";
  }
  out << "</section>\n";
}

}  // namespace

// The run's video (--video-out): in the page itself when it is small enough to carry, else
// played from its file beside the page.
void video(std::ostream& out, const RunEnding& ending) {
  if (!ending.video) return;
  constexpr std::uintmax_t kCarried = 24u << 20;
  // With an error code, a file whose size cannot be read does not throw; it leads to the link
  // instead.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(*ending.video, ec);
  std::string source;
  // Up to and including 24 MiB, 25,165,824 bytes, the video is read whole into memory and carried
  // in the page.
  if (!ec && size <= kCarried) {
    // Binary mode matters on Windows, where text mode would alter line-ending bytes and spoil the
    // video.
    std::ifstream in(*ending.video, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    source = data_uri(ending.video_type, bytes.str());
  } else {
    source = ending.video_link;
  }
  // The note about the separate file appears only when the source is the link; with an embedded
  // video the page stands on its own.
  out << "<section id=\"video\"><h2>The run as video</h2>\n<p class=\"small\">The monitor and the "
      << "speakers over the whole run, on virtual time"
      << (source == ending.video_link ? " (played from " + html_text(ending.video_link) + ", beside this page)" : "")
      << ".</p>\n<video controls preload=\"metadata\" src=\"" << html_text(source) << "\"></video></section>\n";
}

void write_run_report_html(std::ostream& out, const RunReport& report, const RunEnding& ending) {
  const std::string verdict = report.verdict();
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>KORAX run: "
      << html_text(report.scenario_name().empty() ? "healthy card" : report.scenario_name())
      << " — " << (verdict.empty() ? "no verdict" : verdict) << "</title>\n<style>"
      << page_style() << "</style></head>\n<body>\n";
  header(out, report, ending);
  // The links to the video, tests 21 and 22 and test 23 are written under the same conditions as
  // their sections. A change to when a section is left out must be made here too, or the link
  // leads nowhere.
  out << "<main>\n<nav><a href=\"#tests\">Tests</a><a href=\"#questions\">Questions</a>"
      << "<a href=\"#errors\">Error boxes</a>"
      << (ending.video ? "<a href=\"#video\">The run as video</a>" : "")
      << (report.tapes().empty() ? "" : "<a href=\"#audio\">Tests 21 and 22</a>")
      << (report.loop_passes().empty() ? "" : "<a href=\"#test23\">Test 23</a>")
      << "<a href=\"#end\">End screen</a></nav>\n";
  timeline(out, report, ending);
  video(out, ending);
  questions(out, report);
  error_boxes(out, report);
  speakers(out, report);
  loopback(out, report);
  out << "<section id=\"end\"><h2>"
      << (report.end_picture_is_end_screen() ? "The end screen" : "The screen at the end")
      << "</h2>\n<div class=\"cards\"><div>";
  // The end picture may be missing, in which case picture() writes its placeholder. The heading
  // and the alternative text go by the same flag.
  picture(out, report.end_picture().get(),
          report.end_picture_is_end_screen() ? "the end-of-run screen" : "the screen at the end");
  out << "</div></div></section>\n</main>\n</body></html>\n";
}

}  // namespace korax::host
