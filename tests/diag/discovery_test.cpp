// Finding the card on the option-select bus, the control chip's set-up and the frame-buffer and
// pattern-RAM fills, watched from the bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {
namespace {

// An option-select bus with cards of our choosing in its slots: identifier and option byte.
class FakeOptionBus : public machine::PortDevice {
 public:
  // The default identifier is the one chk_mach accepts, so an empty initializer already makes a
  // card that can be found.
  struct Slot {
    std::uint8_t id_low = 0xB3, id_high = 0x80, pos4 = 0;
  };
  // Keyed by slot number from 0; a slot that is not in the map is empty.
  std::map<int, Slot> slots;
  // The last value written to port 0x96: 0x08 plus the slot number while a slot is selected, 0
  // when none is.
  std::uint8_t setup = 0;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;  // every write, in order

  std::uint8_t read8(std::uint16_t port) override {
    if (port == 0x96) return setup;
    // A setup value of 0x0B answers for slot 3. With no slot selected, or an empty one, reads give
    // 0xFF, as from a bus that nothing drives.
    const auto it = slots.find(setup - 0x08);
    if (setup < 0x08 || it == slots.end()) return 0xFF;
    switch (port - 0x100) {
      case 0:
        return it->second.id_low;
      case 1:
        return it->second.id_high;
      case 4:
        return it->second.pos4;
      default:
        return 0x00;
    }
  }
  // Writes to the option registers are only recorded and do not change the slot, so a test sees
  // the same identifier and option byte on a second search.
  void write8(std::uint16_t port, std::uint8_t value) override {
    writes.emplace_back(port, value);
    if (port == 0x96) setup = value;
  }
  std::vector<std::uint8_t> written_to(std::uint16_t port) const {
    std::vector<std::uint8_t> out;
    for (const auto& [p, v] : writes)
      if (p == port) out.push_back(v);
    return out;
  }
};

// The card's register block, recording every write as (offset, value); reads of the data port
// return the last word written there, masked the way `fbdata_read` says.
class RecordingRegisters : public machine::PortDevice {
 public:
  explicit RecordingRegisters(std::uint16_t base) : base_(base) {}
  std::vector<std::pair<std::uint16_t, std::uint16_t>> writes;
  std::uint16_t fbdata = 0;
  std::uint16_t fbdata_or = 0;  // bits the card adds to every read of the data port
  bool floating = false;

  std::uint8_t read8(std::uint16_t) override { return 0xFF; }
  // Byte writes are recorded as words with a zero high byte, so the record does not show which
  // width the program used.
  void write8(std::uint16_t port, std::uint8_t value) override { write16(port, value); }
  std::uint16_t read16(std::uint16_t port) override {
    if (floating) return 0xFFFF;
    // Only the data port gives back what was written; the other registers read as 0. It remembers
    // a single word and not a frame buffer, which is enough for a check that writes one word and
    // reads it again.
    return port - base_ == regoff::fbdata ? static_cast<std::uint16_t>(fbdata | fbdata_or) : 0;
  }
  void write16(std::uint16_t port, std::uint16_t value) override {
    // Offsets are recorded in place of ports, so the expected lists do not depend on the base.
    const auto off = static_cast<std::uint16_t>(port - base_);
    writes.emplace_back(off, value);
    if (off == regoff::fbdata) fbdata = value;
  }
  std::vector<std::uint16_t> written_to(std::uint16_t off) const {
    std::vector<std::uint16_t> out;
    for (const auto& [o, v] : writes)
      if (o == off) out.push_back(v);
    return out;
  }

