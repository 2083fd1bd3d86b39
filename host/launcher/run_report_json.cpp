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

namespace korax::host {

namespace {

double seconds(machine::Nanos t) { return static_cast<double>(t) / 1e9; }

nlohmann::json test_or_null(int test) {
  return test < 0 ? nlohmann::json(nullptr) : nlohmann::json(test);
}

}  // namespace

nlohmann::json RunReport::json(const std::string& ended, machine::Nanos virtual_end,
                               double wall_seconds) const {
  nlohmann::json tests = nlohmann::json::array();
  for (const Test& t : tests_)
    tests.push_back({{"test", t.number},
                     {"result", t.failed ? "failed" : "passed"},
                     {"virtual_seconds", seconds(t.at)}});
  nlohmann::json questions = nlohmann::json::array();
  for (const Question& q : questions_)
    questions.push_back({{"question", q.number},
                         {"text", q.text},
                         {"answer", std::string(1, q.answer)},
                         {"by", std::string(answered_by_text(q.by))},
                         {"reason", q.reason},
                         {"test", test_or_null(q.test)},
                         {"virtual_seconds", seconds(q.at)}});
  nlohmann::json boxes = nlohmann::json::array();
  for (const ErrorBox& b : boxes_)
    boxes.push_back({{"number", b.number},
                     {"code", b.code},
                     {"message", b.message},
                     {"test", test_or_null(b.test)},
                     {"virtual_seconds", seconds(b.at)}});
  const std::string v = verdict();
  return {{"mode", mode_ ? nlohmann::json(*mode_) : nlohmann::json(nullptr)},
          {"tests", std::move(tests)},
          {"questions", std::move(questions)},
          {"error_boxes", std::move(boxes)},
          {"end_screen", end_screen_ ? nlohmann::json(*end_screen_) : nlohmann::json(nullptr)},
          {"verdict", v.empty() ? nlohmann::json(nullptr) : nlohmann::json(v)},
          {"ended", ended},
          {"virtual_seconds", seconds(virtual_end)},
          {"wall_seconds", wall_seconds}};
}

}  // namespace korax::host
