#pragma once
// The run report (--report FILE.json): what a run showed, in order, as the screen showed it. It
// watches the program's screen through the front end's hooks: the title of each test as it comes
// up (looked at every poll, so that tests that ask nothing are seen too), each question answered
// (the question read from the screen, the key, and the reason the front end gave), each error
// box when its key is taken, and the end-of-run screen.
//
//   {"mode": "normal" | "advanced" | "factory" | null,
//    "tests": [{"test": 24, "result": "passed" | "failed", "virtual_seconds": x}, …],
//    "questions": [{"question": 10, "text": "…", "answer": "Y", "reason": "…", "test": 1,
//                   "virtual_seconds": x}, …],
//    "error_boxes": [{"number": 1, "code": "V100", "message": "Error VGA pass through.",
//                     "test": 1, "virtual_seconds": x}, …],
//    "end_screen": "DIAGNOSTICS HAS COMPLETED." | null, "verdict": "passed" | "failed" | null,
//    "ended": "end screen" | "…", "virtual_seconds": x, "wall_seconds": y}
//
// A test failed when an error box was shown or a question was answered N while it was on the
// screen; it passed otherwise.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/pc.h"

namespace korax::host {

class RunReport {
 public:
  // The program's screen looked at: a test's title may have come up.
  void poll(const machine::Pc& pc);
  // The program waits for a key: the end-of-run screen may be up.
  void key_needed(const machine::Pc& pc);
  // The program took a key: the answer to a question, an error box, the sign-on's choice.
  void key_taken(const machine::Pc& pc, machine::Key key);
  // Why the front end gives the next Y or N.
  void reason(std::string why) { reason_ = std::move(why); }
  // The reason of every answer that is given no other (a key script's keys).
  void standing_reason(std::string why) {
    standing_reason_ = why;
    reason_ = std::move(why);
  }

  // The report, with how the run ended and the clocks at its end.
  nlohmann::json json(const std::string& ended, machine::Nanos virtual_end,
                      double wall_seconds) const;

 private:
  struct Test {
    int number;
    bool failed;
    machine::Nanos at;
  };
  void fail_current();

  std::optional<std::string> mode_;
  std::vector<Test> tests_;
  int current_ = -1;  // index into tests_ of the test on the screen, -1 for none
  nlohmann::json questions_ = nlohmann::json::array();
  nlohmann::json boxes_ = nlohmann::json::array();
  std::optional<std::string> end_screen_;
  std::string reason_;
  std::string standing_reason_;
};

// The text a person reads on the program's screen now, a string a row: the text screen in text
// modes; in graphics modes what the graphics library wrote (titles, questions).
std::vector<std::string> screen_rows(const machine::Pc& pc);

// A front end seen by a report, and (for a front end that does not keep them itself) by the
// transcript and the snapshots. Everything goes on to `inner`.
class ObservedFrontend : public machine::Frontend {
 public:
  ObservedFrontend(machine::Frontend& inner, RunReport* report, class Transcript* transcript,
                   class Snapshots* snapshots)
      : inner_(inner), report_(report), transcript_(transcript), snapshots_(snapshots) {}

  // A line for the transcript under the next key taken.
  void note(std::string line) { note_ = std::move(line); }

  void key_needed(machine::Pc& pc) override;
  void key_wanted(machine::Pc& pc) override { inner_.key_wanted(pc); }
  void poll(machine::Pc& pc) override;
  void key_taken(machine::Pc& pc, machine::Key key) override;
  void bell(machine::Pc& pc) override { inner_.bell(pc); }
  // The report looks at the screen as the wait begins (key_needed); the screen does not change
  // while the program waits.
  machine::Nanos idle_poll_due(const machine::Pc& pc) const override { return inner_.idle_poll_due(pc); }

 private:
  machine::Frontend& inner_;
  RunReport* report_;
  Transcript* transcript_;
  Snapshots* snapshots_;
  std::string note_;
};

}  // namespace korax::host
