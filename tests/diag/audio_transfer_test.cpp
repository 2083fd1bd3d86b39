// The audio transfer primitives on the card model: the blocks PLAYAUDIO writes and RECAUDIO reads
// at the frame bit's edges (525 or 625 samples, the short last block, where a recording stops),
// the sample and word formats, LOOPTST's 2,100 words with row 502 read twice, and the bound on
// every wait for the frame bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardFaults;
using machine::CardScenario;

constexpr std::uint16_t kIoBase = 0x300;
constexpr double kFrame525 = 1001.0 / 30000, kFrame625 = 0.04;

std::uint16_t last_write(Rig& rig, std::uint16_t offset) {
  return rig.machine.card_port_writes().at(static_cast<std::uint16_t>(kIoBase + offset));
}

// A rig with the card's logic up, its frame timing for 525 lines (vidfmt 1) or 625 (0).
struct TransferRig : Rig {
  explicit TransferRig(bool lines625 = false, const machine::Scenario& s = {}) : Rig(s) {
    EXPECT_TRUE(logic_up());
    program.outpw(program.reg_vidfmt, lines625 ? 0 : 1);
  }
  void fill_row(int row, std::uint16_t word, int n = 1024) {
    program.outpw(program.reg_pcyaddr, static_cast<std::uint16_t>(row));
    program.outpw(program.reg_pcxaddr, 0);
    program.outpw(program.reg_pcxainc, 1);
    for (int i = 0; i < n; ++i) program.outpw(program.reg_fbdata, word);
  }
};

TEST(PlayAudio, PlaysTheWholeBufferInBlocksOfAFramesLinesTheLastOneShort) {
  const struct {
    std::int16_t pal;
    bool lines625;
    int block, last;  // samples a block, samples in the last one
    double frame;
  } cases[] = {{0, false, 525, 388, kFrame525}, {1, true, 625, 488, kFrame625},
               {7, false, 525, 388, kFrame525}};
  for (const auto& c : cases) {
    TransferRig rig(c.lines625);
    std::vector<std::uint8_t> buffer(Korax::kSampleBufferSize);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const std::size_t last_start = buffer.size() - c.last;
    buffer[last_start] = 0xFF;
    const double t0 = rig.seconds();
    EXPECT_EQ(rig.program.PLAYAUDIO(c.pal, 0x014F, buffer.data()), 0) << c.pal;
    // The first block goes out at the second edge, each later one at the next: 125 or 105 blocks.
    const int blocks = static_cast<int>((buffer.size() + c.block - 1) / c.block);
    EXPECT_GT(rig.seconds() - t0, blocks * c.frame) << c.pal;
    EXPECT_LT(rig.seconds() - t0, (blocks + 1) * c.frame + 0.002) << c.pal;

    // Row 500 holds the last block, short, over the tail of the one before: 0xFF as 0x0FF0.
    const machine::Card& card = rig.card();
    EXPECT_EQ(card.fb_word(500, 0), 0x0FF0) << c.pal;
    EXPECT_EQ(card.fb_word(500, c.last - 1), buffer.back() << 4) << c.pal;
    EXPECT_EQ(card.fb_word(500, c.last), buffer[last_start - c.block + c.last] << 4) << c.pal;
    EXPECT_EQ(card.fb_word(500, c.block - 1), buffer[last_start - 1] << 4) << c.pal;
    EXPECT_EQ(last_write(rig, regoff::audcnt), 0x014F);  // the caller's value stays
    EXPECT_EQ(last_write(rig, regoff::pcxainc), 1);
  }
}

TEST(RecAudio, StopsAfterTheBlockThatReachesByte64999LeavingTheRestOfTheBuffer) {
  const struct {
    std::int16_t pal;
    bool lines625;
    std::size_t recorded;  // 124 blocks of 525, 104 of 625
  } cases[] = {{0, false, 65'100}, {1, true, 65'000}};
  for (const auto& c : cases) {
    TransferRig rig(c.lines625);
    // The engine leaves the rows alone in host access (4): every word read is 0x0ABC.
    rig.fill_row(500, 0x0ABC);
    std::vector<std::uint8_t> buffer(Korax::kSampleBufferSize, 0x5A);
    const double t0 = rig.seconds();
    EXPECT_EQ(rig.program.RECAUDIO(c.pal, 0x0004, buffer.data()), 0);
    for (std::size_t i = 0; i < c.recorded; ++i) ASSERT_EQ(buffer[i], 0xAB) << c.pal << " " << i;
    for (std::size_t i = c.recorded; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A) << i;
    const double frame = c.lines625 ? kFrame625 : kFrame525;
    const double blocks = static_cast<double>(c.recorded / (c.lines625 ? 625 : 525));
    EXPECT_GT(rig.seconds() - t0, blocks * frame);
    EXPECT_LT(rig.seconds() - t0, (blocks + 1) * frame + 0.002);
    EXPECT_EQ(last_write(rig, regoff::audcnt), 0x0004);
  }
}

