// The script front end on a bare PC: keys go in only when the program asks, a held-back key goes
// in at its time even unasked and a flush drops it, a used-up script ends the run, and the
// transcript shows the screen each key was typed at.

#include <gtest/gtest.h>

#include <sstream>

#include "host/launcher/key_script.h"
#include "host/launcher/script_frontend.h"
#include "host/launcher/transcript.h"

namespace korax::host {
namespace {

using machine::Halt;
using machine::kMilli;
using machine::kSecond;
using machine::Nanos;
using machine::Pc;

struct ScriptedPc {
  explicit ScriptedPc(const char* script, Transcript* transcript = nullptr)
      : frontend(parse_key_script(script), transcript) {
    pc.set_frontend(&frontend);
  }
  Pc pc;
  ScriptFrontend frontend;
};

TEST(ScriptFrontend, KeysWaitForTheProgramSoAFlushNeverEatsThem) {
  ScriptedPc s("A B");
  EXPECT_EQ(s.pc.dos_read_key(), 'A');
  s.pc.busy_loop(2'000'000);  // a second of work: nothing is typed ahead meanwhile
  EXPECT_TRUE(s.pc.type_ahead_empty());
  EXPECT_EQ(s.frontend.keys_typed(), 1u);
  EXPECT_EQ(s.pc.dos_flush_and_read_key(), 'B');
  EXPECT_THROW(s.pc.dos_read_key(), Halt);
}

TEST(ScriptFrontend, AReadWaitsOutAHeldKeyFromWhenThePreviousKeyWasTaken) {
  ScriptedPc s("A @2.5s B");
  s.pc.busy_loop(1'000'000);  // half a second before the program reads A
  EXPECT_EQ(s.pc.dos_read_key(), 'A');
  const Nanos taken = s.pc.now();
  EXPECT_EQ(s.pc.dos_read_key(), 'B');
  EXPECT_GE(s.pc.now(), taken + 2500 * kMilli);
  EXPECT_LT(s.pc.now(), taken + 2500 * kMilli + kMilli);
}

TEST(ScriptFrontend, AHeldKeyArrivesMidLoopAndAKeyWaitingTestSeesItOnlyThen) {
  ScriptedPc s("Enter @3s Esc");
  EXPECT_EQ(s.pc.dos_read_key(), 13);
  const Nanos taken = s.pc.now();
  int checks = 0;
  while (!s.pc.dos_key_waiting()) {
    ++checks;
    s.pc.busy_loop(200);  // 100 µs of a loop test's work between checks
  }
  EXPECT_GE(s.pc.now(), taken + 3 * kSecond);
  EXPECT_LT(s.pc.now(), taken + 3 * kSecond + kMilli);
  EXPECT_GT(checks, 1000);
  EXPECT_EQ(s.pc.dos_read_key(), 27);
}

TEST(ScriptFrontend, AHeldKeyGoesIntoTheBufferUnasked) {
  ScriptedPc s("@1s Y");
  s.pc.busy_loop(1'000'000);  // 0.5 s
  EXPECT_TRUE(s.pc.type_ahead_empty());
  s.pc.busy_loop(1'100'000);  // past 1 s, and past the next poll
  EXPECT_FALSE(s.pc.type_ahead_empty());
  EXPECT_EQ(s.pc.dos_read_key(), 'Y');
}

TEST(ScriptFrontend, AHeldKeyTypedBeforeAFlushIsDroppedAndTheNextOneTimedFromThere) {
  ScriptedPc s("A @1s B @1s C");
  EXPECT_EQ(s.pc.dos_read_key(), 'A');
  s.pc.busy_loop(3'000'000);  // 1.5 s of work: B is typed meanwhile and waits in the buffer
  EXPECT_FALSE(s.pc.type_ahead_empty());
  const Nanos flushed = s.pc.now();
  EXPECT_EQ(s.pc.dos_flush_and_read_key(), 'C');  // B went with the flush
  EXPECT_GE(s.pc.now(), flushed + kSecond);
  EXPECT_LT(s.pc.now(), flushed + kSecond + kMilli);
  EXPECT_EQ(s.frontend.keys_typed(), 3u);
  EXPECT_THROW(s.pc.dos_read_key(), Halt);
}

TEST(ScriptFrontend, TranscriptShowsTheScreenEachKeyWasTakenAt) {
  std::ostringstream out;
  Transcript transcript(out);
  ScriptedPc s("F1 ^A", &transcript);
  s.pc.poke_text(0, 'X');
  EXPECT_EQ(s.pc.dos_read_key(), 0);
  EXPECT_EQ(s.pc.dos_read_key(), 0x3B);
  s.pc.poke_text(2, 'Z');
  EXPECT_EQ(s.pc.dos_read_key(), 1);
  EXPECT_THROW(s.pc.dos_read_key(), Halt);

  std::istringstream lines(out.str());
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 2u * 26u);
  EXPECT_EQ(all[0], "=== key 1 F1 t=0.000020");
  EXPECT_EQ(all[1], "X");
  EXPECT_EQ(all[26].substr(0, 14), "=== key 2 ^A t");
  EXPECT_EQ(all[27], "XZ");
}

}  // namespace
}  // namespace korax::host
