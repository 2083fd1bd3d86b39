// The PC's services as the programs meet them: the port bus, the clock and time of day, the
// text screen, the keyboard, the console and the files of the current directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/machine.h"

namespace korax::machine {
namespace {

// Hands over queued keys; without any, the program's wait ends the run.
class QueueFrontend : public Frontend {
 public:
  std::deque<Key> keys;
  int polls = 0;
  void key_needed(Pc& pc) override {
    if (keys.empty()) throw Halt{Halt::Reason::KeysUsedUp};
    pc.type_key(keys.front(), true);
    keys.pop_front();
  }
  void poll(Pc&) override { ++polls; }
};

std::string time_text(const TimeOfDay& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%02u", t.hours, t.minutes, t.seconds,
                t.hundredths);
  return buf;
}

TEST(PortBus, UnownedPortsFloatAndEveryAccessCostsTime) {
  Pc pc;
  EXPECT_EQ(pc.inp(0x2F8), 0xFF);
  EXPECT_EQ(pc.inpw(0x0300), 0xFFFF);
  pc.outpw(0x0300, 0x1234);  // ignored
  EXPECT_EQ(pc.inpw(0x0300), 0xFFFF);
  EXPECT_EQ(pc.now(), 4 * kPortAccessCost);
  pc.busy_loop(1000);
  EXPECT_EQ(pc.now(), 4 * kPortAccessCost + 1000 * kBusyLoopIterationCost);
}

// A device that counts what reaches it, with one latch it may lend the bus.
class LatchDevice : public PortDevice {
 public:
  std::uint16_t latch = 0;
  int calls = 0;
  std::uint8_t read8(std::uint16_t) override { return ++calls, 0x5A; }
  void write8(std::uint16_t, std::uint8_t) override { ++calls; }
  std::uint16_t read16(std::uint16_t) override { return ++calls, latch; }
  void write16(std::uint16_t, std::uint16_t value) override { ++calls, latch = value; }
};

// A lent word cell takes the port's words with no call into the device; every other access,
// and every word once the cell is back or the port has a new owner, still reaches a device.
TEST(PortBus, ALentWordCellTakesOnlyThatPortsWordsUntilItComesBack) {
  Pc pc;
  LatchDevice card, other;
  pc.attach_ports(&card, 0x300, 0x303);
  pc.lend_word_cell(&card, 0x300, &card.latch);
  pc.outpw(0x300, 0x1234);
  EXPECT_EQ(card.latch, 0x1234);
  EXPECT_EQ(card.calls, 0);
  EXPECT_EQ(pc.now(), kPortAccessCost);  // the access costs its time all the same
  EXPECT_EQ(pc.inpw(0x300), 0x1234);     // reads are the device's
  pc.outp(0x300, 0x01);                  // so are bytes
  pc.outpw(0x302, 0x0002);               // and words to its other ports
  EXPECT_EQ(card.calls, 3);
  EXPECT_EQ(card.latch, 0x0002);
  pc.take_back_word_cell(0x300);
  pc.outpw(0x300, 0x0003);
  EXPECT_EQ(card.calls, 4);
  // Only the owner may lend a cell for its port: a device in front of it sees every word.
  EXPECT_FALSE(pc.lend_word_cell(&other, 0x300, &other.latch));
  EXPECT_FALSE(pc.lend_word_cell(&card, 0x310, &card.latch));
  pc.outpw(0x300, 0x0004);
  EXPECT_EQ(card.calls, 5);
  // A new owner of the port starts with no cell of the old one's.
  ASSERT_TRUE(pc.lend_word_cell(&card, 0x300, &card.latch));
  pc.attach_ports(&other, 0x300, 0x300);
  pc.outpw(0x300, 0x0777);
  EXPECT_EQ(other.latch, 0x0777);
  EXPECT_EQ(card.latch, 0x0004);
}

// A lent window serves its port's words, read and written, from a line of words with a column
// that steps and wraps, at each access's time; bytes, other ports, a port that is not the
// owner's and a port with a new owner still reach a device.
TEST(PortBus, ALentWindowServesItsPortsWordsUntilItComesBack) {
  Pc pc;
  LatchDevice card, other;
  pc.attach_ports(&card, 0x300, 0x303);
  std::array<std::uint16_t, 4> line{};
  WordWindow w{line.data(), 3, 1, 3, 0x0FFF, 0xF000, 0};
  EXPECT_FALSE(pc.lend_word_window(&other, 0x300, &w));
  ASSERT_TRUE(pc.lend_word_window(&card, 0x300, &w));
  EXPECT_FALSE(pc.lend_word_window(&card, 0x302, &w));  // one port at a time
  pc.outpw(0x300, 0xA123);
  pc.outpw(0x300, 0xB456);
  EXPECT_EQ(line[3], 0x123);
  EXPECT_EQ(line[0], 0x456);  // past the last column to the first
  EXPECT_EQ(w.last, 0xB456);
  w.column = 3;
  EXPECT_EQ(pc.inpw(0x300), 0xF123);
  EXPECT_EQ(w.column, 0u);
  EXPECT_EQ(card.calls, 0);
  EXPECT_EQ(pc.now(), 3 * kPortAccessCost);
  pc.outp(0x300, 0x01);
  pc.outpw(0x302, 0x0002);
  EXPECT_EQ(card.calls, 2);
  pc.take_back_word_window(0x300);
  pc.outpw(0x300, 0x0003);
  EXPECT_EQ(card.calls, 3);
  ASSERT_TRUE(pc.lend_word_window(&card, 0x300, &w));
  pc.attach_ports(&other, 0x300, 0x300);
  pc.outpw(0x300, 0x0777);
  EXPECT_EQ(other.latch, 0x0777);
  EXPECT_EQ(w.last, 0xB456);
}

// A word lent for reading answers the port's word reads until its time is up; from then on, and
// for bytes, other ports and the word once taken back, the device answers.
TEST(PortBus, ALentReadWordAnswersUntilItsTime) {
  Pc pc;
  LatchDevice card, other;
  pc.attach_ports(&card, 0x300, 0x303);
  card.latch = 0x1111;
  const std::uint16_t word = 0x2222;
  EXPECT_FALSE(pc.lend_read_word(&other, 0x302, &word, 3 * kPortAccessCost));
  ASSERT_TRUE(pc.lend_read_word(&card, 0x302, &word, 3 * kPortAccessCost));
  EXPECT_FALSE(pc.lend_read_word(&card, 0x300, &word, kNever));  // one port at a time
  EXPECT_EQ(pc.inpw(0x302), 0x2222);
  EXPECT_EQ(pc.inpw(0x300), 0x1111);
  EXPECT_EQ(pc.inp(0x302), 0x5A);
  EXPECT_EQ(card.calls, 2);
  EXPECT_EQ(pc.inpw(0x302), 0x1111);  // at 4 µs: its time is up
  ASSERT_TRUE(pc.lend_read_word(&card, 0x302, &word, kNever));
  EXPECT_EQ(pc.inpw(0x302), 0x2222);
  pc.take_back_word_window(0x302);  // another port's kind of loan: this one stands
  EXPECT_EQ(pc.inpw(0x302), 0x2222);
  pc.take_back_read_word(0x302);
  EXPECT_EQ(pc.inpw(0x302), 0x1111);
  ASSERT_TRUE(pc.lend_read_word(&card, 0x302, &word, kNever));
  pc.attach_ports(&other, 0x302, 0x303);
  other.latch = 0x3333;
  EXPECT_EQ(pc.inpw(0x302), 0x3333);
}

TEST(Clock, TimeOfDayStartsWhereTheScenarioSaysAndStepsByTicks) {
  Pc pc;
  pc.set_start_time(9 * 360000);
  EXPECT_EQ(time_text(pc.dos_time_of_day()), "09:00:00.00");
  // Within one tick (about 55 ms) the time of day does not move.
  pc.busy_loop(40 * kMilli / kBusyLoopIterationCost);
  EXPECT_EQ(time_text(pc.dos_time_of_day()), "09:00:00.00");
  pc.busy_loop(20 * kMilli / kBusyLoopIterationCost);
  const TimeOfDay t = pc.dos_time_of_day();
  EXPECT_EQ(time_text(t).substr(0, 9), "09:00:00.");
  EXPECT_GE(t.hundredths, 5);
  EXPECT_LE(t.hundredths, 6);
  // Ten seconds later, within a tick.
  pc.idle_until(10 * kSecond);
  const TimeOfDay later = pc.dos_time_of_day();
  const int hundredths = later.seconds * 100 + later.hundredths;
  EXPECT_NEAR(hundredths, 1000, 6);
}

TEST(Clock, MidnightStartsTheDayAndTheTickCountAgain) {
  Pc pc;
  pc.set_start_time(23 * 360000 + 59 * 6000 + 59 * 100 + 90);
  EXPECT_EQ(time_text(pc.dos_time_of_day()), "23:59:59.89");  // nearest tick
  const std::uint16_t before = pc.bios_tick_count();
  EXPECT_EQ(before, static_cast<std::uint16_t>(0x1800B0 - 2));
  pc.idle_until(kSecond);
  EXPECT_EQ(time_text(pc.dos_time_of_day()).substr(0, 6), "00:00:");
  EXPECT_LT(pc.bios_tick_count(), 20);
  // The tick count's low word wraps during the day (0x40000 ticks is about four hours).
  Pc later;
  later.set_start_time(3 * 360000 + 59 * 6000 + 55 * 100);
  EXPECT_GT(later.bios_tick_count(), 0xFF00);
  later.idle_until(5 * kSecond);
  EXPECT_LT(later.bios_tick_count(), 0x100);
}

TEST(TextScreen, TeletypeWrapsScrollsAndRingsTheBell) {
  Pc pc;
  pc.bios_set_mode(3);
  pc.stdout_write("first\nsecond");
  EXPECT_EQ(pc.row_text(0).substr(0, 5), "first");
  EXPECT_EQ(pc.row_text(1).substr(0, 6), "second");
  EXPECT_EQ(pc.stdout_log(), "first\r\nsecond");
  // A line of 85 characters wraps into the next row.
  pc.stdout_write("\n" + std::string(80, 'x') + "yyyyy");
  EXPECT_EQ(pc.row_text(2), std::string(80, 'x'));
  EXPECT_EQ(pc.row_text(3).substr(0, 5), "yyyyy");
  EXPECT_EQ(pc.cursor_row(), 3);
  EXPECT_EQ(pc.cursor_col(), 5);
  // Going past row 24 scrolls the screen up; the new bottom row takes the cursor's attribute.
  pc.bios_scroll_up(0, 0x17, 0, 0, 24, 79);
  for (int i = 0; i < 30; ++i) pc.stdout_write("\nline " + std::to_string(i));
  EXPECT_EQ(pc.cursor_row(), 24);
  EXPECT_EQ(pc.row_text(24).substr(0, 7), "line 29");
  EXPECT_EQ(pc.row_text(23).substr(0, 7), "line 28");
  EXPECT_EQ(pc.attr_at(24, 79), 0x17);
  pc.dos_putchar(7);
  pc.dos_putchar(7);
  EXPECT_EQ(pc.bells(), 2);
  EXPECT_EQ(pc.row_text(24).substr(0, 8), "line 29 ");  // the bell prints nothing
}

TEST(TextScreen, ModeSetClearsScrollFillsAWindowAndScanLinesWaitForTheModeSet) {
  Pc pc;
  pc.poke_text(0, 'A');
  pc.bios_select_scan_lines(1);
  EXPECT_EQ(pc.scan_lines(), 400);
  pc.bios_set_border(13);
  pc.bios_set_mode(2);
  EXPECT_EQ(pc.char_at(0, 0), ' ');
  EXPECT_EQ(pc.attr_at(0, 0), 0x07);
  EXPECT_EQ(pc.scan_lines(), 350);
  EXPECT_EQ(pc.border(), 0);
  pc.bios_scroll_up(0, 0x47, 10, 20, 12, 58);
  EXPECT_EQ(pc.attr_at(10, 20), 0x47);
  EXPECT_EQ(pc.attr_at(12, 58), 0x47);
  EXPECT_EQ(pc.attr_at(13, 20), 0x07);
  EXPECT_EQ(pc.attr_at(10, 59), 0x07);
  // Stores past the end of the text memory are lost, not written elsewhere.
  pc.poke_text(Pc::kTextMemorySize + 10, 'Z');
  EXPECT_EQ(pc.peek_text(Pc::kTextMemorySize + 10), 0xFF);
  EXPECT_EQ(pc.screen_text(), std::string(25, '\n'));
}

TEST(Keyboard, FlushDropsTypedAheadKeysButNeverScriptedOnes) {
  Pc pc;
  QueueFrontend fe;
  pc.set_frontend(&fe);
  pc.type_key({'a', 0x1E});          // typed ahead by the operator
  pc.type_key({'b', 0x30}, true);    // handed over by a script
  EXPECT_EQ(pc.dos_flush_and_read_key(), 'b');
  // Extended keys come as 0 and then the scan code.
  fe.keys = {{0, scan::F1}, {'\r', 0x1C}};
  EXPECT_EQ(pc.dos_read_key(), 0);
  EXPECT_TRUE(pc.dos_key_waiting());
  EXPECT_EQ(pc.dos_read_key(), scan::F1);
  EXPECT_EQ(pc.dos_read_key(), '\r');
  EXPECT_FALSE(pc.dos_key_waiting());
  EXPECT_THROW(pc.dos_read_key(), Halt);
}

TEST(Keyboard, WithoutAFrontEndAnEmptyBufferEndsTheRun) {
  Pc pc;
  try {
    pc.dos_read_key();
    FAIL() << "a read with no keys returned";
  } catch (const Halt& h) {
    EXPECT_EQ(h.reason, Halt::Reason::KeysUsedUp);
  }
}

TEST(Console, LineInputEchoesEditsAndHandsBackTheFirstCharacter) {
  Pc pc;
  QueueFrontend fe;
  pc.set_frontend(&fe);
  fe.keys = {{'x', 0}, {8, 0x0E}, {'y', 0}, {'z', 0}, {'\r', 0x1C}, {'\r', 0x1C}};
  EXPECT_EQ(pc.stdin_getchar(), 'y');
  EXPECT_EQ(pc.row_text(0).substr(0, 3), "yz ");
  EXPECT_EQ(pc.cursor_row(), 1);
  EXPECT_EQ(pc.stdin_getchar(), '\n');  // an empty line
  EXPECT_EQ(pc.stdout_log(), "");      // echo is the console's, not the program's output
}

TEST(Clock, TimeLimitStopsARunThatSpinsAndPollsTheFrontEnd) {
  Pc pc;
  QueueFrontend fe;
  pc.set_frontend(&fe);
  pc.set_time_limit(2 * kSecond);
  try {
    for (;;) pc.dos_time_of_day();
  } catch (const Halt& h) {
    EXPECT_EQ(h.reason, Halt::Reason::VirtualTimeLimit);
  }
  EXPECT_GT(pc.now(), 2 * kSecond);
  EXPECT_LT(pc.now(), 2 * kSecond + kMilli);
  EXPECT_NEAR(fe.polls, 200, 2);  // every 10 ms of virtual time
}

TEST(Clock, TimedDevicesAreServicedWhenTheyAskedTo) {
  struct Ticker : TimedDevice {
    std::vector<Nanos> calls;
    Nanos service(Nanos now) override {
      calls.push_back(now);
      return (now / kMilli + 1) * kMilli;  // every millisecond
    }
  } ticker;
  Pc pc;
  pc.attach_timed(&ticker);
  pc.busy_loop(1);
  pc.idle_until(5 * kMilli);
  ASSERT_GE(ticker.calls.size(), 6u);
  EXPECT_EQ(ticker.calls.back(), 5 * kMilli);
}

// A wait for a key with nothing to do goes from one thing that can happen to the next: a front
// end that needs no poll while the program waits, or one only at a held key's time, is polled a
// few times however long the wait; one that keeps the default is polled every interval.
TEST(Clock, AnIdleWaitSkipsToTheNextThingThatCanHappen) {
  struct Waiting : QueueFrontend {
    Nanos due = kNever;
    std::vector<Nanos> polled;
    void poll(Pc& pc) override {
      ++polls;
      polled.push_back(pc.now());
      if (pc.now() >= due) due = kNever;  // the held key went in
    }
    Nanos idle_poll_due(const Pc&) const override { return due; }
  };
  {
    Pc pc;
    Waiting fe;
    pc.set_frontend(&fe);
    pc.set_time_limit(2'000'000 * kSecond);
    pc.idle_until(1'000'000 * kSecond);  // some eleven days
    EXPECT_EQ(pc.now(), 1'000'000 * kSecond);
    EXPECT_LE(fe.polls, 2);
    // The program runs again: a poll every interval again.
    const int before = fe.polls;
    for (int i = 0; i < 100'000; ++i) pc.busy_loop(20);  // 1 s in steps of 10 µs
    EXPECT_NEAR(fe.polls - before, 100, 2);
  }
  {
    Pc pc;
    Waiting fe;
    fe.due = 500 * kSecond;  // a held-back key's time
    pc.set_frontend(&fe);
    pc.idle_until(1000 * kSecond);
    EXPECT_LE(fe.polls, 4);
    EXPECT_NE(std::find(fe.polled.begin(), fe.polled.end(), 500 * kSecond), fe.polled.end());
  }
  {
    Pc pc;
    Waiting fe;
    pc.set_frontend(&fe);
    pc.set_time_limit(100 * kSecond);
    EXPECT_THROW(pc.idle_until(1'000'000 * kSecond), Halt);  // the limit stops it
    EXPECT_LT(pc.now(), 100 * kSecond + kMilli);
  }
  {
    Pc pc;
    QueueFrontend fe;  // the default: a poll every interval
    pc.set_frontend(&fe);
    pc.idle_until(1 * kSecond);
    EXPECT_NEAR(fe.polls, 100, 2);
  }
}

// A person types while the program waits (a window's or a terminal's poll): the wait ends at
// the key, which the program takes when it comes rather than at the end of the span asked for.
TEST(Clock, AKeyTypedDuringAnIdleWaitEndsTheWaitThere) {
  struct Typist : QueueFrontend {
    Nanos typed_at = kNever;
    void poll(Pc& pc) override {
      if (typed_at == kNever && pc.now() >= 30 * kMilli) {
        typed_at = pc.now();
        pc.type_key(Key{13, 0x1C});
      }
    }
  };
  Pc pc;
  Typist fe;
  pc.set_frontend(&fe);
  pc.idle_until(kSecond);
  ASSERT_NE(fe.typed_at, kNever);
  EXPECT_EQ(pc.now(), fe.typed_at);
  EXPECT_FALSE(pc.type_ahead_empty());
  // With the key already waiting, a later wait runs its whole span.
  pc.idle_until(2 * kSecond);
  EXPECT_EQ(pc.now(), 2 * kSecond);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("korax-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Korax.Raw", std::ios::binary) << "\x01\x02\x03";
    pc.set_current_directory(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  Pc pc;
};

TEST_F(Files, OpenFindsDosNamesWhateverTheirCaseAndReadsToTheEnd) {
  const DosResult open = pc.dos_open("korax.raw");
  ASSERT_TRUE(open.ok());
  std::uint8_t buf[8] = {};
  DosResult r = pc.dos_read(open.value, buf, sizeof buf);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(buf[2], 3);
  r = pc.dos_read(open.value, buf, sizeof buf);
  EXPECT_EQ(r.value, 0);
  EXPECT_TRUE(pc.dos_close(open.value).ok());
  EXPECT_EQ(pc.dos_close(open.value).error, 6);
  EXPECT_EQ(pc.dos_read(open.value, buf, 1).error, 6);
}

TEST_F(Files, MissingNamesPathsAndUnreadableFilesFail) {
  EXPECT_EQ(pc.dos_open("korax.pic").error, 2);
  EXPECT_EQ(pc.dos_open("../korax.raw").error, 2);
  EXPECT_EQ(pc.dos_open("A:\\KORAX.RAW").error, 2);
  EXPECT_EQ(pc.dos_open("").error, 2);
  pc.set_unreadable_file("KORAX.RAW");
  const DosResult open = pc.dos_open("KORAX.RAW");
  ASSERT_TRUE(open.ok());
  std::uint8_t buf[4];
  EXPECT_EQ(pc.dos_read(open.value, buf, 4).error, 30);
  EXPECT_TRUE(pc.dos_close(open.value).ok());
}

TEST_F(Files, OnlyRegularFilesOpenAndAReadTakesWhatWasAskedFromTheFileAsItIs) {
  namespace fs = std::filesystem;
  // A named pipe (its both ends held here, so that nothing could block on it), a link to a
  // device and a folder, under DOS names: none opens.
  ASSERT_EQ(::mkfifo((dir / "PIPE.RAW").c_str(), 0600), 0);
  const int pipe_ends = ::open((dir / "PIPE.RAW").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe_ends, 0);
  fs::create_symlink("/dev/zero", dir / "ZERO.RAW");
  fs::create_directory(dir / "FOLDER.RAW");
  for (const char* name : {"pipe.raw", "zero.raw", "folder.raw"})
    EXPECT_EQ(pc.dos_open(name).error, 2) << name;
  ::close(pipe_ends);

  // A 3 GB file with nothing written in it: the open reads nothing, each read what was asked.
  std::ofstream(dir / "HUGE.RAW").close();
  fs::resize_file(dir / "HUGE.RAW", 3ull << 30);
  const DosResult huge = pc.dos_open("huge.raw");
  ASSERT_TRUE(huge.ok());
  std::vector<std::uint8_t> buf(65535, 0xEE);
  for (int i = 0; i < 2; ++i) {
    const DosResult r = pc.dos_read(huge.value, buf.data(), 65535);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value, 65535);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 65535);
  }
  EXPECT_TRUE(pc.dos_close(huge.value).ok());

  // What is read is the file as it stands at the read, not as it stood at the open.
  const DosResult open = pc.dos_open("korax.raw");
  ASSERT_TRUE(open.ok());
  std::ofstream(dir / "Korax.Raw", std::ios::binary | std::ios::app) << "\x04\x05";
  const DosResult r = pc.dos_read(open.value, buf.data(), 8);
  EXPECT_EQ(r.value, 5);
  EXPECT_EQ(buf[4], 5);
  EXPECT_TRUE(pc.dos_close(open.value).ok());
}

TEST(OptionBus, TheCardAnswersOnlyInItsSlotAndItsRegistersSitAtTheOptionBytesBase) {
  Scenario s;
  s.card = CardScenario{3, 0x0B};
  Machine m(s, ".");
  Pc& pc = m.pc();
  for (int slot = 0; slot < 8; ++slot) {
    pc.outp(0x96, static_cast<std::uint8_t>(0x08 + slot));
    const bool here = slot == 3;
    EXPECT_EQ(pc.inp(0x100), here ? 0xB3 : 0xFF) << slot;
    EXPECT_EQ(pc.inp(0x101), here ? 0x80 : 0xFF) << slot;
  }
  pc.outp(0x96, 0x0B);
  EXPECT_EQ(pc.inp(0x104), 0x0B);
  pc.outp(0x102, 0x00);
  pc.outp(0x103, 0x4A);
  pc.outp(0x96, 0x00);
  EXPECT_EQ(pc.inp(0x100), 0xFF);  // setup ended
  // Option byte 0x0B: base 0x3300. Unloaded logic: the registers float but writes are recorded.
  pc.outpw(0x3332, 0x0002);
  pc.outp(0x3304, 4);
  EXPECT_EQ(pc.inpw(0x3332), 0xFFFF);
  pc.outpw(0x0332, 7);  // not the card's base
  const auto writes = m.card_port_writes();
  EXPECT_EQ(writes.at(0x3332), 2);
  EXPECT_EQ(writes.at(0x3304), 4);
  EXPECT_EQ(writes.at(0x102), 0);
  EXPECT_EQ(writes.at(0x103), 0x4A);
  EXPECT_EQ(writes.count(0x0332), 0u);
}

TEST(OptionBus, NoCardMeansEverySlotFloats) {
  Scenario s;
  s.card.reset();
  Machine m(s, ".");
  for (int slot = 0; slot < 8; ++slot) {
    m.pc().outp(0x96, static_cast<std::uint8_t>(0x08 + slot));
    EXPECT_EQ(m.pc().inp(0x100), 0xFF);
  }
  EXPECT_TRUE(m.card_port_writes().empty());
}

TEST(Scenarios, DefaultsAndEveryKey) {
  const Scenario d = parse_scenario("{}");
  EXPECT_EQ(d.dos_version[0], 5);
  EXPECT_EQ(d.time_of_day, 9u * 360000);
  ASSERT_TRUE(d.card);
  EXPECT_EQ(d.card->slot, 0);
  const Scenario s = parse_scenario(
      R"({"dos_version": [10, 1], "time_of_day": "23:59:58.00", "card": {"slot": 7, "pos4": 11}})");
  EXPECT_EQ(s.dos_version[0], 10);
  EXPECT_EQ(s.dos_version[1], 1);
  EXPECT_EQ(s.time_of_day, 23u * 360000 + 59 * 6000 + 5800);
  EXPECT_EQ(s.card->slot, 7);
  EXPECT_EQ(s.card->pos4, 11);
  EXPECT_FALSE(parse_scenario(R"({"card": null})").card);
  EXPECT_EQ(parse_scenario(R"({"time_of_day": "12:30:00"})").time_of_day, 12u * 360000 + 30 * 6000);
}

TEST(Scenarios, BadFilesNameTheKeyAtFault) {
  const struct {
    const char* json;
    const char* key;
  } cases[] = {
      {R"({"dos": [5, 0]})", "'dos'"},
      {R"({"card": {"slot": 8}})", "'card.slot'"},
      {R"({"card": {"slot": "0"}})", "'card.slot'"},
      {R"({"card": {"pos4": 256}})", "'card.pos4'"},
      {R"({"card": {"irq": 3}})", "'card.irq'"},
      {R"({"card": 5})", "'card'"},
      {R"({"dos_version": [5]})", "'dos_version'"},
      {R"({"time_of_day": "24:00:00.00"})", "'time_of_day'"},
      {R"({"time_of_day": "9:00"})", "'time_of_day'"},
      {R"([1, 2])", "one JSON object"},
      {R"({"card": )", "not valid JSON"},
      // Numbers too large for any value: the parser refuses them, and the key is named all the
      // same.
      {R"({"card": {"decoder_settle": 1e999}})", "'card.decoder_settle'"},
      {R"({"dos_version": [5, -1e999]})", "'dos_version'"},
      {R"({"card": {"faults": {"i2c_held_low": {"line": "sda", "seconds": 1e999}}}})",
       "'card.faults.i2c_held_low.seconds'"},
  };
  for (const auto& c : cases) {
    try {
      parse_scenario(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos)
          << c.json << " -> " << e.what();
    }
  }
}

}  // namespace
}  // namespace korax::machine