TEST(RecAudio, RecordsTheLineInputOneSampleALine) {
  // A 1 kHz tone at -6 dB on input 1, the 6300 set up by the bring-up (both inputs, flat).
  machine::Scenario s;
  s.card->audio_inputs[0].kind = machine::AudioInput::Kind::Tone;
  s.card->audio_inputs[0].hz = 1000;
  s.card->audio_inputs[0].level_db = -6;
  Rig rig(s);
  ASSERT_TRUE(rig.card_up());
  std::vector<std::uint8_t> buffer(Korax::kSampleBufferSize, 0x80);
  rig.program.RECAUDIO(0, 0x006D, buffer.data());
  int lo = 255, hi = 0, crossings = 0;
  for (std::size_t i = 1; i < 65'100; ++i) {
    lo = std::min<int>(lo, buffer[i]);
    hi = std::max<int>(hi, buffer[i]);
    crossings += (buffer[i - 1] < 128) != (buffer[i] < 128);
  }
  EXPECT_NEAR(lo, 128 - 64, 1);  // 127 × 0.501
  EXPECT_NEAR(hi, 128 + 64, 1);
  // Two crossings a cycle, 65,100 samples at 15,734 a second.
  EXPECT_NEAR(crossings, 2 * 1000 * 65'100 / 15'734.27, 4);
}

TEST(Looptst, LoadsEachWordTwiceLoopsThirtyFramesAndReadsRow502Twice) {
  Rig rig;
  ASSERT_TRUE(rig.card_up());  // the chips programmed, 525 lines
  std::vector<std::int16_t> source(1050), result(2100, -1);
  for (int i = 0; i < 1050; ++i)
    source[i] = static_cast<std::int16_t>(2048 + 1638 * std::sin(2 * std::numbers::pi * 134 * i / 1050));
  const double t0 = rig.seconds();
  EXPECT_EQ(rig.program.LOOPTST(source.data(), result.data()), 0);
  // An edge, the load, then thirty edges.
  EXPECT_GT(rig.seconds() - t0, 30 * kFrame525);
  EXPECT_LT(rig.seconds() - t0, 32 * kFrame525);

  // Odd words: the source, as loaded; row 503's odd columns hold the last 13 source words.
  for (int j = 0; j < 1037; ++j) ASSERT_EQ(result[2 * j + 1], source[j]) << j;
  for (int k = 0; k < 26; ++k) {
    EXPECT_EQ(result[2074 + k], result[1024 + k]) << k;  // row 502 read twice
    if (k & 1) {
      EXPECT_EQ(rig.card().fb_word(503, k), source[1037 + k / 2]) << k;
    }
  }
  // Even words: what came back, a 1 kHz sine again (at the bring-up's volumes, well below test
  // 23's level).
  int lo = 4095, hi = 0;
  for (int i = 0; i < 2100; i += 2) {
    ASSERT_EQ(result[i] & ~0x0FFF, 0);
    lo = std::min<int>(lo, result[i]);
    hi = std::max<int>(hi, result[i]);
  }
  EXPECT_GT(hi - lo, 400);
  EXPECT_EQ(last_write(rig, regoff::audcnt), 0);
  EXPECT_EQ(last_write(rig, regoff::wecr), 3);
  EXPECT_EQ(last_write(rig, regoff::status), 0x0010);
  EXPECT_EQ(last_write(rig, regoff::pcxainc), 1);
}

// The frame bit stopped from the start, or after one more edge (the card runs until a write of
// reg_status with bit 0 set, then through one more rising edge).
TEST(AudioTransfers, AStoppedFrameBitEndsEachTransferAfterTwelveTicksWithTheCardIdle) {
  for (int after : {0, 1}) {
    const auto faulty = card_with([&](CardScenario& c) {
      c.faults.timing_stop = CardFaults::TimingStop{2, 1, after};
    });
    const auto run = [&](auto transfer, std::uint16_t idle) {
      TransferRig rig(false, faulty);
      if (after) rig.program.outpw(rig.program.reg_status, 1);
      const double t0 = rig.seconds();
      EXPECT_EQ(transfer(rig.program), 1) << after;
      // One edge may pass first; then 12 ticks (18.2 a second), checked every 16 polls.
      EXPECT_GT(rig.seconds() - t0, 12 / 18.21) << after;
      EXPECT_LT(rig.seconds() - t0, 13 / 18.2 + 2 * kFrame525) << after;
      EXPECT_EQ(last_write(rig, regoff::audcnt), idle) << after;
    };
    std::vector<std::uint8_t> buffer(Korax::kSampleBufferSize, 0x80);
    std::vector<std::int16_t> source(1050, 2048), result(2100);
    run([&](Korax& p) { return p.PLAYAUDIO(0, 0x024F, buffer.data()); }, 0x0070);
    run([&](Korax& p) { return p.RECAUDIO(0, 0x006D, buffer.data()); }, 0x0070);
    run([&](Korax& p) { return p.LOOPTST(source.data(), result.data()); }, 0x0000);
  }
}

}  // namespace
}  // namespace korax::diag::testing
