// Test 10: the video controls. Six sliders: the top three set the luminance and the two colour
// differences of a colour bar in the frame buffer, the bottom three are channels of the 8444 DAC
// that shape the live video in the lower half of the screen. Nothing is judged; the converter
// settings stay in the 8444 message for the rest of the run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::int16_t kSliders = 6;
constexpr std::uint8_t kTop = 63;  // every slider runs 0 to 63 and wraps
constexpr std::array<std::string_view, kSliders> kLabels = {
    "Intensity", "U", "V", "Fade 2 Blk", "Contrast", "Saturation",
};
// The 8444 message bytes of sliders 3, 4 and 5: converter channels 5, 2 and 1.
constexpr std::size_t kFadeByte = 8, kContrastByte = 5, kSaturationByte = 4;

// The colour bar: rows 134 to 149 from column 16, 190 quads a row, above the video window.
constexpr std::uint16_t kBarFirstRow = 134, kBarLastRow = 149;
constexpr std::uint16_t kBarColumn = 16;
constexpr std::uint16_t kBarQuads = 190;

// The number shown for a slider: the colour bar's 8-bit value, or the converter's own.
std::string number(std::int16_t slider, std::uint8_t value) {
  return std::to_string(slider < 3 ? value * 4 : value);
}

using Sliders = std::array<std::uint8_t, kSliders>;

// The fixed screen: blue behind the sliders (row 7, the colour bar, and rows 14 on, the video,
// stay black), the title, each slider's label and scale, the key legend.
void draw_sliders(Korax& k, const std::string& blanks) {
  using namespace screen::tst10;
  using screen::kNormal;
  for (std::int16_t r = 0; r <= kLastPaintedRow; ++r)
    if (r != kBarRow) k.printext(blanks, kNormal, r, 0);
  k.printext(blanks, kNormal, 0, kScaleCol);  // runs on into the start of row 1

  k.printext("QUORVANE VIDEO ADAPTER DIAGNOSTICS TEST #12", kNormal, 0, kTitleCol);
  std::string scale(1, screen::kTeeRight);
  scale.append(kTop, screen::kCross);
  scale += screen::kTeeLeft;
  scale.append(11, ' ');  // runs on into the value row below
  for (std::int16_t i = 0; i < kSliders; ++i) {
    k.printext(kLabels[i], kNormal, kLabelRows[i], 0);
    k.printext(scale, kNormal, kLabelRows[i], kScaleCol);
  }
  k.printext("UP&DWN ARROW=CHANGE CONTROL  LT & RT ARROW=CHANGE SETTING  ESC=RETURN TO MENU     ",
             screen::kLegend, screen::kLastRow, 0);
}

// What the sliders set: the converter's channels when one of the bottom three is current, else
// the colour bar, each pel the luminance and two bits each of u and v by its place in the group.
void apply(Korax& k, const Sliders& ctl, std::int16_t crnt, std::uint8_t* ptr8444) {
  if (crnt >= 3) {
    ptr8444[kSaturationByte] = ctl[5];
    ptr8444[kContrastByte] = ctl[4];
    ptr8444[kFadeByte] = ctl[3];
    k.iicsend(ptr8444);  // a converter that does not answer changes nothing
    return;
  }
  const auto y = static_cast<std::uint8_t>(4 * ctl[0] + 1);
  const auto u = static_cast<std::uint8_t>(4 * ctl[1]);
  const auto v = static_cast<std::uint8_t>(4 * ctl[2]);
  std::array<std::uint16_t, 4> pel{};
  for (unsigned n = 0; n < 4; ++n) {
    const unsigned shift = 6 - 2 * n;
    pel[n] = static_cast<std::uint16_t>(y | ((u >> shift) & 3u) << 8 | ((v >> shift) & 3u) << 10);
  }
  // Sampling stays on: the bar's rows lie above the video window.
  for (std::uint16_t row = kBarFirstRow; row <= kBarLastRow; ++row) {
    k.outpw(k.reg_pcyaddr, row);
    k.outpw(k.reg_pcxaddr, kBarColumn);
    k.WRT_QUAD(pel[0], pel[1], pel[2], pel[3], kBarQuads);
  }
}

// Each slider's arrow at its value on the value row, the current slider's highlighted.
void show_arrows(Korax& k, const std::string& blanks, const Sliders& ctl, std::int16_t crnt) {
  using namespace screen::tst10;
  std::array<std::uint8_t, kSliders> clr{};
  const std::string arrw(1, screen::kUpArrow);
  for (std::int16_t i = 0; i < kSliders; ++i)
    clr[i] = i == crnt ? screen::kLegend : screen::kNormal;
  for (std::int16_t i = 0; i < kSliders; ++i)
    k.printext(blanks, screen::kNormal, kValueRows[i], kValueBlankCol);
  for (std::int16_t i = 0; i < kSliders; ++i)
    k.printext(arrw, clr[i], kValueRows[i], static_cast<std::int16_t>(kScaleCol + ctl[i]));
}

// An arrow key: up and down choose the slider, left and right move it, each round the ends.
void move(Sliders& ctl, std::int16_t& crnt, std::uint8_t scode) {
  switch (scode) {
    case key::Up:
      crnt = crnt == 0 ? kSliders - 1 : crnt - 1;
      break;
    case key::Down:
      crnt = crnt == kSliders - 1 ? 0 : crnt + 1;
      break;
    case key::Left:
      ctl[crnt] = ctl[crnt] == 0 ? kTop : static_cast<std::uint8_t>(ctl[crnt] - 1);
      break;
    case key::Right:
      ctl[crnt] = ctl[crnt] == kTop ? 0 : static_cast<std::uint8_t>(ctl[crnt] + 1);
      break;
    default:  // F1 and every other key: nothing
      break;
  }
}

}  // namespace

std::int16_t Korax::tst10() {
  using namespace screen::tst10;
  using screen::kNormal;
  Sliders ctl{};
  std::int16_t crnt = 0;
  std::uint8_t* const ptr8444 =
      mode[curr] == vmode::pal ? initpal_8444.data() : initntsc_8444.data();
  const std::string blanks(75, ' ');

  clear(screen::kTest);
  outpw(reg_ilcr, 0x0004);
  draw_sliders(*this, blanks);

  ctl[0] = ctl[1] = ctl[2] = 32;
  ctl[3] = ptr8444[kFadeByte];
  ctl[4] = ptr8444[kContrastByte];
  ctl[5] = ptr8444[kSaturationByte];
  for (std::int16_t i = 0; i < kSliders; ++i)
    printext(number(i, ctl[i]), kNormal, kValueRows[i], 0);

  // The live video in the lower half of the screen.
  outpw(reg_sxa, 180);
  outpw(reg_sya, 200);
  load_pattern_ram(0x0505);
  outpw(reg_status, 0x0001);
  outpw(reg_vidoutcr, 0x0000);

  for (bool done = false; !done;) {
    apply(*this, ctl, crnt, ptr8444);
    show_arrows(*this, blanks, ctl, crnt);
    std::uint8_t acode = 0;
    std::uint8_t scode = 0;
    getkey(acode, scode);
    if (acode == key::Esc) done = true;
    else if (acode == 0) move(ctl, crnt, scode);
    printext("     ", kNormal, kValueRows[crnt], 0);
    printext(number(crnt, ctl[crnt]), kNormal, kValueRows[crnt], 0);
  }

  iicsend(ptr8444);  // the last converter values
  outpw(reg_sxa, 0);
  outpw(reg_sya, 0);
  return 0;
}

}  // namespace korax::diag
