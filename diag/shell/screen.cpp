// Drawing a box of the screen vocabulary in one go.

#include <cstdint>
#include <span>
#include <string_view>

#include "diag/korax.h"

namespace korax::diag {

void Korax::draw_box(const screen::Box& box, std::uint8_t attr,
                     std::span<const std::string_view> rows) {
  std::int16_t r = box.top;
  printext(box.top_edge(), attr, r++, box.col);
  for (std::string_view text : rows) printext(box.row(text), attr, r++, box.col);
  printext(box.bottom_edge(), attr, r, box.col);
}

}  // namespace korax::diag
