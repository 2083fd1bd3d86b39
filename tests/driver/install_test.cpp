// The microcode installation through the driver's INIT request, on the machine with its card:
// what the console shows, the reply, the file and port grants left behind, and the card's state.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/driver/driver_fixture.h"

namespace korax::driver::testing {
namespace {

// The console texts, typed here as the user sees them.
const std::string kLf = "\n\r";
const std::string kBanner = "Quorvane Video Adapter/A Microcode Installation\n\r";
const std::string kComplete = "          Installation complete\n\r";
const std::string kFailed = "Installation Failed\n\r";
const std::string kCannotReadFirst = "The init file could not be read\n\r";
const std::string kNamedIn =
    "This file is named in the first argument to the\n\r"
    "DEVICE= statement in the CONFIG.SYS file on the boot drive.\n\r"
    "Your DEVICE= statement reads:\n\r"
    "   DEVICE=";
const std::string kModel =
    "A model DEVICE= statement is:\n\r"
    "   DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW\n\r"
    "In the model DEVICE= statement C:\\PRISMO\\KORAX.RAW is the\n\r"
    "init file.  Your drive letter and path may be different from\n\r"
    "the model's when customized installation preferences are used.\n\r"
    "\n\r";
const std::string kWrongFormat =
    "The init file specified in the CONFIG.SYS file is not of the correct format.\n\r"
    "Replace the file with one of the proper format. You may choose to copy the \n\r"
    "specified file over again from you distribution diskette.\n\r";
const std::string kNotFound =
    "The Quorvane Video Adapter/A could not be found.\n\r"
    "The device driver can not be installed\n\r";
const std::string kWarning = "   WARNING: The microcode load was not confirmed.\n\r";

std::string cannot_read(const std::string& line) {
  return kLf + kBanner + kLf + kCannotReadFirst + kNamedIn + line + kLf + kModel + kFailed + kLf;
}
std::string wrong_format(const std::string& line) {
  return kLf + kBanner + kLf + kWrongFormat + kNamedIn + line + kLf + kModel + kFailed + kLf;
}

std::vector<std::uint8_t> sized(std::size_t n) {
  std::vector<std::uint8_t> bytes = logic_image();
  bytes.resize(n, 0x01);
  return bytes;
}

machine::Scenario card_in(int slot, std::uint8_t pos4) {
  machine::Scenario s;
  s.card = machine::CardScenario(slot, pos4);
  return s;
}

TEST(KorxinitInstall, HealthyCardIsLoadedSetUpAndReportedComplete) {
  ScratchFolder c;
  c.write("PRISMO/KORAX.RAW", logic_image());
  Boot boot(machine::Scenario{}, c.path());
  // The path on the line is looked up without regard to case.
  const Reply r = boot.init("c:\\prismo\\korxinit.sys c:\\Prismo\\korax.raw");

  EXPECT_EQ(boot.os.console(), kLf + kBanner + kComplete + kLf);
  EXPECT_EQ(r.status, 0x0100);
  EXPECT_EQ(r.code_end, kResidentCodeEnd);
  EXPECT_EQ(r.data_end, kResidentDataEnd);
  EXPECT_NE(r.code_end, 0);
  EXPECT_NE(r.data_end, 0);

  // The logic took every image byte and the six start-up clocks, and answers.
  EXPECT_TRUE(boot.card().logic_done());
  EXPECT_TRUE(boot.card().answering());
  EXPECT_EQ(boot.card().logic().clocks(), logic_image().size() + 6);

  // Left behind: no open file, no port grant; the card enabled, setup mode ended.
  EXPECT_EQ(boot.os.open_files(), 0u);
  EXPECT_TRUE(boot.os.port_grants().empty());
  EXPECT_EQ(boot.machine.card_port_writes().at(0x102), 1);
  EXPECT_EQ(boot.pc().inp(0x100), 0xFF) << "the slot is still in setup";

  // The frame buffer is filled with 0x0001 throughout.
  int other = 0;
  for (int line = 0; line < 512; ++line) {
    for (int column = 0; column < 1024; ++column) other += boot.card().fb_word(line, column) != 1;
  }
  EXPECT_EQ(other, 0);

  // The pattern RAM holds the scaled-window patterns: X positions 0-707, Y positions 0-495.
  for (int k = 0; k < 256; ++k) {
    const int x = k < 177 ? 0x0F : 0, y = k < 124 ? 0x0F : 0, x_next = k + 1 < 177 ? 0x0F : 0;
    EXPECT_EQ(boot.card().pattern_ram(0)[k], x | y << 8) << "X bank word " << k;
    EXPECT_EQ(boot.card().pattern_ram(1)[k], y | x_next << 8) << "Y bank word " << k;
  }
  // The three chips hold the driver's values; the DAC answered at 0x4C, so the audio word keeps
  // its 0.
  using Regs = std::vector<std::uint8_t>;
  EXPECT_EQ(boot.card().decoder().registers(),
            (Regs{0x64, 0x46, 0x18, 0x0A, 0xCD, 0xFF, 0x63, 0x00, 0x77, 0xE8, 0x5C, 0x02}));
  EXPECT_EQ(boot.card().dac()->registers(),
            (Regs{0x22, 0x22, 0xF5 & 0x3F, 0x1D, 0x3F, 0x3F, 0x20, 0x63 & 0x3F}));
  EXPECT_EQ(boot.card().tone().registers(), (Regs{0x00, 0x00, 0x00, 0x00, 0x00, 0x80}));
  EXPECT_EQ(boot.written(reg_audcnt), 0);

  // Every register as the start-up leaves it.
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> registers = {
      {reg_inten, 0},      {reg_status, 0},      {reg_tvmode, 0},     {reg_commode, 0},
      {reg_sda, 1},        {reg_scl, 1},         {reg_audcnt, 0},     {reg_colkey, 0},
      {reg_wecr, 3},       {reg_pramcr, 4},      {reg_pramclr, 2},    {reg_prdatr, 0},
      {reg_pcyaddr, 0},    {reg_vref, 0x01E4},   {reg_sya, 0},        {reg_unused, 2},
      {reg_pcxaddr, 0},    {reg_pcxainc, 1},     {reg_sxa, 0},        {reg_href, 0},
      {reg_vidfmt, 1},     {reg_ilcr, 0},        {reg_olcr, 0},       {reg_audlden, 0},
      {reg_fbdata, 1},     {reg_vidoutcr, 2},    {reg_ldhrcnt, 0x2C}, {reg_ldxpndx, 0x17},
      {reg_ldxpndy, 0}};
  ASSERT_EQ(registers.size(), 29u);
  for (const auto& [reg, value] : registers) {
    EXPECT_EQ(boot.written(reg), value) << "register " << reg;
  }
}

TEST(KorxinitInstall, CardInTheEighthSlotIsFound) {
  ScratchFolder c;
  c.write("PRISMO/KORAX.RAW", logic_image());
  Boot boot(card_in(7, 0x05), c.path());
  const Reply r = boot.init();
  EXPECT_EQ(r.status, 0x0100);
  EXPECT_EQ(boot.os.console(), kLf + kBanner + kComplete + kLf);
  EXPECT_EQ(boot.driver.data.install.iobase, 0x5300);
  EXPECT_TRUE(boot.card().answering());
  EXPECT_EQ(boot.written(reg_vref), 0x01E4);
}

TEST(KorxinitInstall, UnconfirmedLoadWarnsThenSetsUpAndSucceeds) {
  ScratchFolder c;
  c.write("PRISMO/KORAX.RAW", logic_image());
  machine::Scenario s;
  s.card->faults.logic = machine::CardFaults::Logic::NeverConfirms;
  Boot boot(s, c.path());
  const Reply r = boot.init();
  EXPECT_EQ(boot.os.console(), kLf + kBanner + kWarning + kComplete + kLf);
  EXPECT_EQ(r.status, 0x0100);
  EXPECT_NE(r.code_end, 0);
  // The start-up settings went out all the same (the card did not take them).
  EXPECT_EQ(boot.written(reg_vidoutcr), 2);
  EXPECT_EQ(boot.written(reg_ldhrcnt), 0x002C);
  EXPECT_EQ(boot.os.open_files(), 0u);
}

// The card's field toggle (the frame signal of reg_status bit 1) stops at 1 just after the input
// lock has turned sampling on: the wait for it to fall would never end without its bound.
TEST(KorxinitInstall, FrameSignalStoppingDuringTheInputLockDelaysButDoesNotStopIt) {
  ScratchFolder c;
  c.write("PRISMO/KORAX.RAW", logic_image());
  machine::Scenario s;
  s.card->faults.timing_stop = machine::CardFaults::TimingStop{1, 1, 3};
  Boot healthy_boot(machine::Scenario{}, c.path());
  healthy_boot.init();
  Boot boot(s, c.path());
  const Reply r = boot.init();
  EXPECT_EQ(r.status, 0x0100);
  EXPECT_EQ(boot.os.console(), kLf + kBanner + kComplete + kLf);
  EXPECT_EQ(boot.written(reg_status), 0);
  EXPECT_EQ(boot.written(reg_ilcr), 0);
  // The 40 ms bound, less the one and a half periods of the field toggle (25 ms at 525 lines) a
  // running signal would have taken.
  const Nanos delay = boot.pc().now() - healthy_boot.pc().now();
  EXPECT_GE(delay, 10 * machine::kMilli);
  EXPECT_LT(delay, 45 * machine::kMilli);
}

struct FailureCase {
  const char* name;
  std::string line;                 // the DEVICE= argument text
  std::size_t file_bytes;           // KORAX.RAW in C:\PRISMO; 0: none
  bool card = true;
  bool unreadable = false;
  std::string expected_console;
  bool opened = false;              // the file was opened, so it must be closed again
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class KorxinitInstallFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KorxinitInstallFailure, ShowsItsTextsAndLeavesNothingBehind) {
  const FailureCase& f = GetParam();
  ScratchFolder c;
  if (f.file_bytes) c.write("PRISMO/KORAX.RAW", sized(f.file_bytes));
  machine::Scenario s;
  if (!f.card) s.card.reset();
  Boot boot(s, c.path());
  if (f.unreadable) boot.os.set_unreadable_file("korax.raw");

  const Reply r = boot.init(f.line);
  EXPECT_EQ(boot.os.console(), f.expected_console);
  EXPECT_EQ(r.status, 0x810C);
  EXPECT_EQ(r.code_end, 0);
  EXPECT_EQ(r.data_end, 0);
  EXPECT_EQ(boot.os.open_files(), 0u) << "the init file is left open";
  const auto& calls = boot.os.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), machine::Kestrel::kClose), f.opened ? 1 : 0);
  EXPECT_TRUE(boot.os.port_grants().empty());
}

