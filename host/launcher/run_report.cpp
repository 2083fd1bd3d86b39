#include "host/launcher/run_report.h"

#include <cctype>

#include "host/launcher/snapshot.h"
#include "host/launcher/transcript.h"
#include "host/operator/automatic_operator.h"
#include "machine/vga.h"

namespace korax::host {

namespace {

bool contains(const std::vector<std::string>& rows, std::string_view what) {
  for (const std::string& row : rows)
    if (row.find(what) != std::string::npos) return true;
  return false;
}

// A row of a box without its sides and the blanks around its text.
std::string box_text(std::string row) {
  for (const std::string_view side : {"\u2502", "\u2551"})
    for (std::size_t at; (at = row.find(side)) != std::string::npos;) row.replace(at, side.size(), " ");
  const std::size_t first = row.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return row.substr(first, row.find_last_not_of(' ') - first + 1);
}

// The test whose screen is up, by its title; -1 for a screen of no test (the menu); 0 when the
// screen says nothing either way. The title stands on row 0; test 23 writes a line to standard
// output at the bottom, which scrolls its title away and brings its heading to row 0.
int title_of(const machine::Pc& pc) {
  for (int row = 0; row < 2; ++row) {
    const std::string text = pc.row_text(row);
    if (text.find("QUORVANE VIDEO ADAPTER DIAGNOSTICS TEST #12") != std::string::npos) return 10;
    if (text.find("QUORVANE AUDIO") != std::string::npos) return 24;
    if (row == 0 && text.find("    Audio Loop Back") != std::string::npos) return 23;
    if (row == 1 && text.find("QUORVANE VIDEO ADAPTER DIAGNOSTICS") != std::string::npos)
      return -1;  // the test menu
    for (const std::string_view mark : {"TEST  #", "TEST #"}) {
      const std::size_t at = text.find(mark);
      if (at == std::string::npos) continue;
      int n = 0;
      for (std::size_t i = at + mark.size();
           i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 1000; ++i)
        n = n * 10 + (text[i] - '0');
      if (n > 0) return n;
    }
  }
  return 0;
}

}  // namespace

std::vector<std::string> screen_rows(const machine::Pc& pc) {
  std::vector<std::string> rows;
  const machine::Vga& vga = pc.vga();
  if (!vga.graphics()) {
    for (int r = 0; r < machine::Pc::kTextRows; ++r) rows.push_back(pc.row_text(r));
    return rows;
  }
  const auto& cells = vga.text_cells();
  const int cols = vga.mode().cols;
  for (int r = 0; r < vga.mode().rows; ++r) {
    std::string row;
    for (int c = 0; c < cols; ++c) {
      const std::uint8_t ch = cells[static_cast<std::size_t>(r * cols + c)].ch;
      row.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ' ');
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void RunReport::fail_current() {
  if (current_ >= 0) tests_[static_cast<std::size_t>(current_)].failed = true;
}

void RunReport::poll(const machine::Pc& pc) {
  if (pc.vga().graphics()) return;  // the text screen behind a graphics mode is not shown
  const int title = title_of(pc);
  if (title == 0) return;
  if (title < 0) {
    current_ = -1;
    return;
  }
  if (current_ >= 0 && tests_[static_cast<std::size_t>(current_)].number == title) return;
  tests_.push_back({title, false, pc.now()});
  current_ = static_cast<int>(tests_.size()) - 1;
}

void RunReport::key_needed(const machine::Pc& pc) {
  poll(pc);
  for (const std::string& row : screen_rows(pc)) {
    const std::size_t at = row.find("DIAGNOSTICS HAS");
    if (at == std::string::npos) continue;
    end_screen_ = box_text(row);
    current_ = -1;
  }
}

void RunReport::key_taken(const machine::Pc& pc, machine::Key key) {
  poll(pc);
  const std::vector<std::string> rows = screen_rows(pc);
  const char ch = static_cast<char>(std::toupper(key.ascii));
  if (contains(rows, "Diagnostics Version") && !mode_) {
    if (key.ascii == 0x0D) mode_ = "normal";
    if (key.ascii == 0x01) mode_ = "advanced";
    if (key.ascii == 0x06) mode_ = "factory";
  }
  const int test = current_ >= 0 ? tests_[static_cast<std::size_t>(current_)].number : -1;
  const double at = static_cast<double>(pc.now()) / 1e9;
  // An error box takes one key: Enter, or in factory mode Y or N to "Continue?".
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t mark = rows[r].find("ERROR #");
    if (mark == std::string::npos) continue;
    const bool continue_box = contains(rows, "Continue? (Y/N).");
    if (!(continue_box ? ch == 'Y' || ch == 'N' : key.ascii == 0x0D)) return;
    std::string code = rows[r].substr(mark + 7);
    code = code.substr(0, code.find(' '));
    const std::string message = r + 2 < rows.size() ? box_text(rows[r + 2]) : "";
    boxes_.push_back({{"number", boxes_.size() + 1},
                      {"code", code},
                      {"message", message},
                      {"test", test < 0 ? nlohmann::json(nullptr) : nlohmann::json(test)},
                      {"virtual_seconds", at}});
    fail_current();
    reason_ = standing_reason_;
    return;
  }
  if (ch != 'Y' && ch != 'N') return;
  const std::optional<op::QuestionRule> asked = op::identify_question(rows);
  if (!asked) return;
  questions_.push_back({{"question", asked->number},
                        {"text", std::string(asked->question)},
                        {"answer", std::string(1, ch)},
                        {"reason", reason_},
                        {"test", test < 0 ? nlohmann::json(nullptr) : nlohmann::json(test)},
                        {"virtual_seconds", at}});
  if (ch == 'N') fail_current();
  reason_ = standing_reason_;
}

nlohmann::json RunReport::json(const std::string& ended, machine::Nanos virtual_end,
                               double wall_seconds) const {
  nlohmann::json tests = nlohmann::json::array();
  for (const Test& t : tests_)
    tests.push_back({{"test", t.number},
                     {"result", t.failed ? "failed" : "passed"},
                     {"virtual_seconds", static_cast<double>(t.at) / 1e9}});
  nlohmann::json verdict = nullptr;
  if (end_screen_)
    verdict = end_screen_->find("SUCCESSFULLY") != std::string::npos ? "passed" : "failed";
  return {{"mode", mode_ ? nlohmann::json(*mode_) : nlohmann::json(nullptr)},
          {"tests", std::move(tests)},
          {"questions", questions_},
          {"error_boxes", boxes_},
          {"end_screen", end_screen_ ? nlohmann::json(*end_screen_) : nlohmann::json(nullptr)},
          {"verdict", std::move(verdict)},
          {"ended", ended},
          {"virtual_seconds", static_cast<double>(virtual_end) / 1e9},
          {"wall_seconds", wall_seconds}};
}

void ObservedFrontend::key_needed(machine::Pc& pc) {
  if (report_) report_->key_needed(pc);
  inner_.key_needed(pc);
}

void ObservedFrontend::poll(machine::Pc& pc) {
  if (report_) report_->poll(pc);
  inner_.poll(pc);
}

void ObservedFrontend::key_taken(machine::Pc& pc, machine::Key key) {
  if (report_) report_->key_taken(pc, key);
  if (transcript_) transcript_->key_taken(pc, key, note_);
  note_.clear();
  if (snapshots_) snapshots_->key_taken();
  inner_.key_taken(pc, key);
}

}  // namespace korax::host
