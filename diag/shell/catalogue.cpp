// The test catalogue: which tests run, in which order, how often, and what a failure does. Normal
// mode runs the standard sequence, which stops at the first failure with its error box; advanced
// and factory mode get the test menu, with a video and an audio menu, single or looped runs, help,
// the error code of any test on request and the choice of the video input.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "diag/korax.h"
#include "diag/shell/screen.h"

namespace korax::diag {

namespace {

using namespace screen::menu;
using screen::kNormal;
constexpr std::uint8_t kHighlight = screen::kLegend;
constexpr std::uint8_t kCurrentInput = screen::kHelp;

// ---- The menu screen: every text and place of it ---------------------------------------------

constexpr std::size_t kItemWidth = 39;  // one width for the highlight bar
constexpr std::array<std::string_view, 13> vmsg = {
    " 0 - Run tests 1 through 9             ", " 1 - VGA pass through test             ",
    " 2 - Test Video RAM                    ", " 3 - Display Color Bars                ",
    " 4 - Check PEL switching (Stripes)     ", " 5 - Check Black Level Sampling        ",
    " 6 - Show Video                        ", " 7 - Window Video                      ",
    " 8 - Test Input Protect                ", " 9 - Test Graphics Protect             ",
    "10 - Video Controls                    ", "11 - AUDIO TEST MENU                   ",
    "12 - RETURN TO DOS                     ",
};
constexpr std::array<std::string_view, 7> amsg = {
    "20 - Run tests 21 through 23           ", "21 - Play Digitized Audio              ",
    "22 - Digitize and Play Audio           ", "23 - Audio Loop Back                   ",
    "24 - Audio Controls                    ", "25 - VIDEO TEST MENU                   ",
    "26 - RETURN TO DOS                     ",
};
constexpr std::int16_t kVideoTotal = 12;
constexpr std::int16_t kAudioTotal = 6;

// "TEST ONCE ", "LOOP TEST ", the loop note and a blank line, both 80 wide.
constexpr std::array<std::string_view, 4> lpmsg = {
    "TEST ONCE ",
    "LOOP TEST ",
    " NOTE: press Esc to end LOOP TEST                                               ",
    "                                                                                ",
};
constexpr std::string_view selmsg =
    " F1=HELP                 F2=V1               F3=V2               F4=V3          ";

constexpr bool all_of_width(std::span<const std::string_view> items, std::size_t width) {
  for (std::string_view s : items)
    if (s.size() != width) return false;
  return true;
}
static_assert(all_of_width(vmsg, kItemWidth) && all_of_width(amsg, kItemWidth));
static_assert(lpmsg[2].size() == 80 && lpmsg[3].size() == 80 && selmsg.size() == 80);
static_assert(selmsg.substr(1, 7) == "F1=HELP" && selmsg.substr(25, 5) == "F2=V1" &&
              selmsg.substr(45, 5) == "F3=V2" && selmsg.substr(65, 5) == "F4=V3");

// What the bottom line shows after an input's key, by its classification (nothing for others).
std::string_view input_label(std::int16_t mode) {
  switch (mode) {
    case vmode::ntsc:
      return "(NTSC)";
    case vmode::svhs:
      return "(SVHS-N)";
    case vmode::pal:
      return "(PAL)";
    case vmode::none:
      return "(NONE)";
    default:
      return "";
  }
}

}  // namespace

std::int16_t Korax::run_tests() {
  // Tests 1 to 9, then 21 to 23, through the catalogue's tables; the first failure ends the
  // sequence, with no reset after the failing test.
  const auto run = [this](TestRoutine test) { return (this->*test)(); };
  if (run(vtst[1]) != 0) {
    disp_err(10);
    return 1;
  }
  if (run(vtst[2]) != 0) {
    disp_err(20);
    return 1;
  }
  for (std::int16_t k = 3; k <= 9; ++k) {
    reset_vexil();
    const std::int16_t err = run(vtst[static_cast<std::size_t>(k)]);
    if (err != 0) {
      // Test 6's result picks its box (60 onwards); every other test has one box.
      disp_err(static_cast<std::int16_t>(k == 6 ? 59 + err : 10 * k));
      return 1;
    }
  }
  reset_vexil();
  // The audio tests show their own error boxes.
  for (std::size_t k = 1; k <= 3; ++k)
    if (run(atst[k]) != 0) return 1;
  reset_vexil();
  return 0;
}

std::int16_t Korax::all_test() {
  // The whole group, whatever the results: no error boxes of its own.
  if (vid != 0) {
    for (std::size_t k = 1; k <= 9; ++k) {
      if (k == 3) ch_mode(2);
      (this->*vtst[k])();
      reset_vexil();
    }
  } else {
    for (std::size_t k = 1; k <= 3; ++k) (this->*atst[k])();
  }
  return 0;
}

void Korax::rpt_test(std::int16_t cur, std::int16_t type) {
  const std::span<const TestRoutine> tst = type != 0 ? std::span<const TestRoutine>(vtst)
                                                     : std::span<const TestRoutine>(atst);
  std::int16_t done = 0;
  while (done == 0) {
    (this->*tst[static_cast<std::size_t>(cur)])();
    // Esc counts only at the end of a pass, if it is still in the keyboard buffer then; any other
    // key found here is thrown away.
    for (std::int16_t i = 0; i < 20; ++i) {
      if (pc_.dos_key_waiting() && read_key_no_echo() == key::Esc) {
        done = 1;
        break;
      }
    }
  }
  reset_vexil();
}

void Korax::disp_tst(std::span<const std::string_view> msg, std::int16_t total, std::int16_t cur,
                     std::int16_t loop) {
  outpw(reg_vidoutcr, 0x0002);
  ch_mode(2);
  clear(kNormal);

  printext("QUORVANE VIDEO ADAPTER DIAGNOSTICS", kNormal, kTitleRow, 23);
  printext("Use the Up and Down Arrow keys to Highlight your selection", kNormal, 2, 11);
  printext("Use the Left and Right Arrow Keys to Select Test Once or Loop Test", kNormal, 3, 7);
  printext("Press Enter to make your selection", kNormal, 4, 23);

  if (loop != 0) {
    printext(lpmsg[2], kHighlight, kNoteRow, 0);
    printext(lpmsg[0], kNormal, kLabelRow, kOnceCol);
    printext(lpmsg[1], kHighlight, kLabelRow, kLoopCol);
  } else {
    printext(lpmsg[3], kNormal, kNoteRow, 0);
    printext(lpmsg[0], kHighlight, kLabelRow, kOnceCol);
    printext(lpmsg[1], kNormal, kLabelRow, kLoopCol);
  }

  for (std::int16_t k = 0; k <= total; ++k)
    printext(msg[static_cast<std::size_t>(k)], k == cur ? kHighlight : kNormal,
             static_cast<std::int16_t>(kFirstItemRow + k), kItemCol);

  printext(selmsg, kHighlight, screen::kLastRow, 0);
  for (std::int16_t k = 0; k < 3; ++k)
    printext(input_label(mode[static_cast<std::size_t>(k)]),
             k == curr ? kCurrentInput : kHighlight, screen::kLastRow, kInputCols[k]);
}

namespace {

// The test menu in use: its items and the index of its last, the highlighted item, and the item
// the arrow keys moved to (highlighted once the key is done).
struct Menu {
  std::span<const std::string_view> msg = vmsg;
  std::int16_t total = kVideoTotal;
  std::int16_t current = 0;
  std::int16_t i = 0;
};

void redraw(Korax& k, const Menu& m) { k.disp_tst(m.msg, m.total, m.current, k.loop); }

// An extended key: the arrows, help, the video input, the error code of the highlighted test.
void menu_key(Korax& k, Menu& m, std::uint8_t scode) {
  switch (scode) {
    case key::Up:
      if (--m.i < 0) m.i = m.total;
      break;
    case key::Down:
      if (++m.i > m.total) m.i = 0;
      break;
    case key::Left:
    case key::Right:
      k.loop ^= 1;
      break;
    case key::F1:
      // Help for the tests and the run-all item; none for the menu switch and the return.
      if (k.vid != 0 && m.i <= 10) {
        k.help(static_cast<std::int16_t>(10 * m.i));
        redraw(k, m);
      } else if (k.vid == 0 && m.i <= 4) {
        k.help(static_cast<std::int16_t>(200 + 10 * m.i));
        redraw(k, m);
      }
      break;
    case key::F2:
    case key::F3:
    case key::F4:
      k.printext("ONE MOMENT PLEASE", screen::kMoment, screen::moment::kRow, screen::moment::kCol);
      k.chg_src(static_cast<std::int16_t>(scode - key::F2));
      redraw(k, m);
      break;
    case key::F10:
      // The error code of the highlighted test, without running it; the box fails the run.
      if (k.vid != 0 && m.current >= 1 && m.current <= 9)
        k.disp_err(static_cast<std::int16_t>(10 * m.current));
      else if (k.vid == 0 && m.current >= 1 && m.current <= 3)
        k.disp_err(static_cast<std::int16_t>(200 + 10 * m.current));
      else
        k.beep(1);
      redraw(k, m);
      break;
    default:
      break;
  }
}

// Enter: the highlighted item runs, or the other menu comes up. False for the return to DOS.
bool choose(Korax& k, Menu& m) {
  k.clear(kNormal);
  if (m.current == m.total) return false;
  if (m.current == m.total - 1) {
    // The other menu; the loop choice stays as it is.
    if (k.vid == 1) {
      k.vid = 0;
      m.msg = amsg;
      m.total = kAudioTotal;
    } else {
      k.vid = 1;
      m.msg = vmsg;
      m.total = kVideoTotal;
    }
    m.current = 0;
    m.i = 0;
    redraw(k, m);
    return true;
  }
  const std::span<const Korax::TestRoutine> tst =
      k.vid != 0 ? std::span<const Korax::TestRoutine>(k.vtst)
                 : std::span<const Korax::TestRoutine>(k.atst);
  // The controls screens run once whatever the loop switch says. Results are not shown.
  if (m.current == m.total - 2 || k.loop == 0)
    (k.*tst[static_cast<std::size_t>(m.current)])();
  else
    k.rpt_test(m.current, k.vid);
  k.reset_vexil();
  redraw(k, m);
  return true;
}

// The highlight on the item the arrows moved to, and the loop labels: the loop note and the
// "LOOP TEST " highlight only on items that can loop.
void show_choice(Korax& k, Menu& m) {
  if (m.i != m.current) {
    k.printext(m.msg[static_cast<std::size_t>(m.current)], kNormal,
               static_cast<std::int16_t>(m.current + kFirstItemRow), kItemCol);
    m.current = m.i;
    k.printext(m.msg[static_cast<std::size_t>(m.current)], kHighlight,
               static_cast<std::int16_t>(m.current + kFirstItemRow), kItemCol);
  }
  if (k.loop != 0 && m.current < m.total - 2) {
    k.printext(lpmsg[0], kNormal, kLabelRow, kOnceCol);
    k.printext(lpmsg[1], kHighlight, kLabelRow, kLoopCol);
    k.printext(lpmsg[2], kHighlight, kNoteRow, 0);
  } else {
    k.printext(lpmsg[0], kHighlight, kLabelRow, kOnceCol);
    k.printext(lpmsg[1], kNormal, kLabelRow, kLoopCol);
    k.printext(lpmsg[3], kNormal, kNoteRow, 0);
  }
}

}  // namespace

void Korax::run_atests() {
  Menu menu;  // vid is 1 on entry: the video menu comes first
  redraw(*this, menu);
  for (bool done = false; !done;) {
    std::uint8_t acode = 0;
    std::uint8_t scode = 0;
    getkey(acode, scode);
    if (acode == 0) menu_key(*this, menu, scode);
    else if (acode == key::Enter) done = !choose(*this, menu);
    // Esc and every other key: nothing.
    show_choice(*this, menu);
  }
}

}  // namespace korax::diag