 private:
  std::uint16_t base_;
};

// All 29 register words, in the order of the register map.
std::vector<std::uint16_t> register_words(const Registers& r) {
  // The order is what the comparison with words_at rests on: the word at index i must be the base
  // plus 2 * i. The data port, at index 24, comes out at base + 0x30.
  return {r.reg_inten,   r.reg_status,   r.reg_tvmode,  r.reg_commode, r.reg_sda,     r.reg_scl,
          r.reg_audcnt,  r.reg_colkey,   r.reg_wecr,    r.reg_pramcr,  r.reg_pramclr, r.reg_prdatr,
          r.reg_pcyaddr, r.reg_vref,     r.reg_sya,     r.reg_unused,  r.reg_pcxaddr, r.reg_pcxainc,
          r.reg_sxa,     r.reg_href,     r.reg_vidfmt,  r.reg_ilcr,    r.reg_olcr,    r.reg_audlden,
          r.reg_fbdata,  r.reg_vidoutcr, r.reg_ldhrcnt, r.reg_ldxpndx, r.reg_ldxpndy};
}

std::vector<std::uint16_t> words_at(std::uint16_t base) {
  std::vector<std::uint16_t> out;
  // Offsets 0 to 0x38 in steps of two give 29 words, one for each entry of register_words. With a
  // base of 0 they are the bare offsets a program has before a card is found.
  for (std::uint16_t off = 0; off <= 0x38; off += 2)
    out.push_back(static_cast<std::uint16_t>(base + off));
  return out;
}

struct BusRig {
  Pc pc;
  FakeOptionBus bus;
  // The program is built on pc, so pc has to be declared before it.
  Korax program{pc};
  BusRig() {
    pc.attach_ports(&bus, 0x96, 0x96);
    pc.attach_ports(&bus, 0x100, 0x107);
  }
};

TEST(ChkMach, FindsTheCardInTheFirstAndTheSeventhSlot) {
  for (int slot : {0, 6}) {
    BusRig rig;
    rig.bus.slots[slot] = {0xB3, 0x80, 0x0B};
    EXPECT_EQ(rig.program.chk_mach(), 0);
    EXPECT_EQ(rig.program.iobase, 0x3300);
    EXPECT_EQ(rig.program.intrpt3, 0x000B);
    EXPECT_EQ(register_words(rig.program), words_at(0x3300));
    // The slot stays in setup mode for the logic loader; the card is disabled and its logic
    // reset through POS register 3.
    EXPECT_EQ(rig.bus.setup, 0x08 + slot);
    EXPECT_EQ(rig.bus.written_to(0x102), std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(rig.bus.written_to(0x103), (std::vector<std::uint8_t>{0x0A, 0x00, 0x0A, 0x4A}));
  }
}

TEST(ChkMach, IoBaseFromTheOptionByte) {
  // The low three bits of the option byte become the top digit of the base, over a fixed 0x0300:
  // 0x0D & 7 is 5 and gives 0x5300. 0xF8 shows that the upper five bits play no part.
  const struct {
    std::uint8_t pos4;
    std::int16_t iobase;
  } cases[] = {{0x00, 0x0300}, {0x07, 0x7300}, {0xF8, 0x0300}, {0x0D, 0x5300}};
  for (const auto& c : cases) {
    BusRig rig;
    rig.bus.slots[2] = {0xB3, 0x80, c.pos4};
    ASSERT_EQ(rig.program.chk_mach(), 0);
    EXPECT_EQ(rig.program.iobase, c.iobase);
    EXPECT_EQ(rig.program.intrpt3, c.pos4);  // the whole byte, zero-extended
  }
}

TEST(ChkMach, ACardInTheEighthSlotOrNoneIsNotFoundAndSetupIsEnded) {
  for (bool eighth : {false, true}) {
    BusRig rig;
    // This card has the right identifier, so it is missed only because the search ends at the
    // seventh slot, setup value 0x0E.
    if (eighth) rig.bus.slots[7] = {};
    EXPECT_EQ(rig.program.chk_mach(), 1);
    EXPECT_EQ(rig.bus.setup, 0x00);
    EXPECT_EQ(rig.bus.written_to(0x96),
              (std::vector<std::uint8_t>{0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x00}));
    EXPECT_TRUE(rig.bus.written_to(0x102).empty());
    EXPECT_TRUE(rig.bus.written_to(0x103).empty());
    EXPECT_EQ(rig.program.iobase, 0);
    EXPECT_EQ(register_words(rig.program), words_at(0));  // still the bare offsets
  }
}

TEST(ChkMach, PassesOverACardWithOnlyHalfTheIdentifier) {
  BusRig rig;
  // The low identifier byte matches and the high one does not, so both have to be compared. The
  // search then goes on to slot 3, setup value 0x0B.
  rig.bus.slots[1] = {0xB3, 0x81, 0x01};
  rig.bus.slots[3] = {0xB3, 0x80, 0x02};
  EXPECT_EQ(rig.program.chk_mach(), 0);
  EXPECT_EQ(rig.bus.setup, 0x0B);
  EXPECT_EQ(rig.program.iobase, 0x2300);
  // Four writes are the reset sequence of one card, so the card that was passed over got none.
  EXPECT_EQ(rig.bus.written_to(0x103).size(), 4u);
}

TEST(ChkMach, ASecondDiscoveryKeepsBasePlusOffset) {
  BusRig rig;
  rig.bus.slots[4] = {0xB3, 0x80, 0x05};
  ASSERT_EQ(rig.program.chk_mach(), 0);
  // The second search must set the words anew. Adding the base to what they already held would
  // give 0xA600 for the first one.
  ASSERT_EQ(rig.program.chk_mach(), 0);
  EXPECT_EQ(register_words(rig.program), words_at(0x5300));
}

TEST(ChkMach, OnTheMachinesOptionBus) {
  machine::Scenario s;
  s.card = machine::CardScenario{5, 0x0B};
  Rig rig(s);
  EXPECT_EQ(rig.program.chk_mach(), 0);
  EXPECT_EQ(rig.program.iobase, 0x3300);
  EXPECT_EQ(rig.program.intrpt3, 0x0B);
  const auto writes = rig.machine.card_port_writes();
  EXPECT_EQ(writes.at(0x102), 0x00);
  // 0x4A is the last of the four values of the reset sequence.
  EXPECT_EQ(writes.at(0x103), 0x4A);

  Rig absent(no_card());
  EXPECT_EQ(absent.program.chk_mach(), 1);
  EXPECT_EQ(absent.pc().inp(0x96), 0x00);
}

// A program whose register words point at a recording register block at 0x0300.
struct RegisterRig {
  Pc pc;
  RecordingRegisters regs{0x0300};
  Korax program{pc};
  RegisterRig() {
    // The range ends at 0x0339 so that the last register, the word at offset 0x38, has both its
    // bytes.
    pc.attach_ports(&regs, 0x0300, 0x0339);
    program.iobase = 0x0300;
    set_register_ports(program, 0x0300);
  }
};

TEST(InitVexil, WritesTheControlChipInOrderAndChecksTheDataPort) {
  RegisterRig rig;
  EXPECT_EQ(rig.program.init_vexil(), 0);
  using P = std::pair<std::uint16_t, std::uint16_t>;
  // Offset 0x0E, the colour key, is written eight times because the key is shifted in bit by bit,
  // here for key 0. The data port comes last: 0x0ECE is written there and read back, and a match
  // gives the result 0.
  const std::vector<P> expected = {
      {0x04, 4},    {0x04, 0},      {0x00, 0},   {0x02, 1},      {0x06, 0}, {0x0C, 0x70}, {0x0E, 0},
      {0x0E, 0},    {0x0E, 0},      {0x0E, 0},   {0x0E, 0},      {0x0E, 0}, {0x0E, 0},    {0x0E, 0},
      {0x10, 3},    {0x18, 0},      {0x1A, 500}, {0x1C, 0},      {0x1E, 2}, {0x20, 0},    {0x22, 0},
      {0x24, 0},    {0x26, 0xFFFC}, {0x28, 1},   {0x2A, 0},      {0x2C, 0}, {0x32, 0},    {0x2E, 0},
      {0x34, 0x16}, {0x36, 0},      {0x38, 0},   {0x30, 0x0ECE},
  };
  EXPECT_EQ(rig.regs.writes, expected);
}

TEST(InitVexil, VideoFormatFollowsTheCurrentInputsStandard) {
  const struct {
    std::int16_t mode;
    std::uint16_t vidfmt;
  } cases[] = {
      {vmode::unprobed, 1}, {vmode::ntsc, 1}, {vmode::svhs, 1}, {vmode::pal, 0}, {vmode::none, 1}};
  for (const auto& c : cases) {
    RegisterRig rig;
    // The input is 2 and not the default, so the format must be looked up through curr. Only PAL
    // gives 0; an input not yet probed or without a signal is treated like NTSC.
    rig.program.curr = 2;
    rig.program.mode[2] = c.mode;
    rig.program.init_vexil();
    EXPECT_EQ(rig.regs.written_to(regoff::vidfmt), std::vector<std::uint16_t>{c.vidfmt}) << c.mode;
  }
}

TEST(InitVexil, OnlyTheLow12BitsOfTheReadBackCount) {
  RegisterRig high_bits;
  // The word 0x0ECE now reads back as 0xFECE, which still passes because its low 12 bits are the
  // same. All ones leave 0xFFF there, and the result is 4.
  high_bits.regs.fbdata_or = 0xF000;
  EXPECT_EQ(high_bits.program.init_vexil(), 0);

  RegisterRig floating;  // registers that do not answer read all ones
  floating.regs.floating = true;
  EXPECT_EQ(floating.program.init_vexil(), 4);
}

TEST(PatternRam, LoadsItsThreeBandsBetweenControlWrites) {
  // The middle band keeps only the high byte of the pattern, so 0x0F0F becomes 0x0F00 and 0x0001
  // becomes 0. The bands of 120, 60 and 76 words add up to 256.
  const struct {
    std::uint16_t pattern, middle;
  } cases[] = {{0x0F0F, 0x0F00}, {0x0001, 0x0000}, {0x0404, 0x0400}};
  for (const auto& c : cases) {
    RegisterRig rig;
    rig.program.load_pattern_ram(c.pattern);
    std::vector<std::uint16_t> data(120, c.pattern);
    data.insert(data.end(), 60, c.middle);
    data.insert(data.end(), 76, 0);
    EXPECT_EQ(rig.regs.written_to(regoff::prdatr), data);
    EXPECT_EQ(rig.regs.writes.front(), std::make_pair(regoff::pramcr, std::uint16_t{3}));
    EXPECT_EQ(rig.regs.writes[1], std::make_pair(regoff::pramclr, std::uint16_t{1}));
    EXPECT_EQ(rig.regs.writes.back(), std::make_pair(regoff::pramcr, std::uint16_t{4}));
  }
}

TEST(SetOverlay, LoadsTheKeyMostSignificantBitFirst) {
  RegisterRig rig;
  rig.program.set_overlay(13);
  // Each write holds one more bit of the key, as 13 >> 7 down to 13 >> 0. With 13 being 1101 in
  // binary, the last four are 1, 3, 6 and 13.
  EXPECT_EQ(rig.regs.written_to(regoff::colkey),
            (std::vector<std::uint16_t>{0, 0, 0, 0, 1, 3, 6, 13}));
}

TEST(WrtQuad, WritesTheGroupCountTimesToTheDataPortOnly) {
  RegisterRig rig;
  // 190 groups of four are 760 words, the length of one line in wrt_fbdata.
  rig.program.WRT_QUAD(1, 2, 3, 4, 190);
  ASSERT_EQ(rig.regs.writes.size(), 760u);
  for (std::size_t i = 0; i < 760; ++i) {
    EXPECT_EQ(rig.regs.writes[i].first, regoff::fbdata);
    ASSERT_EQ(rig.regs.writes[i].second, i % 4 + 1);
  }
}

TEST(FrameBufferFill, WrtFbdataAndClrVidCoverTheirLines) {
  const struct {
    bool whole;  // clr_vid: lines 1 to 511, all 1024 columns
    std::size_t words;
    // Both fills start with 1024 zero words and then write the colour: 480 lines of 760 words, or
    // 511 full lines, which with the zeros makes 512 * 1024 words.
    std::uint16_t first_line, last_line;
  } cases[] = {{false, 1024 + 480 * 760, 0, 479}, {true, 1024 + 511 * 1024, 1, 511}};
  for (const auto& c : cases) {
    RegisterRig rig;
    if (c.whole)
      rig.program.clr_vid(0x063F);
    else
      rig.program.wrt_fbdata(0x063F);
    const auto data = rig.regs.written_to(regoff::fbdata);
    EXPECT_EQ(data.size(), c.words);
    EXPECT_EQ(std::count(data.begin(), data.begin() + 1024, 0), 1024);
    EXPECT_EQ(std::count(data.begin() + 1024, data.end(), 0x063F),
              static_cast<std::ptrdiff_t>(c.words - 1024));
    const auto lines = rig.regs.written_to(regoff::pcyaddr);
    EXPECT_EQ(lines.front(), c.first_line);
    EXPECT_EQ(lines.back(), c.last_line);
    // One address is written for each line, 480 or 511 in all, so the columns within a line rely
    // on the auto-increment checked below.
    EXPECT_EQ(lines.size(), c.last_line - c.first_line + 1u);
    // Sampling off and auto-increment on before the first word.
    EXPECT_EQ(rig.regs.writes[0], std::make_pair(regoff::status, std::uint16_t{0}));
    EXPECT_EQ(rig.regs.writes[1], std::make_pair(regoff::pcxainc, std::uint16_t{1}));
  }
}

}  // namespace
}  // namespace korax::diag::testing
