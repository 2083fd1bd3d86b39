#include "host/catalogue/case.h"

#include <sys/wait.h>

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "host/run_report_keys.h"
#include "machine/excerpt.h"
#include "machine/host_file.h"

namespace korax::catalogue {

namespace {

using nlohmann::json;
namespace keys = host::report_keys;

constexpr std::size_t kLargestFile = 1 << 20;

// The scenario's expectations; false with the reason when the file does not name them.
bool load_case(Case& c, std::string& why) {
  const auto text = read_small_file(c.scenario, why);
  if (!text) {
    why = machine::excerpt(c.scenario.string(), 200) + " " + why;
    return false;
  }
  const json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("expected") ||
      !doc["expected"].is_object()) {
    why = machine::path_text(c.scenario) + " names no \"expected\" object";
    return false;
  }
  const json& e = doc["expected"];
  if (e.contains("codes") && e["codes"].is_array())
    for (const json& code : e["codes"])
      if (code.is_string()) c.expected.push_back(code.get<std::string>());
  if (e.contains("end_screen") && e["end_screen"].is_string())
    c.expected_end = e["end_screen"].get<std::string>();
  return true;
}

// The last line a run wrote on its standard output and error, as a message shows it (at most
// 200 characters); empty when it wrote none.
std::string last_line(const fs::path& out) {
  std::string why;
  const auto text = read_small_file(out, why);
  if (!text) return {};
  std::string_view t = *text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  if (const auto nl = t.rfind('\n'); nl != std::string_view::npos) t.remove_prefix(nl + 1);
  // korax escapes what it quotes; a line of printable ASCII is shown as it is (but cut), any
  // other escaped.
  const bool printable =
      std::all_of(t.begin(), t.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
  if (printable) return std::string(t.substr(0, 200)) + (t.size() > 200 ? "..." : "");
  return machine::excerpt(t, 200);
}

}  // namespace

std::optional<std::string> read_small_file(const fs::path& p, std::string& why) {
  return machine::read_text_file(p, kLargestFile, why);
}

// A folder's own files in name order, then each inner folder's (the fault strengths stand in a
// folder of their own). A folder that cannot be walked adds what was found.
std::vector<fs::path> scenario_files(const std::vector<fs::path>& inputs) {
  std::vector<fs::path> files;
  for (const fs::path& in : inputs) {
    std::error_code ec;
    if (fs::is_directory(in, ec)) {
      std::vector<fs::path> here;
      for (fs::recursive_directory_iterator it(in, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") here.push_back(it->path());
      std::sort(here.begin(), here.end(), [](const fs::path& a, const fs::path& b) {
        return a.parent_path() != b.parent_path() ? a.parent_path() < b.parent_path() : a < b;
      });
      files.insert(files.end(), here.begin(), here.end());
    } else {
      files.push_back(in);
    }
  }
  return files;
}

// Two scenarios of one name (from two folders, or one given twice) get files of their own, the
// second "name-2", and so on.
bool load_cases(const std::vector<fs::path>& files, std::vector<Case>& cases) {
  std::set<std::string> names;
  for (const fs::path& f : files) {
    Case c;
    c.scenario = f;
    c.name = f.stem().string();
    for (int n = 2; names.count(c.name) != 0; ++n)
      c.name = f.stem().string() + "-" + std::to_string(n);
    names.insert(c.name);
    c.index = cases.size();
    std::string why;
    if (!load_case(c, why)) {
      std::cerr << "korax-catalogue: " << why << '\n';
      return false;
    }
    cases.push_back(std::move(c));
  }
  if (cases.empty()) {
    std::cerr << "korax-catalogue: no scenarios\n";
    return false;
  }
  return true;
}

void finish(Case& c, int wait_status, const fs::path& out_dir) {
  c.wall = std::chrono::duration<double>(Clock::now() - c.started).count();
  c.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::string why;
  if (c.out && !c.out->commit(why)) c.out->discard();
  const auto text = read_small_file(out_dir / (c.name + ".report.json"), why);
  const json report = text ? json::parse(*text, nullptr, false) : json();
  if (c.timed_out) {
    c.problem = "stopped after the time-out";
  } else if (!report.is_object()) {
    // What korax said, when it said anything: its last line (a run refused says why in one).
    c.problem = "no report (exit status " + std::to_string(c.status) + ")";
    if (const std::string said = last_line(out_dir / (c.name + ".out.txt")); !said.empty())
      c.problem += ": " + said;
  } else {
    for (const json& box : report.value(keys::kErrorBoxes, json::array())) {
      if (!box.is_object()) continue;
      c.shown.push_back(box.value(keys::kCode, "?"));
      if (c.first_box.empty()) c.first_box = box.value(keys::kCode, "?") + " " + box.value(keys::kMessage, "");
    }
    for (const json& q : report.value(keys::kQuestions, json::array()))
      if (q.is_object() && q.value(keys::kAnswer, "") == "N") {
        c.first_n = q.value(keys::kText, "");
        c.first_n_reason = q.value(keys::kReason, "");
        break;
      }
    const json end = report.value(keys::kEndScreen, json());
    c.end = end.is_string() ? end.get<std::string>() : "-";
    c.virtual_seconds = report.value(keys::kVirtualSeconds, 0.0);
    if (c.status != 0) c.problem = "exit status " + std::to_string(c.status);
    else if (c.shown != c.expected) c.problem = "other codes";
    else if (c.expected_end && c.end != *c.expected_end) c.problem = "other end screen";
  }
}

}  // namespace korax::catalogue
