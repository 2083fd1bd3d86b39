/*
 * Shows finished cases in two forms, as fixed-width rows on standard output and as an HTML page
 * with a link to each run's report. In both, a case passes when its `problem` is empty, and
 * joined() and end_word() give the two forms the same cell texts. print_table() keeps the order it
 * is given, while write_page() puts mismatches first, copies the reports into the folder
 * runs_folder() names, and builds the whole page in memory before handing it to its target.
 */
#include "host/catalogue/table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "host/html_text.h"
#include "machine/excerpt.h"

namespace korax::catalogue {

namespace {

// A file name as a link's address: every byte but letters, digits and "-._~" percent-encoded.
std::string link_to(const std::string& name) {
  // "a b#1.html" becomes "a%20b%231.html". A "/" is encoded too, so a caller has to encode the
  // parts of a path one by one.
  std::string out;
  for (const char ch : name) {
    // std::isalnum() is undefined for a negative char, and %02X would print a sign-extended byte
    // with more than two digits.
    const auto b = static_cast<unsigned char>(ch);
    if (std::isalnum(b) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out.push_back(ch);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", b);
      out += code;
    }
  }
  return out;
}

}  // namespace

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
  return out.empty() ? "-" : out;
}

// The longer verdict is tested first, because a text with both words would otherwise be cut down
// to "completed". A text with neither is returned as it is, such as the "-" of a run without an
// end screen in its summary.
std::string end_word(const std::string& end) {
  if (end.find("SUCCESSFULLY") != std::string::npos) return "successfully completed";
  if (end.find("COMPLETED") != std::string::npos) return "completed";
  return end;
}

int print_table(const std::vector<Case>& cases, const std::string& summary) {
  int passed = 0, failed = 0;
  std::printf("%-32s %-12s %-12s %-24s %-9s %9s %7s\n", "scenario", "expected", "shown",
              "end screen", "verdict", "virtual s", "wall s");
  for (const Case& c : cases) {
    const bool ok = c.problem.empty();
    (ok ? passed : failed) += 1;
    // What a scenario's file name and its report hold is shown escaped, a row to a line.
    const auto cell = [](const std::string& text) { return machine::excerpt(text, 200); };
    // The widths are minimums: a longer cell pushes its row to the right and is not cut to the
    // column. The strings behind the c_str() calls live until printf returns.
    std::printf("%-32s %-12s %-12s %-24s %-9s %9.1f %7.2f%s\n", cell(c.name).c_str(),
                cell(joined(c.expected)).c_str(), cell(joined(c.shown)).c_str(),
                cell(end_word(c.end)).c_str(),
                ok ? "ok" : "MISMATCH", c.virtual_seconds, c.wall,
                ok ? "" : ("  (" + c.problem + ")").c_str());
  }
  std::printf("%s\n", summary.c_str());
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed;
}

// Only the last extension goes: "night.1.html" has "night.1-runs".
fs::path runs_folder(const fs::path& page) {
  return page.parent_path() / (page.stem().string() + "-runs");
}

// The page's table, mismatches first and marked, each row opening the run's own page (copied
// from the run's folder into the runs' folder).
bool write_page(host::OutputFile& target, const fs::path& page, const std::vector<Case>& cases,
                double all_wall, std::string& why) {
  const fs::path runs = runs_folder(page);
  std::error_code ec;
  // A folder left from an earlier run is no error here.
  fs::create_directories(runs, ec);
  if (ec) {
    why = "cannot make " + machine::path_text(runs) + ": " + ec.message();
    return false;
  }
  // Sorting pointers leaves `cases` alone, and the stable sort keeps list order within each group:
  // ok A, bad B, ok C, bad D come out as B, D, A, C.
  std::vector<const Case*> order;
  for (const Case& c : cases) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [](const Case* a, const Case* b) {
    return !a->problem.empty() && b->problem.empty();
  });
  // Counted ahead of the rows, since the title and the header already show the number.
  int mismatches = 0;
  for (const Case& c : cases) mismatches += !c.problem.empty();
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>KORAX fault catalogue: " << mismatches << " mismatches</title>\n<style>"
      << host::page_style() << "</style></head>\n<body>\n<header class=\"run "
      << (mismatches == 0 ? "passed" : "failed") << "\"><main><h1>KORAX fault catalogue</h1>\n"
      << "<p class=\"verdict\">" << cases.size() - static_cast<std::size_t>(mismatches)
      << " as expected, " << mismatches << " mismatches</p>\n<p class=\"small\">" << cases.size()
      << " scenarios run with the automatic operator in " << std::fixed;
  out.precision(1);
  out << all_wall << " s of wall time. Each scenario opens its run's report.</p></main></header>\n"
      << "<main><div class=\"scroll\"><table class=\"catalogue\"><tr><th>Scenario</th>"
      << "<th>Expected codes</th><th>Codes shown</th><th>End screen</th><th>Verdict</th>"
      << "<th>What failed first</th><th>Virtual s</th><th>Wall s</th></tr>\n";
  for (const Case* c : order) {
    const bool ok = c->problem.empty();
    const std::string file = c->name + ".html";
    // The error_code form reports a failed copy instead of throwing, so a run that left no report
    // only loses its link and the page is still made. Overwriting lets a new page replace the
    // copies of an earlier one.
    const bool copied = fs::copy_file(c->files / (c->name + ".report.html"), runs / file,
                                      fs::copy_options::overwrite_existing, ec) &&
                        !ec;
    out << "<tr class=\"" << (ok ? "ok" : "mismatch") << "\"><td>";
    // The address is relative to the page, so the page and its folder can be moved together; "x 1"
    // on catalogue.html links to "catalogue-runs/x%201.html".
    if (copied)
      out << "<a href=\"" << host::html_text(link_to(runs.filename().string()) + "/" + link_to(file))
          << "\">" << host::html_text(c->name) << "</a>";
    else
      out << host::html_text(c->name) << " <span class=\"small\">(no page)</span>";
    out << "</td><td>" << host::html_text(joined(c->expected)) << "</td><td>"
        << host::html_text(joined(c->shown)) << "</td><td>" << host::html_text(end_word(c->end))
        << "</td><td>"
        << (ok ? "<span class=\"mark ok\">ok</span>"
               : "<span class=\"mark bad\">MISMATCH</span> " + host::html_text(c->problem))
        << "</td><td class=\"small\">";
    // The run's summary in a line: the first answer N and why, the first error box.
    if (!c->first_n.empty())
      out << "<span class=\"first-n\">" << host::html_text(c->first_n)
          << " <span class=\"mark bad\">N</span> " << host::html_text(c->first_n_reason) << "</span>";
    // The line break is needed only when an answer N stands above the box.
    if (!c->first_box.empty())
      out << (c->first_n.empty() ? "" : "<br>") << "<span class=\"first-box\">"
          << host::html_text(c->first_box) << "</span>";
    if (c->first_n.empty() && c->first_box.empty()) out << "-";
    out << "</td><td>";
    // Precision stays set on the stream, so each row goes back to 1 after the wall time of the row
    // before set it to 2.
    out.precision(1);
    out << c->virtual_seconds << "</td><td>";
    out.precision(2);
    out << c->wall << "</td></tr>\n";
  }
  out << "</table></div></main>\n</body></html>\n";
  // Written beside its place (begun before the runs) and put there whole, as every output of
  // the runner.
  if (!target.write_whole(out.str(), why)) {
    why = host::cannot_write(page, why);
    return false;
  }
  return true;
}

}  // namespace korax::catalogue
