// Video source detection on the card model's decoder: which input carries what, the rows of the
// bring-up screen, the decoder and DAC left programmed for the standard found, the decoder's
// faults, and the operator's change of input.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardFaults;
using machine::CardScenario;
using machine::VideoSource;
constexpr VideoSource N = VideoSource::None, NTSC = VideoSource::Ntsc,
                      SVHS = VideoSource::Svhs, PAL = VideoSource::Pal,
                      U = VideoSource::Unlockable;

// A card brought up as far as detection: logic, card level, control chip, I2C chips.
void chips_up(Rig& rig) {
  ASSERT_TRUE(rig.logic_up());
  ASSERT_EQ(rig.program.ck_card_level(), 0);
  ASSERT_EQ(rig.program.init_vexil(), 0);
  ASSERT_EQ(rig.program.init_iic(), 0);
}

TEST(VidChk, TheFirstInputWithASignalBecomesTheCurrentOne) {
  using Modes = std::array<std::int16_t, 3>;
  const struct {
    std::array<machine::InputCable, 3> inputs;
    std::int16_t result;
    std::vector<std::string> rows;  // rows 10 … from column 22
    std::int16_t curr;
    Modes mode;               // from {0, 0, 1} before
    std::uint8_t register9;   // the decoder's input select afterwards
    std::uint16_t vidfmt;
  } cases[] = {
      {{NTSC, N, N}, 0, {"CHECKING FOR VIDEO INPUT ON V1..NTSC"}, 0, {1, 0, 1}, 0xE8, 1},
      {{N, PAL, NTSC},
       0,
       {"CHECKING FOR VIDEO INPUT ON V1..NONE", "CHECKING FOR VIDEO INPUT ON V2..PAL "},
       1,
       {10, 3, 1},
       0xE9,
       0},
      {{SVHS, N, N}, 0, {"CHECKING FOR VIDEO INPUT ON V1..SVHS"}, 0, {2, 0, 1}, 0xE0, 1},
      {{U, N, SVHS},
       0,
       {"CHECKING FOR VIDEO INPUT ON V1..NONE", "CHECKING FOR VIDEO INPUT ON V2..NONE",
        "CHECKING FOR VIDEO INPUT ON V3..SVHS"},
       2,
       {10, 10, 2},
       0xE2,
       1},
      {{N, N, PAL},
       0,
       {"CHECKING FOR VIDEO INPUT ON V1..NONE", "CHECKING FOR VIDEO INPUT ON V2..NONE",
        "CHECKING FOR VIDEO INPUT ON V3..PAL "},
       2,
       {10, 10, 3},
       0xEA,
       0},
      {{U, N, U},
       1,
       {"CHECKING FOR VIDEO INPUT ON V1..NONE", "CHECKING FOR VIDEO INPUT ON V2..NONE",
        "CHECKING FOR VIDEO INPUT ON V3..NONE"},
       0,
       {10, 10, 10},
       0xE2,
       1},
  };
  for (const auto& c : cases) {
    Rig rig(card_with([&](CardScenario& s) { s.inputs = c.inputs; }));
    chips_up(rig);
    Korax& p = rig.program;
    p.mode = {0, 0, 1};
    EXPECT_EQ(p.vid_chk(), c.result);
    const Screen s = Screen::of(rig.pc());
    for (std::size_t i = 0; i < 3; ++i) {
      const int row = 10 + static_cast<int>(i);
      if (i < c.rows.size())
        EXPECT_EQ(s.text(row, 22, 36), c.rows[i]) << c.rows.back();
      else
        EXPECT_TRUE(s.blank_row(row)) << c.rows.back();
    }
    EXPECT_EQ(p.curr, c.curr) << c.rows.back();
    EXPECT_EQ(p.mode, c.mode) << c.rows.back();
    EXPECT_EQ(rig.card().decoder().registers()[9], c.register9) << c.rows.back();
    EXPECT_EQ(rig.machine.card_port_writes().at(0x300 + regoff::vidfmt), c.vidfmt)
        << c.rows.back();
  }
}