const std::string kNoFile = "C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\NOFILE.RAW";
const std::string kLong = std::string(256, 'A') + " C:\\PRISMO\\KORAX.RAW";

INSTANTIATE_TEST_SUITE_P(
    Exits, KorxinitInstallFailure,
    ::testing::Values(
        FailureCase{"OnlyTheDriverNamed", "C:\\PRISMO\\KORXINIT.SYS", 64951, true, false,
                    cannot_read("C:\\PRISMO\\KORXINIT.SYS")},
        FailureCase{"NothingAfterTheBlanks", "C:\\PRISMO\\KORXINIT.SYS   ", 64951, true, false,
                    cannot_read("C:\\PRISMO\\KORXINIT.SYS   ")},
        FailureCase{"FileMissing", kNoFile, 64951, true, false, cannot_read(kNoFile)},
        FailureCase{"SecondArgumentJoinsTheName", std::string(kDeviceLine) + " /Q", 64951, true,
                    false, cannot_read(std::string(kDeviceLine) + " /Q")},
        FailureCase{"FirstBlankPastTheSearch", kLong, 64951, true, false, cannot_read(kLong)},
        FailureCase{"UnknownDrive", "C:\\PRISMO\\KORXINIT.SYS Q:\\KORAX.RAW", 64951, true, false,
                    cannot_read("C:\\PRISMO\\KORXINIT.SYS Q:\\KORAX.RAW")},
        FailureCase{"ReadFails", std::string(kDeviceLine), 64951, true, true,
                    cannot_read(std::string(kDeviceLine)), true},
        FailureCase{"OneByteShort", std::string(kDeviceLine), 64950, true, false,
                    wrong_format(std::string(kDeviceLine)), true},
        FailureCase{"OneByteLong", std::string(kDeviceLine), 64952, true, false,
                    wrong_format(std::string(kDeviceLine)), true},
        FailureCase{"NoCard", std::string(kDeviceLine), 64951, false, false,
                    kLf + kBanner + kLf + kNotFound + kFailed + kLf, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(KorxinitInstall, NoCardSearchesEightSlotsAndEndsSetup) {
  ScratchFolder c;
  c.write("PRISMO/KORAX.RAW", logic_image());
  machine::Scenario s;
  s.card.reset();
  Boot boot(s, c.path());
  // Behind the listener, a bus whose slots are all empty.
  machine::PosBus empty(nullptr, -1);
  PortSpy spy(boot.pc(), empty, 0x96, 0x96);
  boot.pc().attach_ports(&spy, 0x100, 0x107);
  boot.init();
  std::vector<std::uint16_t> setup;
  for (const auto& a : spy.writes_to(0x96)) setup.push_back(a.value);
  EXPECT_EQ(setup, (std::vector<std::uint16_t>{0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0}));
  EXPECT_TRUE(spy.writes_to(0x103).empty()) << "no card, yet the logic port was written";
}

// The load's option-select writes: the reset sequence with its waits, two writes per image byte,
// six clock cycles, the card enabled, setup ended; port access asked for and given back.
TEST(KorxinitInstall, AdapterLoadClocksTheImageThroughPosRegister3) {
  ScratchFolder c;
  c.write("PRISMO/KORAX.RAW", logic_image());
  Boot boot(card_in(2, 0x01), c.path());
  machine::PosBus bus(&boot.card(), 2);
  PortSpy spy(boot.pc(), bus, 0x96, 0x96);
  boot.pc().attach_ports(&spy, 0x100, 0x107);
  ASSERT_EQ(boot.init().status, 0x0100);

  const std::vector<PortSpy::Access> pos3 = spy.writes_to(0x103);
  const std::vector<std::uint8_t>& image = logic_image();
  ASSERT_EQ(pos3.size(), 4 + 2 * image.size() + 12);
  const std::uint16_t reset[4] = {0x0A, 0x00, 0x0A, 0x4A};
  const std::uint32_t waits[4] = {16, 65536, 200, 65536};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pos3[i].value, reset[i]) << "reset write " << i;
    const Nanos gap = pos3[i + 1].t - pos3[i].t;
    EXPECT_GE(gap, static_cast<Nanos>(waits[i]) * machine::kBusyLoopIterationCost) << i;
  }
  for (std::size_t i = 0; i < image.size(); ++i) {
    ASSERT_EQ(pos3[4 + 2 * i].value, image[i] | 0x4A) << "byte " << i;
    ASSERT_EQ(pos3[5 + 2 * i].value, image[i] | 0xCA) << "byte " << i;
  }
  const std::uint16_t last = image.back() | 0xCA;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pos3[4 + 2 * image.size() + 2 * i].value, last & 0x7F);
    EXPECT_EQ(pos3[5 + 2 * image.size() + 2 * i].value, last | 0x80);
  }

  const std::vector<PortSpy::Access> pos2 = spy.writes_to(0x102);
  ASSERT_EQ(pos2.size(), 2u);
  EXPECT_EQ(pos2[0].value, 0x00);
  EXPECT_LT(pos2[0].t, pos3.front().t);
  EXPECT_EQ(pos2[1].value, 0x01);
  EXPECT_GT(pos2[1].t, pos3.back().t);
  std::vector<std::uint16_t> setup;
  for (const auto& a : spy.writes_to(0x96)) setup.push_back(a.value);
  EXPECT_EQ(setup, (std::vector<std::uint16_t>{0x08, 0x09, 0x0A, 0x00}));

  std::vector<std::uint16_t> grants;
  for (const std::uint16_t ordinal : boot.os.calls()) {
    if (ordinal == machine::Kestrel::kPortAccess) grants.push_back(ordinal);
  }
  EXPECT_EQ(grants.size(), 2u);
  EXPECT_TRUE(boot.os.port_grants().empty());
}

}  // namespace
}  // namespace korax::driver::testing
