// The screens' drawing operations: each draws one recurring element at the place the screen
// vocabulary gives it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "diag/korax.h"
#include "diag/shell/screen.h"

namespace korax::diag {

// The height comes from the number of rows: n rows take n + 2 screen lines, so the sign-on box,
// with five rows and top 12, covers 12 to 18. Box::row cuts text longer than the inside width.
void Korax::draw_box(const screen::Box& box, std::uint8_t attr,
                     std::span<const std::string_view> rows) {
  std::int16_t r = box.top;
  printext(box.top_edge(), attr, r++, box.col);
  for (std::string_view text : rows) printext(box.row(text), attr, r++, box.col);
  printext(box.bottom_edge(), attr, r, box.col);
}

// The fixed width holds for numbers 0 to 99; a third digit would make it nine.
void Korax::title(std::int16_t test, std::uint8_t attr) {
  const std::string number = std::to_string(test);
  // Eight characters whatever the number: "TEST  #2", "TEST #21".
  const std::string text = (number.size() == 1 ? "TEST  #" : "TEST #") + number;
  printext(text, attr, screen::title::kRow, screen::title::kCol);
}

// The labels of 32 characters fill columns 22 to 53, right up to the result at 54.
void Korax::bringup_step(screen::bringup::Step step, std::string_view label) {
  printext(label, screen::kNormal, screen::bringup::row(step), screen::bringup::kLabelCol);
}

// Pass the label's step again to land on its row: Step::Interrupt is 4, giving row 5 + 4 = 9.
void Korax::bringup_result(screen::bringup::Step step, std::string_view result) {
  printext(result, screen::kNormal, screen::bringup::row(step), screen::bringup::kResultCol);
}

// Only draws; end_of_run does the waiting for Enter.
void Korax::end_of_run_screen(bool passed) {
  using namespace screen::endrun;
  clear(screen::kNormal);
  // The verdicts are 39 and 26 characters long, so each needs its own column to sit centred.
  if (passed)
    printext("DIAGNOSTICS HAS SUCCESSFULLY COMPLETED.", screen::kNormal, kVerdictRow, kPassedCol);
  else
    printext("DIAGNOSTICS HAS COMPLETED.", screen::kNormal, kVerdictRow, kFailedCol);
  printext("Remove the diskette from drive A and press Ctrl, Alt and the Del keys", screen::kNormal,
           kTextRow, kTextCol);
  printext("together at the same time to return to DOS or Kestrel. Or press Enter to",
           screen::kNormal, kTextRow + 1, kTextCol);
  printext("to run Diagnostics again.", screen::kNormal, kTextRow + 2, kAgainCol);
}

}  // namespace korax::diag
