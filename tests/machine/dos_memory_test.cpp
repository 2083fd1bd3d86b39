// DOS's memory services on the PC: blocks of paragraphs handed out first fit from the memory the
// scenario leaves free, released again, and the errors of a full memory and a bad block.

#include <gtest/gtest.h>

#include <algorithm>

#include "machine/machine.h"

namespace korax::machine {
namespace {

TEST(DosMemory, BlocksComeFirstFitAndGoBack) {
  Pc pc;
  pc.set_dos_free_memory(80 * 1024);  // 5,120 paragraphs
  const DosResult a = pc.dos_allocate(0x400), b = pc.dos_allocate(0x400), c = pc.dos_allocate(0x400);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(b.value, a.value + 0x400);
  EXPECT_EQ(c.value, b.value + 0x400);
  EXPECT_EQ(pc.dos_blocks_allocated(), 3);

  EXPECT_TRUE(pc.dos_free(b.value).ok());
  EXPECT_EQ(pc.dos_blocks_allocated(), 2);
  // Too big for the hole b left: after c. Small enough: in the hole.
  const DosResult d = pc.dos_allocate(0x401);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value, c.value + 0x400);
  const DosResult e = pc.dos_allocate(0x100);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value, b.value);

  // The block's bytes are the caller's, and a pointer to its first byte names it.
  std::uint8_t* bytes = pc.dos_block(e.value);
  ASSERT_NE(bytes, nullptr);
  std::fill(bytes, bytes + 0x1000, 0x80);
  EXPECT_EQ(pc.dos_segment_of(bytes), e.value);
  EXPECT_EQ(pc.dos_segment_of(bytes + 16), 0);
  EXPECT_EQ(pc.dos_block(e.value + 1), nullptr);
}

TEST(DosMemory, AFullMemoryAndABadBlockAreRefused) {
  Pc pc;
  pc.set_dos_free_memory(63 * 1024);  // 4,032 paragraphs: less than the sample buffer's 4,093
  const DosResult big = pc.dos_allocate(0xFFD);
  EXPECT_EQ(big.error, 8);    // not enough memory,
  EXPECT_EQ(big.value, 4032);  // and the largest block there is
  const DosResult a = pc.dos_allocate(1000);
  ASSERT_TRUE(a.ok());
  const DosResult b = pc.dos_allocate(2000);
  ASSERT_TRUE(b.ok());
  pc.dos_free(a.value);
  EXPECT_EQ(pc.dos_allocate(2000).value, 1032);  // the tail, larger than the freed 1,000
  EXPECT_EQ(pc.dos_free(a.value).error, 9);      // already released
  EXPECT_EQ(pc.dos_free(b.value + 1).error, 9);  // not a block's start
  EXPECT_EQ(pc.dos_blocks_allocated(), 1);
}

TEST(DosMemory, NewMemoryHoldsWhatWasThereAndTheScenarioSetsHowMuch) {
  Pc pc;
  const DosResult a = pc.dos_allocate(0xFFD);
  ASSERT_TRUE(a.ok());
  const std::uint8_t* bytes = pc.dos_block(a.value);
  EXPECT_NE(std::count(bytes, bytes + 0xFFD0, 0x80), 0xFFD0);  // not silence, not zeros
  EXPECT_NE(std::count(bytes, bytes + 0xFFD0, 0x00), 0xFFD0);

  Scenario s;
  s.dos_free_kib = 63;
  Machine m(s, ".");
  EXPECT_EQ(m.pc().dos_allocate(0xFFD).error, 8);
  s.dos_free_kib = 64;
  Machine enough(s, ".");
  EXPECT_TRUE(enough.pc().dos_allocate(0xFFD).ok());
}

}  // namespace
}  // namespace korax::machine
