// Test 6: live video full screen, first in black and white and then in colour over the VGA text
// mode, then over the VGA graphics modes one after another, each with the card set for it
// (horizontal reference, vertical expansion, 320-pixel timing). The first step the operator
// turns down ends the test with that step's number. In factory mode three 40-column text screens
// are shown as well, without questions.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::uint8_t kColourOn = 0x10;  // the decoder's sub-address 08, bit 4

struct RegisterSetting {
  RegWord Registers::*reg;
  std::uint16_t value;
};

// One VGA graphics mode: its label, the card's settings around the question, and the result
// an N gives.
struct GraphicsStep {
  std::int16_t mode;
  std::string_view label;
  std::int16_t col;
  std::optional<RegisterSetting> before;
  std::int16_t question;
  std::int16_t result;
  std::optional<RegisterSetting> after;
};

constexpr std::int16_t kWide = screen::tst6::kWideCol;
constexpr std::int16_t kNarrow = screen::tst6::kNarrowCol;
constexpr RegisterSetting href(std::uint16_t v) { return {&Registers::reg_href, v}; }
constexpr RegisterSetting ldxpndy(std::uint16_t v) { return {&Registers::reg_ldxpndy, v}; }

constexpr std::array<GraphicsStep, 8> kSteps = {{
    {0x06, "TEST #6-MODE 06", kWide, href(0x0000), 69, 7, href(0xFFFC)},
    {0x10, "TEST #6-MODE 16", kWide, href(0x000C), 62, 3, std::nullopt},
    {0x11, "TEST #6-MODE 18", kWide, ldxpndy(0x001F), 691, 10, ldxpndy(0x0000)},
    {0x12, "TEST #6-MODE 12", kWide, ldxpndy(0x001F), 692, 11, ldxpndy(0x0000)},
    {0x0E, "TEST #6-MODE 14", kWide, std::nullopt, 693, 11, std::nullopt},
    // The 320-pixel timing goes on between these two.
    {0x04, "TEST #6-MODE 05", kNarrow, std::nullopt, 68, 8, std::nullopt},
    {0x0D, "TEST #6-MODE 13", kNarrow, std::nullopt, 690, 9, std::nullopt},
    {0x13, "TEST #6-MODE 19", kNarrow, std::nullopt, 66, 7, std::nullopt},
}};
constexpr std::size_t kFirstNarrowStep = 5;

// The factory-mode screens: 40-column text at each number of scan lines.
struct FactoryScreen {
  std::int16_t scan_lines;  // ch_vert_mode's code
  std::string_view label;
};
constexpr std::array<FactoryScreen, 3> kFactoryScreens = {{
    {0, "MODE 01 - 200 Lines"},
    {1, "MODE 01 - 350 Lines"},
    {2, "MODE 01 - 400 Lines"},
}};

}  // namespace

std::int16_t Korax::tst6() {
  std::int16_t result = 0;

  // Black and white first: the decoder's colour bit off in its standard's byte.
  const bool pal = mode[curr] == vmode::pal;
  outpw(reg_vidfmt, pal ? 0x0000 : 0x0001);
  show.str1[3] =
      static_cast<std::uint8_t>((pal ? initpal_9051[11] : initntsc_9051[11]) & ~kColourOn);
  iicsend(show.str1.data());

  load_pattern_ram(0x0F0F);
  wrt_fbdata(1);
  clear(screen::kTest);
  disp_body(60);
  outpw(reg_vidoutcr, 0x0000);  // video output on
  outpw(reg_status, 0x0001);    // live video

  if (advanced != 0)
    pause(300);
  else if (query(60) != 0)
    result = 1;

  if (result == 0) {
    show.str1[3] = static_cast<std::uint8_t>(show.str1[3] | kColourOn);
    iicsend(show.str1.data());
    if (advanced != 0)
      pause(300);
    else if (query(61) != 0)
      result = 2;
    clear(screen::kTest);
  }

  const auto run_step = [&](const GraphicsStep& step) {
    pc_._setvideomode(step.mode);
    // Row 0 lies above the library's first row, which it takes instead.
    pc_._settextposition(0, step.col);
    pc_._settextcolor(1);
    pc_._outtext(step.label);
    if (step.before) outpw(this->*step.before->reg, step.before->value);
    if (advanced != 0)
      pause(300);
    else if (query(step.question) != 0)
      result = step.result;
    if (step.after) outpw(this->*step.after->reg, step.after->value);
  };

  for (std::size_t k = 0; k < kFirstNarrowStep && result == 0; ++k) run_step(kSteps[k]);

  // The card's settings for the VGA modes of 320-pixel lines, whatever the result.
  outpw(reg_ldhrcnt, 0x002E);
  outpw(reg_tvmode, 0x0008);

  if (morv != 0 && result == 0) {
    for (const FactoryScreen& s : kFactoryScreens) {
      ch_vert_mode(s.scan_lines);
      ch_mode(1);
      printext(s.label, screen::kNormal, screen::title::kRow, screen::tst6::kFactoryLabelCol);
      pause(300);
    }
  }

  for (std::size_t k = kFirstNarrowStep; k < kSteps.size() && result == 0; ++k) run_step(kSteps[k]);

  // Back to the text set-up, whatever the result.
  restore_text();
  return result;
}

}  // namespace korax::diag
