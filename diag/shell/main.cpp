// The program's spine: the run loop with its bring-up sequence, the sign-on screen, the
// prerequisites screen, the end-of-run screen, and reset_vexil, which returns the card to its
// known video state between tests.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "diag/korax.h"
#include "diag/shell/screen.h"

namespace korax::diag {

namespace {

using screen::kLegend;
using screen::kNormal;
// The hidden sign-on keys, our choice of control characters: Ctrl+A advanced, Ctrl+F factory.
constexpr std::uint8_t kAdvancedKey = 0x01;
constexpr std::uint8_t kFactoryKey = 0x06;

// The sign-on logo, "QUORVANE" in block letters: '#' is drawn as the upper-half block.
constexpr std::string_view kLogo[8] = {
    "  ##  #  #  ##  ###  #  #  ##  #  # ####  ", " #  # #  # #  # #  # #  # #  # ## # #     ",
    " #  # #  # #  # #  # #  # #  # ## # #     ", " #  # #  # #  # ###  #  # #### # ## ###   ",
    " #  # #  # #  # # #  #  # #  # # ## #     ", " # ## #  # #  # #  # #  # #  # #  # #     ",
    " #  # #  # #  # #  #  ##  #  # #  # #     ", "  ###  ##   ##  #  #  ##  #  # #  # ####  ",
};

}  // namespace

int Korax::main() {
  for (;;) {
    // 1. A new run: the mode is chosen anew at the sign-on.
    advanced = 0;
    morv = 0;
    error = 0;
    ch_mode(2);
    signon();
    clear(kNormal);

    // 2 to 5. The bring-up; under DOS 10 and later the program ends in it.
    if (!bring_up()) return 0;

    // 6. The tests.
    if (error == 0) {
      reset_vexil();
      disp_oview();
      if (advanced != 0) {
        run_atests();
      } else {
        tst24();
        run_tests();
      }
    }

    end_of_run();
  }
}

bool Korax::bring_up() {
  using Step = screen::bringup::Step;
  // 2. One-time steps, until a run completes them.
  if (initialize == 0) first_bring_up();

  // 3. Pattern RAM, input lock and a clear frame buffer, in every run.
  if (error == 0) {
    bringup_step(Step::Pattern, "LOADING PATTERN RAM.............");
    load_pattern_ram(1);
    bringup_result(Step::Pattern, "DONE");
    input_lock_reset();
    bringup_step(Step::Buffer, "CLEARING VIDEO BUFFER...........");
    wrt_fbdata(1);
    bringup_result(Step::Buffer, "DONE");
    outp(reg_vidoutcr, 0x02);
  }

  // 4. The interrupt check, which this program runs only under DOS versions below 10.
  if (error == 0) {
    // The program simply ends here, with exit status 0; the screen keeps the bring-up rows.
    if (pc_.dos_version()[0] >= 10) return false;
    bringup_step(Step::Interrupt, "CHECKING INTERRUPT..............");
    if (SET_INTRP_HDLR(intrpt3) != 0) {
      error = 7;
      disp_err(212);
    } else {
      bringup_result(Step::Interrupt, "..OK");
    }
  }

  // 5. Which input carries video.
  if (error == 0) {
    if (vid_chk() != 0) {
      if (advanced == 0) error = 6;
      disp_err(7);
    }
  }
  return true;
}

void Korax::first_bring_up() {
  using Step = screen::bringup::Step;
  if (chk_mach() != 0) {
    error = 1;
    disp_err(1);
  }
  if (morv != 0) {
    char line[40];
    std::snprintf(line, sizeof line, "\nBase address = %x",
                  static_cast<unsigned>(static_cast<std::uint16_t>(iobase)));
    print_stdout(line);
  }
  if (error == 0) {
    printext("QUORVANE VIDEO ADAPTER DIAGNOSTICS", kNormal, screen::bringup::kTitleRow,
             screen::bringup::kTitleCol);
    bringup_step(Step::Pla, "INITIALIZING PLA................");
    const std::int16_t numb = static_cast<std::int16_t>(XILINIT("korax.raw"));
    if (numb == 0) {
      bringup_result(Step::Pla, "DONE");
    } else {
      error = 2;
      // Results 2 and 3 are the file's; every other one (1, or a mismatch total that may be
      // anything) means the logic did not come up: "Adapter not initialized.".
      disp_err(numb == 2 || numb == 3 ? static_cast<std::int16_t>(numb + 1) : 2);
      if (morv != 0) {
        char line[40];
        std::snprintf(line, sizeof line, "\nTried %d times", numb);
        print_stdout(line);
      }
    }
  }
  if (error == 0) {
    bringup_step(Step::Adapter, "INITIALIZING ADAPTER............");
    if (ck_card_level() != 0) {
      error = 3;
      disp_err(6);
      if (morv != 0) print_stdout("\nIIC failure to find the 8444 chip");
    }
  }
  if (error == 0) {
    if (init_vexil() != 0) {
      error = 4;
      disp_err(5);
    }
  }
  if (error == 0) {
    const std::int16_t numb = init_iic();
    if (numb != 0) {
      error = 5;
      disp_err(6);
      if (morv != 0) {
        if (numb == 1) print_stdout("\nIIC failure to initialize 6300 chip");
        if (numb == 2) print_stdout("\nIIC failure to initialize 9051 chip");
        if (numb == 3) print_stdout("\nIIC failure to initialize 8444 chip");
      }
    }
    bringup_result(Step::Adapter, "DONE");
  }
  if (error == 0) initialize = 1;
}

void Korax::end_of_run() {
  // 7. The end-of-run screen (the register word skips the write while the card has not been
  // found).
  outpw(reg_vidoutcr, 0x0002);
  end_of_run_screen(error == 0);

  // 8. Only Enter starts the next run.
  while (read_key_no_echo() != key::Enter) {
  }

  // 9. The card's discovery and the inputs' classification carry over to the next run.
  vid = 1;
  loop = 0;
  morv = 0;
  advanced = 0;
  error = 0;
}

void Korax::signon() {
  using namespace screen::signon;
  clear(kNormal);

  for (std::int16_t i = 0; i < 8; ++i) {
    std::string row(kLogo[i]);
    for (char& ch : row)
      if (ch == '#') ch = screen::kUpperHalfBlock;
    printext(row, kNormal, static_cast<std::int16_t>(kLogoRow + i), kLogoCol);
  }

  constexpr std::string_view kBoxRows[] = {
      "", "        Quorvane Video Adapter/A", "", "              Diagnostics", "",
  };
  draw_box(kBox, kNormal, kBoxRows);

  // The two notice lines are our own text; only their places are fixed.
  printext("(C) Copyright Quorvane 1991.", kNormal, kNoticeRow, 26);
  printext("Diagnostics Version 1.00 1991", kNormal, kNoticeRow + 1, 25);

  printext("Press Enter to continue", kNormal, kPromptRow, kPromptCol);

  std::int16_t kdone = 0;
  while (kdone == 0) {
    const std::uint8_t kchar = read_key_no_echo();
    if (kchar == key::Enter) {
      kdone = 1;
    } else if (kchar == kAdvancedKey) {
      advanced = 1;
      kdone = 1;
    } else if (kchar == kFactoryKey) {
      advanced = 1;
      morv = 1;
      kdone = 1;
    }
  }
}

std::int16_t Korax::disp_oview() {
  using namespace screen::oview;
  clear(kNormal);
  printext("QUORVANE VIDEO ADAPTER DIAGNOSTICS", kNormal, kTitleRow, kTitleCol);

  constexpr std::string_view kPrerequisites[] = {
      "The following prerequisites must be met in order for the",
      "adapter diagnostics to function properly",
      " - Proper Corvex system operation must have been confirmed",
      "   with Corvex diagnostics.",
      " - A valid color video source must be cabled to an appropriate",
      "   video input(s).",
      " - A valid audio source must be cabled to an appropriate",
      "   audio input(s).",
  };
  constexpr std::string_view kOperatorNotes[] = {
      "Some of the tests will require user observation in order to",
      "confirm proper operation.  These tests will ask for the user",
      "to press the Y (yes) or N (no) key on the keyboard in order",
      "to continue.  A beep will sound each time a new question is",
      "displayed.",
  };
  constexpr std::string_view kHelpNotes[] = {
      "Help is available for most tests through the F1 key.",
      "Error messages should be noted and used as an entry point into",
      "the Diagnostic Procedures section of the Testing the Adapter ",
      "chapter in the Quorvane Video Adapter Installation and Technical",
      "Reference Manual.",
  };

  std::int16_t r = kTextRow;
  for (std::string_view line : kPrerequisites) printext(line, kNormal, r++, kTextCol);
  r = kHelpRowAdvanced;
  if (advanced == 0) {
    r = kNotesRow;
    for (std::string_view line : kOperatorNotes) printext(line, kNormal, r++, kTextCol);
    r = kHelpRowNormal;
  }
  for (std::string_view line : kHelpNotes) printext(line, kNormal, r++, kTextCol);

  printext(" Press Enter to Continue. ", kLegend, screen::kLastRow, kPromptCol);

  std::uint8_t key = 0;
  while ((key = read_key_no_echo()) != key::Enter) {
  }
  return key;
}

void Korax::reset_vexil() {
  if (discon != 0) {
    // The black-level test asked for an input to be unplugged: ask for it back.
    constexpr std::string_view kNote[] = {
        "",
        "               NOTE!!!",
        "",
        " You should have disconnected an input",
        " at the start of TEST 5.",
        "",
        " Reconnect the input at this time, and",
        " then press enter to continue testing.",
        "",
        "       Press Enter to Continue.",
    };
    draw_box(screen::note::kBox, kNormal, kNote);
    read_key_no_echo();  // any key continues
    ck_source(2);        // V3 may carry a signal again
    ck_source(curr);     // back to the current input
    discon = 0;
  }

  printext("ONE MOMENT PLEASE", screen::kMoment, screen::moment::kRow, screen::moment::kCol);

  // Reset pulse of the control chip's video timing.
  outpw(reg_tvmode, 0x0004);
  busy_loop(1000);
  outpw(reg_tvmode, 0x0000);

  // Decoder and DAC for the current input's standard, as last patched by the detection.
  switch (mode[curr]) {
    case vmode::ntsc:
      iicsend(initntsc_9051.data());
      iicsend(initntsc_8444.data());
      break;
    case vmode::svhs:
      iicsend(intsvhsn_9051.data());
      iicsend(initntsc_8444.data());
      break;
    case vmode::pal:
      iicsend(initpal_9051.data());
      iicsend(initpal_8444.data());
      break;
    default:
      break;
  }

  load_pattern_ram(0x0F0F);
  input_lock_reset();
  clr_vid(1);
  outp(reg_vidoutcr, 0x02);
  outpw(reg_sxa, 0);
  outpw(reg_sya, 0);

  if (advanced == 0) ch_mode(2);

  printext("                 ", kNormal, screen::moment::kRow, screen::moment::kCol);
}

}  // namespace korax::diag
