#pragma once
// The card's 29 word registers, declared once: name, offset from the I/O base, whether a read
// returns something (the others float: nothing drives the bus for them), and what a write does.
// The offsets (cardreg::status …), the table the card dispatches its writes by, the registers the
// bus's write lane may keep by itself and the dump's names all come from this one list.

#include <array>
#include <cstdint>
#include <string_view>

namespace korax::machine {

// What a write to a register does.
enum class RegWrite : std::uint8_t {
  Keep,         // nothing at once: the value is kept and read where it is used (a latch)
  Interrupt,    // arms, disarms and accepts the card's interrupt request
  Sampling,     // bit 0 turns video sampling on and off
  Timing,       // bit 2 holds the video timing (the reset pulse); bit 3 the 320-pixel pel clock
  I2cData,      // drives the I2C data line
  I2cClock,     // drives the I2C clock line
  ColourKey,    // shifts one bit into the overlay key
  PatternClear, // resets the pattern RAM's load address
  PatternData,  // stores a pattern RAM word and moves on
  Line,         // the frame-buffer line of processor accesses
  Column,       // the frame-buffer column of processor accesses
  ColumnStep,   // bit 0: processor accesses advance the column
  Window,       // a setting of video sampling (where the picture goes, what it may overwrite)
  Format,       // the source's line standard, 525 or 625 lines
  Audio,        // the audio section's mode (audio.h)
  Data,         // the frame-buffer data port
};

struct RegisterInfo {
  std::string_view name;
  std::uint16_t offset;
  bool readable;
  RegWrite write;
};

// name, offset, readable, what a write does
#define KORAX_CARD_REGISTERS(X)           \
  X(inten, 0x00, true, Interrupt)         \
  X(status, 0x02, true, Sampling)         \
  X(tvmode, 0x04, false, Timing)          \
  X(commode, 0x06, false, Keep)           \
  X(sda, 0x08, true, I2cData)             \
  X(scl, 0x0A, true, I2cClock)            \
  X(audcnt, 0x0C, false, Audio)           \
  X(colkey, 0x0E, false, ColourKey)       \
  X(wecr, 0x10, false, Keep)              \
  X(pramcr, 0x12, false, Keep)            \
  X(pramclr, 0x14, false, PatternClear)   \
  X(prdatr, 0x16, false, PatternData)     \
  X(pcyaddr, 0x18, true, Line)            \
  X(vref, 0x1A, false, Keep)              \
  X(sya, 0x1C, false, Window)             \
  X(unused, 0x1E, false, Keep)            \
  X(pcxaddr, 0x20, true, Column)          \
  X(pcxainc, 0x22, false, ColumnStep)     \
  X(sxa, 0x24, false, Window)             \
  X(href, 0x26, false, Keep)              \
  X(vidfmt, 0x28, false, Format)          \
  X(ilcr, 0x2A, false, Window)            \
  X(olcr, 0x2C, false, Keep)              \
  X(audlden, 0x2E, false, Keep)           \
  X(fbdata, 0x30, true, Data)             \
  X(vidoutcr, 0x32, false, Keep)          \
  X(ldhrcnt, 0x34, false, Keep)           \
  X(ldxpndx, 0x36, false, Keep)           \
  X(ldxpndy, 0x38, false, Keep)

// Register offsets from the card's I/O base.
namespace cardreg {
#define KORAX_REGISTER_OFFSET(name, offset, readable, write) \
  inline constexpr std::uint16_t name = offset;
KORAX_CARD_REGISTERS(KORAX_REGISTER_OFFSET)
#undef KORAX_REGISTER_OFFSET
}  // namespace cardreg

inline constexpr std::array kRegisters = {
#define KORAX_REGISTER_INFO(name, offset, readable, write) \
  RegisterInfo{"reg_" #name, offset, readable, RegWrite::write},
    KORAX_CARD_REGISTERS(KORAX_REGISTER_INFO)
#undef KORAX_REGISTER_INFO
};

// The registers lie at consecutive even offsets from 0.
constexpr bool registers_consecutive() {
  for (std::size_t i = 0; i < kRegisters.size(); ++i) {
    if (kRegisters[i].offset != 2 * i) return false;
  }
  return true;
}
static_assert(kRegisters.size() == 29 && registers_consecutive());

// The register at `offset` (its even port); nullptr past the last one.
constexpr const RegisterInfo* register_at(std::uint16_t offset) {
  const std::size_t i = offset / 2u;
  return i < kRegisters.size() ? &kRegisters[i] : nullptr;
}

}  // namespace korax::machine
