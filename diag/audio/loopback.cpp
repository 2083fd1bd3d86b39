// Test 23: sine waves generated in memory, sent through the card's audio loop-back and measured
// against fixed limits: 1 kHz, 52 Hz and 3 kHz at one amplitude, 1 kHz at a very low level, and
// silence. Factory mode has its own limits, prints the figures and can plot and list the waves.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "diag/audio/loopback_limits.h"
#include "diag/korax.h"

namespace korax::diag {

namespace {

using screen::kNormal;
namespace tst23 = screen::tst23;

// The steps: whole cycles in the 1050-sample window and amplitudes.
constexpr const std::uint16_t (&cycles)[4] = kLoopCycles;
constexpr const double (&siz)[4] = kLoopAmplitude;

// init_str_6300's bytes 3 to 8 and initntsc_8444's channel 6, as the test sets them.
constexpr std::size_t kFirstToneByte = 3, kToneBytes = 6;
constexpr std::uint8_t kTestTone[kToneBytes] = {0x36, 0x36, 0x07, 0x07, 0x3F, 0x04};
constexpr std::size_t kDacChannel6 = 9;
constexpr std::uint8_t kTestDac6 = 0x33;

constexpr std::uint16_t kIdle = 0x0070;

}  // namespace

std::uint16_t Korax::sine(std::int16_t* sw, double amp, std::uint16_t tot_cycl) {
  if (amp > 2047.0) amp = 2047.0;
  for (std::int16_t i = 0; i < 1050; ++i) {
    // The constant as the program has it, not the full-precision 2π.
    sw[i] = static_cast<std::int16_t>(amp * std::sin(i * tot_cycl * 6.283185307 / 1050.0) + 2048.0);
  }
  // LOOPTST plays every sample twice: 7,867 samples a second.
  return static_cast<std::uint16_t>(tot_cycl * 7867.0 / 1050.0);
}

std::int16_t Korax::chk_signal(std::uint16_t freq, std::int16_t tstnumb, std::uint8_t key) {
  LoopBackState& lb = loopback;
  std::int16_t lpmx = 0, inmx = 0, lpmn = 0x808, inmn = 0x808;
  std::int16_t err = 0;
  for (std::int16_t i = 0; i < 1050; ++i) {
    lb.sw2[i] = lb.sw4[2 * i];
    lb.sw3[i] = lb.sw4[2 * i + 1];
    if (i >= 525 && i <= 550) continue;  // copied, not measured
    lpmx = std::max(lpmx, lb.sw2[i]);
    lpmn = std::min(lpmn, lb.sw2[i]);
    inmx = std::max(inmx, lb.sw3[i]);
    inmn = std::min(inmn, lb.sw3[i]);
  }
  const auto lpdelt = static_cast<std::int16_t>(lpmx - lpmn);
  auto indelt = static_cast<std::int16_t>(inmx - inmn);
  if (indelt == 0) indelt = 1;
  // Decided: with no 1 kHz level to refer to, the later steps' gain is 0 (they fail).
  float gain = 0.0f;
  if (tstnumb == 0) gain = static_cast<float>(lpdelt) / static_cast<float>(indelt);
  else if (lb.basedelt != 0) gain = static_cast<float>(lpdelt) / static_cast<float>(lb.basedelt);

  if (morv != 0 && (lpmx == 0x0FFF || lpmn == 0)) print_stdout("\n CLIPPING ERROR");

  // The step's limit, from the table of the mode; step 0 keeps its level for the later gains.
  const LoopLimit& limit = kLoopLimits[morv != 0 ? 1 : 0][tstnumb];
  const double figure = limit.figure == LoopFigure::LoopDelta ? lpdelt
                        : limit.figure == LoopFigure::LoopMax ? lpmx
                                                              : static_cast<double>(gain);
  const bool pass = figure >= limit.low && figure <= limit.high;
  if (tstnumb == 0) lb.basedelt = lpdelt;
  if (!pass) err = 1;

  if (morv != 0) {
    char line[96];
    if (key == 'Y') {
      plot(lb.sw3.data(), lb.sw2.data(), tstnumb == 1 ? 1 : 8, 1, 1050, std::max(inmx, lpmx));
      prtstr(lb.sw2.data(), lb.sw1.data());
      if (tstnumb == 4) {
        print_stdout("\n Checking noise level         ");
      } else {
        std::snprintf(line, sizeof line, "\n Checking at frequency of %dHz", freq);
        print_stdout(line);
      }
    }
    std::snprintf(line, sizeof line, "  gain = %f", static_cast<double>(gain));
    print_stdout(line);
    print_stdout(err != 0 ? "      ERROR\n" : "      OK\n");
    std::snprintf(line, sizeof line, "input max = %d  inmin = %d  indelta = %d\n", inmx, inmn,
                  indelt);
    print_stdout(line);
    std::snprintf(line, sizeof line, "loop max = %d  loop min = %d  loop delta = %d\n", lpmx, lpmn,
                  lpdelt);
    print_stdout(line);
  }
  return err;
}

std::int16_t Korax::tst23() {
  LoopBackState& lb = loopback;
  disp_body(230);
  printext("WARNING-volume may be LOUD!", kNormal, tst23::kWarningRow, tst23::kWarningCol);
  printext("Turn amplified speakers down or remove earphones.", kNormal, tst23::kAdviceRow,
           tst23::kAdviceCol);
  pause(100);

  std::uint8_t saved_tone[kToneBytes];
  std::copy_n(init_str_6300.begin() + kFirstToneByte, kToneBytes, saved_tone);
  const std::uint8_t saved_dac6 = initntsc_8444[kDacChannel6];
  std::copy_n(kTestTone, kToneBytes, init_str_6300.begin() + kFirstToneByte);
  initntsc_8444[kDacChannel6] = kTestDac6;
  iicsend(init_str_6300.data());
  iicsend(initntsc_8444.data());

  print_stdout("\n");
  outpw(reg_vidfmt, 1);
  outpw(reg_tvmode, 0x0010);

  std::uint8_t answer = 0;
  if (morv != 0 && loop == 0) {
    print_stdout("Do want to print and plot the sine waves?\n");
    answer = static_cast<std::uint8_t>(std::toupper(read_key_no_echo()));
  }

  std::uint16_t freq = 0;
  for (std::int16_t i = 0; i < 5; ++i) {
    const auto r = static_cast<std::int16_t>(tst23::kFirstStepRow + i);
    char line[48];
    if (i < 4) {
      freq = sine(lb.sw1.data(), siz[i], cycles[i]);
      if (morv != 0) {
        std::snprintf(line, sizeof line, "\n Checking at frequency of %dHz", freq);
        print_stdout(line);
      } else {
        printext(i == 3 ? "Checking low level signal      Hz" : "Checking at a frequency of     Hz",
                 kNormal, r, tst23::kLabelCol);
        std::snprintf(line, sizeof line, "%d", freq);
        printext(line, kNormal, r, tst23::kFrequencyCol);
      }
    } else {
      lb.sw1.fill(0x800);
      if (morv != 0) print_stdout("\n Checking noise level");
      else printext("Checking noise level", kNormal, r, tst23::kLabelCol);
    }

    // Decided: a loop-back whose frame bit stopped fails the step (the result was not read).
    std::int16_t looped = LOOPTST(lb.sw1.data(), lb.sw4.data());
    const auto check = [&] { return looped != 0 ? std::int16_t{1} : chk_signal(freq, i, answer); };
    std::int16_t err = 0;
    if (i < 3) {
      err = check();
    } else {
      for (int tries = 0; tries < 3; ++tries) {
        err = check();
        if (err == 0) break;
        if (morv != 0) print_stdout(" Checking again..........");
        looped = LOOPTST(lb.sw1.data(), lb.sw4.data());
      }
    }

    if (morv == 0) {
      if (err != 0) disp_err(static_cast<std::int16_t>(230 + i));
      else printext("   Passed", kNormal, r, tst23::kPassedCol);
    } else if (err != 0 && error == 0) {
      error = 1;  // decided: factory mode shows no box, but the run has failed
    }
  }

  pause(300);
  initntsc_8444[kDacChannel6] = saved_dac6;
  if (mode[static_cast<std::size_t>(curr)] == vmode::pal) {
    outpw(reg_vidfmt, 0);
    iicsend(initpal_8444.data());
  } else {
    iicsend(initntsc_8444.data());
  }
  outpw(reg_tvmode, 0x0000);
  std::copy_n(saved_tone, kToneBytes, init_str_6300.begin() + kFirstToneByte);
  iicsend(init_str_6300.data());
  outpw(reg_audcnt, kIdle);
  outpw(reg_tvmode, 0x0000);
  return 0;
}

void Korax::plot(const std::int16_t* buf1, const std::int16_t* buf2, std::int16_t p_stp,
                 std::int16_t s_stp, std::int16_t total, std::int16_t size) {
  const std::int16_t dim = size > 400 ? static_cast<std::int16_t>(size / 400) : 1;
  std::int16_t start = 0;
  std::int16_t y1 = 240, y2 = 240;  // where each trace ended
  bool ended = false;
  // One trace of a page from where it ended; returns the index where it stopped.
  const auto trace = [&](const std::int16_t* buf, std::int16_t colour, std::int16_t& y,
                         bool& reached_total) {
    pc_._setcolor(colour);
    pc_._moveto(0, y);
    std::int16_t j = start;
    for (std::int16_t x = 0; x < 640; x = static_cast<std::int16_t>(x + p_stp),
                      j = static_cast<std::int16_t>(j + s_stp)) {
      if (j >= total) {
        reached_total = true;
        break;
      }
      y = static_cast<std::int16_t>(480 - buf[j] / dim);
      pc_._lineto(x, y);
    }
    return j;
  };
  while (!ended) {
    pc_._setvideomode(0x12);
    pc_._setcolor(4);
    pc_._moveto(0, 0);
    pc_._lineto(639, 0);
    pc_._moveto(0, 479);
    pc_._lineto(639, 479);
    bool unused = false;
    const std::int16_t next = trace(buf1, 7, y1, ended);
    trace(buf2, 4, y2, unused);  // reaching the end only stops this trace
    if (read_key_no_echo() == key::Esc) ended = true;
    start = next;
    ch_mode(2);
  }
}

void Korax::prtstr(const std::int16_t* a, const std::int16_t* b) {
  std::int16_t lines = 0;
  for (std::int16_t i = 0; i < 1050; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "\n  %5d   %5d   %5d   \t%5d   %5d   %5d", i, a[i], b[i],
                  i + 25, a[i + 25], b[i + 25]);
    print_stdout(line);
    if (++lines == 25) {
      lines = 0;
      if (read_key_no_echo() == key::Esc) return;
      i = static_cast<std::int16_t>(i + 25);  // shown in the right-hand column
    }
  }
}

}  // namespace korax::diag
