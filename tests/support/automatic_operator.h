#pragma once
// The automatic operator: a person at the monitor who runs the diagnostics by what the screen
// shows. Each time the program waits for a key it takes a moment, looks at the composed picture
// (RGB pixels, nothing else of the machine), reads the text on it, and answers: Enter on the
// sign-on, prerequisites and error boxes (noting the code), Esc on a help box or a controls
// screen, and Y or N to a question by the question's rule, which looks at the places the
// question points to. It does as test 5 asks with the cables (unplug V3, and plug it back when
// told), unless told not to. At the end-of-run screen it stops the machine.
//
// The rules, one per question, are in one table in automatic_operator.cpp.

#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/vga.h"

namespace korax::testing {

// What the operator remembers between questions (test 3's bars, for its second question).
struct OperatorMemory {
  std::vector<int> bars;  // the colour classes of the first screen's bars, left to right
};

class AutomaticOperator : public machine::Frontend {
 public:
  explicit AutomaticOperator(machine::Machine& machine) : machine_(machine) {}

  // One key the operator gave, and why.
  struct Step {
    std::string screen;  // the question, or what the screen was
    char key;            // 'Y', 'N', 'E' Enter, 'X' Esc
    std::string seen;    // what the rule found (for a failing test's message)
  };
  std::vector<Step> steps;
  std::vector<std::string> codes;  // the codes of the error boxes, in order
  std::string verdict;             // the end-of-run screen's line
  bool follows_cable_prompts = true;
  // How many dots past its grid line the right edge of a test 7 image may lie for the fit to
  // count as exact (the left and bottom edges: 3).
  int right_fit_slack = 3;

  void key_needed(machine::Pc& pc) override;
  void poll(machine::Pc&) override {}

  // The answers given, as a string of Y and N.
  std::string answers() const;

 private:
  machine::RgbImage look_after(machine::Pc& pc, double seconds);

  machine::Machine& machine_;
  OperatorMemory memory_;
  bool v3_unplugged_ = false;
};

}  // namespace korax::testing
