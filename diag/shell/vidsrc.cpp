// Finding which video input carries a signal, and in which standard: the colour decoder is
// programmed for PAL, then NTSC, then S-VHS on the input, and asked each time whether it locked.
// A standard found leaves the decoder, the DAC and the line-standard register programmed for it.

#include <array>
#include <cstdint>
#include <string_view>

#include "diag/korax.h"
#include "diag/shell/screen.h"

namespace korax::diag {

namespace {

using screen::kNormal;
using screen::kWarning;
using namespace screen::moment;
constexpr std::int16_t kUnsettled = 0x40;
constexpr std::int16_t kLocked = 0x04;
// Decided: a status that never reads valid is given up after 16 reads (> 3 s), as unsettled (0).
constexpr int kValidStatusReads = 16;

}  // namespace

std::int16_t Korax::vid_chk() {
  constexpr std::array<std::string_view, 3> kLabels = {"CHECKING FOR VIDEO INPUT ON V1..",
                                                       "CHECKING FOR VIDEO INPUT ON V2..",
                                                       "CHECKING FOR VIDEO INPUT ON V3.."};
  constexpr std::array<std::string_view, 3> kFound = {"NTSC", "PAL", "SVHS"};  // by ck_source
  const std::int16_t err = 1;
  for (std::int16_t i = 0; i < 3; ++i) {
    const screen::bringup::Step step = screen::bringup::input_step(i);
    bringup_step(step, kLabels[i]);
    const std::int16_t src = ck_source(i);
    if (src >= 1 && src <= 3) {
      curr = i;
      bringup_result(step, kFound[src - 1]);
      return 0;  // the remaining inputs are not probed
    }
    bringup_result(step, "NONE");
    mode[i] = vmode::none;
  }
  return err;
}

std::int16_t Korax::ck_source(std::int16_t line) {
  if (ck_pal(line) == 1) return 2;
  return ck_ntsc(line);
}

std::int16_t Korax::ck_pal(std::int16_t line) {
  initpal_9051[12] = static_cast<std::uint8_t>(0xE8 | line);  // composite, this input
  initpal_9051[11] = 0x38;
  iicsend(initpal_9051.data());
  pause(100);
  const std::int16_t data = read_status();
  if (data == 0) return 0;
  if ((data & kLocked) == 0) return 5;
  mode[line] = vmode::pal;
  iicsend(initpal_8444.data());
  outpw(reg_vidfmt, 0);  // 625 lines
  return 1;
}

std::int16_t Korax::ck_ntsc(std::int16_t line) {
  initntsc_9051[12] = static_cast<std::uint8_t>(0xE8 | line);  // composite, this input
  initntsc_9051[11] = 0x77;
  iicsend(initntsc_9051.data());
  pause(100);
  std::int16_t data = read_status();
  if (data == 0) return 0;
  if ((data & kLocked) != 0) {
    mode[line] = vmode::ntsc;
    iicsend(initntsc_8444.data());
    outpw(reg_vidfmt, 1);  // 525 lines
    return 1;
  }

  intsvhsn_9051[12] = static_cast<std::uint8_t>(0xE0 | line);  // separate Y/C, this input
  iicsend(intsvhsn_9051.data());
  pause(100);
  data = read_status();
  if (data == 0) return 0;
  if ((data & kLocked) == 0) return 5;
  mode[line] = vmode::svhs;
  iicsend(initntsc_8444.data());
  outpw(reg_vidfmt, 1);
  return 3;
}

std::int16_t Korax::read_status() {
  std::int16_t data = 0;
  // A valid status has 0x20 set and 0x08, 0x01 clear; the byte is taken as signed.
  for (int reads = 0;; ++reads) {
    if (reads == kValidStatusReads) return 0;
    iicread(rcv_str_9051.data());
    data = static_cast<std::int8_t>(rcv_str_9051[2]);
    if ((data & 0x29) == 0x20) break;
  }
  if ((data & kUnsettled) == 0) return data;
  for (std::int16_t lp = 0; lp < 7; ++lp) {
    pause(100);
    iicread(rcv_str_9051.data());
    data = static_cast<std::int8_t>(rcv_str_9051[2]);
    if ((data & kUnsettled) == 0) return data;
  }
  return 0;
}

void Korax::chg_src(std::int16_t line) {
  line &= 3;
  // "ONE MOMENT PLEASE" is on the screen already.
  const std::int16_t type = ck_source(line);
  if (type == 0) {
    printext("NO SOURCE WAS DETECTED ON INPUT V ", kWarning, kRow, kNoSourceCol);
    const char digit[2] = {static_cast<char>('1' + line), '\0'};
    printext(digit, kWarning, kRow, kNoSourceDigitCol);  // over the message's last space
    mode[line] = vmode::none;
    ck_source(curr);  // back to the current input
    printext("                                    ", kNormal, kRow, kNoSourceBlankCol);
  } else if (type >= 1 && type <= 3) {
    curr = line;
  }
  // 5: a signal the decoder does not lock to; the current input stays, the decoder on `line`.
}

}  // namespace korax::diag
