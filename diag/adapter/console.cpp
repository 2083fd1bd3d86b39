// Console and BIOS services: text straight into the colour text memory, timed waits on the DOS
// clock, keys, the bell, the border colour and the video mode. They keep no state.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::int64_t kHundredthsPerDay = 8'640'000;  // 24:00:00.00

std::int32_t hundredths_since_midnight(const machine::TimeOfDay& t) {
  return t.hours * 360000 + t.minutes * 6000 + t.seconds * 100 + t.hundredths;
}

}  // namespace

void Korax::printext(std::string_view mess, std::uint8_t attr, std::int16_t row, std::int16_t col) {
  if (row < 0 || row > 24 || col < 0 || col > 79) return;
  // Text running past column 79 goes on at column 0 of the next row; nothing is clipped.
  std::uint32_t offset =
      (static_cast<std::uint32_t>(row) * 80 + static_cast<std::uint32_t>(col)) * 2;
  for (char ch : mess) {
    pc_.poke_text(offset, static_cast<std::uint8_t>(ch));
    pc_.poke_text(offset + 1, attr);
    offset += 2;
  }
}

std::int16_t Korax::pause(std::int32_t huns) {
  const std::int32_t start = hundredths_since_midnight(pc_.dos_time_of_day());
  const std::int64_t target = static_cast<std::int64_t>(start) + huns;
  // The time of day wraps at 24:00:00.00: a time read below the start is of the next day and
  // counts on from the old day's end, so a wait across midnight lasts its full length. (The
  // original program refused such a wait and returned 1 at once, which made a healthy card fail
  // near midnight.) The program's pauses are at most 30 s, far less than a day.
  for (;;) {
    const std::int32_t now = hundredths_since_midnight(pc_.dos_time_of_day());
    const std::int64_t elapsed_to = now < start ? static_cast<std::int64_t>(now) + kHundredthsPerDay : now;
    if (elapsed_to >= target) return 0;
  }
}

void Korax::clear(std::uint8_t attr) { pc_.bios_scroll_up(0, attr, 0, 0, 24, 79); }

void Korax::getkey(std::uint8_t& asccode, std::uint8_t& scancode) {
  std::uint8_t c = 0;
  for (;;) {
    c = pc_.dos_flush_and_read_key();
    asccode = c;
    // Control characters other than these five, and everything from 0x80 up (negative as a
    // signed byte), are dropped; each drop flushes the type-ahead buffer again.
    if (static_cast<std::int8_t>(c) >= 0x20 || c == 0x00 || c == 0x08 || c == 0x09 || c == 0x0D ||
        c == 0x1B)
      break;
  }
  scancode = (c == 0x00) ? pc_.dos_read_key() : 0;
}

void Korax::beep(std::int16_t n) {
  for (std::int16_t i = 0; i < n; ++i) pc_.dos_putchar(0x07);
}

void Korax::setborder(std::int16_t color) {
  pc_.bios_set_border(static_cast<std::uint8_t>(color & 0xFF));
}

void Korax::ch_mode(std::int16_t mode) {
  // The BIOS is called with AX = mode; the callers' modes all fit AL, so this is a mode set.
  pc_.bios_set_mode(static_cast<std::uint8_t>(mode & 0xFF));
}

void Korax::ch_vert_mode(std::int16_t mode) {
  pc_.bios_select_scan_lines(static_cast<std::uint8_t>(mode & 0xFF));
}

std::uint8_t Korax::read_key_no_echo() {
  const std::uint8_t c = pc_.dos_read_key();
  if (c == 0x00) pc_.dos_read_key();  // the extended key's code: part of the same key
  return c;
}

void Korax::print_stdout(std::string_view text) { pc_.stdout_write(text); }

}  // namespace korax::diag
