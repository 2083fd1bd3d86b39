#pragma once
// The transcript of a run: each time the program takes a key, the screen as the operator saw it
// when the key was pressed, under a header "=== key N <token> t=<virtual seconds>". The
// automatic operator's reason for the key stands on the line after the header, after "--- ".

#include <ostream>
#include <string>
#include <string_view>

#include "machine/pc.h"

namespace korax::host {

class Transcript {
 public:
  explicit Transcript(std::ostream& out) : out_(out) {}
  void key_taken(const machine::Pc& pc, machine::Key key, std::string_view note = {});
  // The error of the first write that failed (EPIPE when a pipe's reader has gone), or 0.
  int failure() const { return failure_; }

 private:
  std::ostream& out_;
  int count_ = 0;
  int failure_ = 0;
};

// Virtual time in seconds with six decimals, as the transcript and the reports show it.
std::string virtual_seconds(machine::Nanos t);

}  // namespace korax::host
