// Test 24: the audio controls. The operator picks the audio source with F2, F3 or F4 and sets the
// volumes, bass and treble with the arrow keys; every key sends the 6300's message again, and the
// settings stay in it for the rest of the run.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "diag/korax.h"

namespace korax::diag {

namespace {

using screen::kLegend;
using screen::kNormal;
constexpr std::uint8_t kBlack = screen::kTest;
constexpr std::uint8_t kSources = screen::kChoice;
constexpr std::uint8_t kActive = screen::kHelp;  // the source chosen

using namespace screen::tst24;
// init_str_6300's bytes of the four controls and of the source.
constexpr std::size_t kControlBytes[4] = {3, 4, 5, 6};
constexpr std::size_t kSourceByte = 8;

struct SourceLabel {
  std::uint8_t value;
  std::string_view text;
  std::int16_t col;
};
constexpr SourceLabel kLabels[3] = {
    {1, "Audio Source 1", 4}, {2, "Audio Source 2", 23}, {4, "Audio Source 1 & 2", 42}};

// The instructions of normal mode, in a box at the top left.
constexpr std::string_view kInstructions[8] = {
    " Select  the appropriate audio source with", " F2, F3 or F4 keys.",
    "",
    " Using the arrow keys to move the controls", " shown at the right, adjust the audio to a",
    " comfortable level.",
    "",
    " When finished, press  ENTER  to continue.",
};

bool is_volume(int control) { return control < 2; }

// The marker's row for a control's value: row 22 at the lowest setting, row 7 at the highest.
std::int16_t marker_row(int control, std::int16_t value) {
  return static_cast<std::int16_t>(is_volume(control) ? 22 - (value - 32) / 2 : 22 - value);
}

// The scale's row: ticks at the four controls' columns.
std::string tick_row(char tick) {
  std::string row(kPanelWidth, ' ');
  for (std::int16_t c : kTickCols) row[static_cast<std::size_t>(c - kPanelCol)] = tick;
  return row;
}

}  // namespace

std::int16_t Korax::tst24() {
  std::array<std::int16_t, 4> controls{};
  for (int i = 0; i < 4; ++i) controls[static_cast<std::size_t>(i)] = init_str_6300[kControlBytes[i]];
  std::int16_t source = init_str_6300[kSourceByte] & 7;
  clear(advanced != 0 ? kBlack : kLegend);
  outpw(reg_status, 0x0001);
  outpw(reg_vidoutcr, 0x0000);

  for (std::int16_t r = 0; r <= 24; ++r) printext(std::string(kPanelWidth, ' '), kNormal, r, kPanelCol);
  printext("QUORVANE AUDIO", kNormal, 0, 63);
  printext("DIAGNOSTICS", kNormal, 1, 64);
  if (advanced != 0) {
    printext("     TEST  #11     ", kNormal, 3, kPanelCol);
  } else {
    draw_box(kInstructionBox, kNormal, kInstructions);
  }
  printext(" LH  RH            ", kNormal, 5, kPanelCol);
  printext("VOL VOL BASS TREBLE", kNormal, 6, kPanelCol);
  printext(tick_row(screen::kTeeDown), kNormal, kTopRow, kPanelCol);
  for (std::int16_t r = kTopRow + 1; r < kBottomRow; ++r)
    printext(tick_row(screen::kCross), kNormal, r, kPanelCol);
  printext(tick_row(screen::kTeeUp), kNormal, kBottomRow, kPanelCol);
  printext(" F2=Audio Source 1  F3=Audio Source 2  F4=Audio Source 1 & 2                     ",
           kSources, kSourceRow, 0);
  printext(advanced != 0
               ? "UP&DWN ARROW=CHANGE SETTING  LEFT&RIGHT ARROW=CHANGE CONTROL  ESC=RETURN TO MENU "
               : "UP&DWN ARROW=CHANGE SETTING  LEFT&RIGHT ARROW=CHANGE CONTROL  ENTER TO CONTINUE  ",
           kLegend, 24, 0);
  outpw(reg_audcnt, 0x0070);

  int selected = 0;
  for (;;) {
    for (int i = 0; i < 4; ++i)
      init_str_6300[kControlBytes[i]] = static_cast<std::uint8_t>(controls[static_cast<std::size_t>(i)]);
    init_str_6300[kSourceByte] = static_cast<std::uint8_t>(source);
    iicsend(init_str_6300.data());

    // Sources 1 and 2 mark their own labels; any other value marks both.
    const std::uint8_t shown = source == 1 || source == 2 ? static_cast<std::uint8_t>(source) : 4;
    for (const SourceLabel& l : kLabels)
      printext(l.text, l.value == shown ? kActive : kSources, kSourceRow, l.col);

    for (std::int16_t r = kTopRow; r <= kBottomRow; ++r)
      for (std::int16_t c : kMarkerCols) printext("  ", kNormal, r, c);
    for (int i = 0; i < 4; ++i) {
      printext("<-", i == selected ? kLegend : kNormal,
               marker_row(i, controls[static_cast<std::size_t>(i)]), kMarkerCols[i]);
    }

    std::uint8_t acode = 0, scode = 0;
    getkey(acode, scode);
    if (acode == 0) {
      std::int16_t& value = controls[static_cast<std::size_t>(selected)];
      const std::int16_t step = is_volume(selected) ? 2 : 1;
      const std::int16_t lowest = is_volume(selected) ? 32 : 0;
      const std::int16_t highest = is_volume(selected) ? 63 : 15;
      switch (scode) {
        case key::F2: source = 1; break;
        case key::F3: source = 2; break;
        case key::F4: source = 4; break;
        case key::Up: value = std::min<std::int16_t>(static_cast<std::int16_t>(value + step), highest); break;
        case key::Down: value = std::max<std::int16_t>(static_cast<std::int16_t>(value - step), lowest); break;
        case key::Left: selected = selected == 0 ? 3 : selected - 1; break;
        case key::Right: selected = selected == 3 ? 0 : selected + 1; break;
        default: break;
      }
    } else if ((acode == key::Enter && advanced == 0) || (acode == key::Esc && advanced != 0)) {
      break;
    }
  }
  return iicsend(init_str_6300.data());
}

}  // namespace korax::diag