TEST(CkSource, TheStandardFoundLeavesTheDecoderAndTheDacProgrammedForIt) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    VideoSource source;
    std::int16_t result;
    std::uint8_t register8, register9;
    Bytes dac;
  } cases[] = {
      {PAL, 2, 0x38, 0xE9, {0x00, 0x2C, 0x28, 0x00, 0x32, 0x32, 0x28, 0x00}},
      {NTSC, 1, 0x77, 0xE9, {0x00, 0x32, 0x32, 0x00, 0x3F, 0x37, 0x3C, 0x00}},
      {SVHS, 3, 0x77, 0xE1, {0x00, 0x32, 0x32, 0x00, 0x3F, 0x37, 0x3C, 0x00}},
      // A signal the decoder locks to in no standard: it stays on the last one tried.
      {U, 5, 0x77, 0xE1, {0x00, 0x32, 0x32, 0x00, 0x3F, 0x37, 0x3C, 0x00}},
  };
  for (const auto& c : cases) {
    Rig rig(card_with([&](CardScenario& s) { s.inputs = {N, c.source, N}; }));
    chips_up(rig);
    EXPECT_EQ(rig.program.ck_source(1), c.result);
    EXPECT_EQ(rig.card().decoder().registers()[8], c.register8) << c.result;
    EXPECT_EQ(rig.card().decoder().registers()[9], c.register9) << c.result;
    EXPECT_EQ(rig.card().dac()->registers(), c.dac) << c.result;
  }
}

TEST(ReadStatus, ASlowDecoderIsWaitedForAndAStuckOneGivenUp) {
  const struct {
    const char* name;
    machine::Nanos settle;
    CardFaults::Decoder fault;
    std::int16_t result;
    double min_s, max_s;
  } cases[] = {
      // Settled 3 s after its registers were written (on a signal it cannot lock to): a
      // second's wait, then re-reads a second apart until it has.
      {"slow", 3 * machine::kSecond, CardFaults::Decoder::Good, 0x20, 2.0, 4.0},
      // Seven re-reads a second apart, then 0.
      {"never settles", 0, CardFaults::Decoder::NeverSettles, 0, 8.0, 10.0},
      // Sixteen reads of an invalid byte, then 0.
      {"never valid", 0, CardFaults::Decoder::InvalidStatus, 0, 3.2, 4.0},
  };
  for (const auto& c : cases) {
    Rig rig(card_with([&](CardScenario& s) {
      s.inputs = {U, U, U};
      s.decoder_settle = c.settle;
      s.faults.decoder = c.fault;
    }));
    chips_up(rig);
    const double t0 = rig.seconds();
    EXPECT_EQ(rig.program.read_status(), c.result) << c.name;
    EXPECT_GT(rig.seconds() - t0, c.min_s) << c.name;
    EXPECT_LT(rig.seconds() - t0, c.max_s) << c.name;
  }
}

TEST(ChgSrc, AnInputWithoutASignalIsReportedInRedWhileTheCurrentOneIsProbedAgain) {
  // Nothing on V2: the decoder never settles there, so every try gives result 0.
  Rig rig(card_with([](CardScenario& s) { s.inputs = {NTSC, N, N}; }));
  chips_up(rig);
  Korax& p = rig.program;
  p.curr = 0;
  p.mode = {1, 0, 0};
  p.chg_src(1);
  const auto shown = rig.op.last_seen([](const Screen& s) {
    return s.text(22, 23, 34) == "NO SOURCE WAS DETECTED ON INPUT V2";
  });
  ASSERT_TRUE(shown.has_value());
  for (int col = 23; col <= 56; ++col) EXPECT_EQ(shown->attr(22, col), 0x47) << col;
  const Screen after = Screen::of(rig.pc());
  EXPECT_EQ(after.text(22, 22, 36), std::string(36, ' '));
  EXPECT_EQ(after.attr(22, 22), 0x17);
  EXPECT_EQ(after.attr(22, 57), 0x17);
  EXPECT_EQ(p.mode, (std::array<std::int16_t, 3>{1, 10, 0}));
  EXPECT_EQ(p.curr, 0);
  // The current input was probed again last: the decoder is back on V1.
  EXPECT_EQ(rig.card().decoder().registers()[9] & 3, 0);
}

TEST(ChgSrc, ASignalFoundMakesTheInputCurrentAnUnlockableOneChangesNothing) {
  const struct {
    VideoSource source;
    std::int16_t curr, mode;
  } cases[] = {{PAL, 2, 3}, {SVHS, 2, 2}, {U, 0, 0}};
  for (const auto& c : cases) {
    Rig rig(card_with([&](CardScenario& s) { s.inputs = {NTSC, N, c.source}; }));
    chips_up(rig);
    Korax& p = rig.program;
    p.mode = {1, 0, 0};
    p.chg_src(2);
    EXPECT_EQ(p.curr, c.curr);
    EXPECT_EQ(p.mode[2], c.mode);
    EXPECT_EQ(p.mode[0], 1);
    EXPECT_TRUE(Screen::of(rig.pc()).blank_row(22));
    EXPECT_FALSE(rig.op.last_seen([](const Screen& s) { return !s.blank_row(22); }));
  }
}

}  // namespace
}  // namespace korax::diag::testing
