// The run report's JSON writer (--report FILE.json): the words and numbers of the run.
//
//   {"mode": "normal" | "advanced" | "factory" | null,
//    "tests": [{"test": 24, "result": "passed" | "failed", "virtual_seconds": x}, …],
//    "questions": [{"question": 10, "text": "…", "answer": "Y", "by": "the automatic operator",
//                   "reason": "…", "test": 1, "virtual_seconds": x}, …],
//    "error_boxes": [{"number": 1, "code": "V100", "message": "Error VGA pass through.",
//                     "test": 1, "virtual_seconds": x}, …],
//    "end_screen": "DIAGNOSTICS HAS COMPLETED." | null, "verdict": "passed" | "failed" | null,
//    "ended": "the end-of-run screen" | "…", "virtual_seconds": x, "wall_seconds": y}

#include "host/launcher/run_report.h"
#include "host/run_report_keys.h"

namespace korax::host {

namespace {

using namespace report_keys;

double seconds(machine::Nanos t) { return static_cast<double>(t) / 1e9; }

nlohmann::json test_or_null(int test) {
  return test < 0 ? nlohmann::json(nullptr) : nlohmann::json(test);
}

}  // namespace

nlohmann::json RunReport::json(const std::string& ended, machine::Nanos virtual_end,
                               double wall_seconds) const {
  nlohmann::json tests = nlohmann::json::array();
  for (const Test& t : tests_)
    tests.push_back({{kTest, t.number},
                     {kResult, t.failed ? "failed" : "passed"},
                     {kVirtualSeconds, seconds(t.at)}});
  nlohmann::json questions = nlohmann::json::array();
  for (const Question& q : questions_)
    questions.push_back({{kQuestion, q.number},
                         {kText, q.text},
                         {kAnswer, std::string(1, q.answer)},
                         {kBy, std::string(answered_by_text(q.by))},
                         {kReason, q.reason},
                         {kTest, test_or_null(q.test)},
                         {kVirtualSeconds, seconds(q.at)}});
  nlohmann::json boxes = nlohmann::json::array();
  for (const ErrorBox& b : boxes_)
    boxes.push_back({{kNumber, b.number},
                     {kCode, b.code},
                     {kMessage, b.message},
                     {kTest, test_or_null(b.test)},
                     {kVirtualSeconds, seconds(b.at)}});
  const std::string v = verdict();
  return {{kMode, mode_ ? nlohmann::json(*mode_) : nlohmann::json(nullptr)},
          {kTests, std::move(tests)},
          {kQuestions, std::move(questions)},
          {kErrorBoxes, std::move(boxes)},
          {kEndScreen, end_screen_ ? nlohmann::json(*end_screen_) : nlohmann::json(nullptr)},
          {kVerdict, v.empty() ? nlohmann::json(nullptr) : nlohmann::json(v)},
          {kEnded, ended},
          {kVirtualSeconds, seconds(virtual_end)},
          {kWallSeconds, wall_seconds}};
}

}  // namespace korax::host
