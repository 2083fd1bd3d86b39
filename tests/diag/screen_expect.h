#pragma once
// Whole text screens as the tests expect them: a screen built from texts at rows and columns,
// compared cell by cell with what the program left, with the differing rows shown.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {

struct ExpectedScreen {
  Screen s;

  static ExpectedScreen filled(std::uint8_t ch, std::uint8_t attr) {
    ExpectedScreen e;
    e.s.chars.fill(ch);
    e.s.attrs.fill(attr);
    return e;
  }
  static ExpectedScreen over(const Screen& base) { return ExpectedScreen{base}; }

  // Text in one row; it must fit the row.
  ExpectedScreen& put(std::string_view text, std::uint8_t attr, int row, int col) {
    EXPECT_LE(col + static_cast<int>(text.size()), 80) << "expected text leaves row " << row;
    for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) < 80; ++i) {
      s.chars[row * 80 + col + static_cast<int>(i)] = static_cast<std::uint8_t>(text[i]);
      s.attrs[row * 80 + col + static_cast<int>(i)] = attr;
    }
    return *this;
  }
};

// Spaces to the width given.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.resize(width, ' ');
  return out;
}

// Every character and attribute of the 25 rows; a failure lists each differing row.
inline ::testing::AssertionResult SameScreen(const Screen& actual, const ExpectedScreen& expected) {
  std::ostringstream diff;
  int bad = 0;
  for (int r = 0; r < 25; ++r) {
    bool chars = actual.row(r) != expected.s.row(r);
    int attr_col = -1;
    for (int c = 0; c < 80 && attr_col < 0; ++c)
      if (actual.attr(r, c) != expected.s.attr(r, c)) attr_col = c;
    if (!chars && attr_col < 0) continue;
    ++bad;
    diff << "\nrow " << r << ":";
    if (chars) diff << "\n  got  [" << actual.row(r) << "]\n  want [" << expected.s.row(r) << "]";
    if (attr_col >= 0)
      diff << "\n  attribute at column " << attr_col << ": got 0x" << std::hex
           << int{actual.attr(r, attr_col)} << ", want 0x" << int{expected.s.attr(r, attr_col)}
           << std::dec;
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " rows differ" << diff.str();
}

}  // namespace korax::diag::testing
