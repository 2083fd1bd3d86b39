#pragma once
// The card's 29 word registers, declared once: name, offset from the I/O base, whether a read
// returns something (the others float: nothing drives the bus for them), and what a write does.
// The offsets (cardreg::status …), the table the card dispatches its writes by, the registers the
// card keeps at once on its plain port path and the dump's names all come from this one list.

#include <array>
#include <cstdint>
#include <string_view>

namespace korax::machine {

// What a write to a register does.
enum class RegWrite : std::uint8_t {
  Keep,         // nothing at once: the value is kept and read where it is used (a latch)
  Unmodelled,   // kept; what the card does with it is not modelled (known values: value_known)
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
  X(commode, 0x06, false, Unmodelled)     \
  X(sda, 0x08, true, I2cData)             \
  X(scl, 0x0A, true, I2cClock)            \
  X(audcnt, 0x0C, false, Audio)           \
  X(colkey, 0x0E, false, ColourKey)       \
  X(wecr, 0x10, false, Unmodelled)        \
  X(pramcr, 0x12, false, Keep)            \
  X(pramclr, 0x14, false, PatternClear)   \
  X(prdatr, 0x16, false, PatternData)     \
  X(pcyaddr, 0x18, true, Line)            \
  X(vref, 0x1A, false, Unmodelled)        \
  X(sya, 0x1C, false, Window)             \
  X(unused, 0x1E, false, Unmodelled)      \
  X(pcxaddr, 0x20, true, Column)          \
  X(pcxainc, 0x22, false, ColumnStep)     \
  X(sxa, 0x24, false, Window)             \
  X(href, 0x26, false, Keep)              \
  X(vidfmt, 0x28, false, Format)          \
  X(ilcr, 0x2A, false, Window)            \
  X(olcr, 0x2C, false, Unmodelled)        \
  X(audlden, 0x2E, false, Unmodelled)     \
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

// ---- Fields ---------------------------------------------------------------------------------------
// A field of a register: `width` bits from bit `shift`. Where the card reads a register's bits it
// names them by field (cardfield::ilcr::MARK.of(word)).
struct Field {
  std::uint8_t shift;
  std::uint8_t width;
  constexpr std::uint16_t mask() const {
    return static_cast<std::uint16_t>(((1u << width) - 1u) << shift);
  }
  constexpr unsigned of(std::uint32_t word) const { return (word >> shift) & ((1u << width) - 1u); }
  constexpr bool in(std::uint32_t word) const { return of(word) != 0; }
  constexpr bool all(std::uint32_t word) const { return of(word) == (1u << width) - 1u; }
};

// register, field, shift, width: every bit a write or a read of a register gives meaning to.
// A write that sets other bits asks for something the card model does not have (the machine's log
// records it).
#define KORAX_CARD_FIELDS(F)                                                                    \
  F(inten, ARM, 0, 1)           /* write: arms the interrupt; read: it is armed */            \
  F(inten, REQUEST, 1, 1)       /* write 1: clears the request; read: the request pending */  \
  F(status, SAMPLE, 0, 1)       /* write: video sampling on */                               \
  F(status, FIELD_TOGGLE, 1, 1) /* read: the field toggle (timing.h) */                      \
  F(status, FRAME_TOGGLE, 2, 1) /* read: the frame toggle */                                 \
  F(status, AUDIO, 4, 1)        /* write: the audio transfers' setting; sampling is off */   \
  F(tvmode, RESET, 2, 1)        /* the timing's reset pulse: frames stop while it is held */ \
  F(tvmode, PEL_CLOCK_320, 3, 1) /* the halved pel clock of the 320- and 360-pixel modes */  \
  F(tvmode, NO_LIVE_VIDEO, 4, 1) /* the tests that use the buffer for themselves; sampling   \
                                    is off all the while, so nothing changes for the model */ \
  F(sda, LINE, 0, 1)            /* 1 releases the I2C data line; read: its level */          \
  F(scl, LINE, 0, 1)            /* 1 releases the I2C clock line; read: its level */         \
  F(audcnt, CHANNELS, 8, 2)     /* a playback's speakers: 1 right, 2 left, 3 both */         \
  F(audcnt, MODE, 0, 8)         /* the audio section's mode (audio.h: the known words) */    \
  F(colkey, BIT, 0, 1)          /* shifted into the overlay key, most significant first */   \
  F(colkey, KEY_ABOVE, 1, 7)    /* the key's higher bits: the k-th of the eight loading     \
                                   writes carries the key shifted right by 7 - k; only bit 0 \
                                   is loaded */                                               \
  F(pramcr, X_BANK, 0, 1)       /* pattern RAM words go to the column bank */                \
  F(pramcr, Y_BANK, 1, 1)       /* … and to the line bank */                                 \
  F(pramcr, LOADED, 2, 1)       /* written after a load, with neither bank: words go nowhere */ \
  F(pramclr, CLEAR, 0, 16)      /* a write of any value resets the load address (the boot-  \
                                   time driver writes the bank, 1 or 2, the diagnostics 1) */ \
  F(prdatr, WORD, 0, 16)        /* the pattern RAM word */                                   \
  F(pcyaddr, LINE, 0, 9)        /* the processor's frame-buffer line */                      \
  F(pcxaddr, COLUMN, 0, 10)     /* the processor's frame-buffer column */                    \
  F(pcxainc, STEP, 0, 1)        /* every data-port access moves to the next column */        \
  F(sya, LINE, 0, 9)            /* the frame-buffer line of the sampled picture's top */     \
  F(sxa, COLUMN, 0, 10)         /* the frame-buffer column of its left edge */               \
  F(href, OFFSET, 0, 16)        /* signed: the shown columns' shift against the VGA */       \
  F(vidfmt, LINES525, 0, 1)     /* 1: a 525-line source; 0: 625 lines */                     \
  F(ilcr, MARK, 0, 1)           /* the input-protect mark to set */                          \
  F(ilcr, SAMPLING_MARKS, 1, 1) /* sampling sets the mark (and writes marked pels) */        \
  F(ilcr, PROCESSOR_MARKS, 2, 1) /* the processor's writes set the mark */                   \
  F(fbdata, DATA, 0, 12)        /* the pel word: bits 12-15 have no data lines */            \
  F(vidoutcr, OFF, 1, 1)        /* the card's video is not shown */                          \
  F(ldhrcnt, COUNT, 0, 16)      /* frame-buffer columns for every kDotsPerCount dots */      \
  F(ldxpndx, EXPAND, 0, 5)      /* all five set: the picture widened by 17/16 */             \
  F(ldxpndy, EXPAND, 0, 5)      /* all five set: the picture heightened by 17/16 */

namespace cardfield {
#define KORAX_REGISTER_FIELD(reg, name, shift, width) \
  namespace reg {                                    \
  inline constexpr Field name{shift, width};         \
  }
KORAX_CARD_FIELDS(KORAX_REGISTER_FIELD)
#undef KORAX_REGISTER_FIELD
}  // namespace cardfield

// The bits of the register at `offset` that have a field.
constexpr std::uint16_t field_bits(std::uint16_t offset) {
  std::uint16_t bits = 0;
#define KORAX_FIELD_BITS(reg, name, shift, width) \
  if (offset == cardreg::reg) bits |= cardfield::reg::name.mask();
  KORAX_CARD_FIELDS(KORAX_FIELD_BITS)
#undef KORAX_FIELD_BITS
  return bits;
}

// The values the programs write to the registers whose effect the card model leaves out: for
// these the card's behaviour is fixed by its logic and no program depends on it.
constexpr bool value_known(std::uint16_t offset, std::uint16_t value) {
  switch (offset) {
    case cardreg::commode: return value == 0;
    case cardreg::wecr: return value == 3;
    case cardreg::vref: return value == 500 || value == 484;  // the diagnostics', the driver's
    case cardreg::unused: return value == 2;
    case cardreg::olcr: return value == 0;
    case cardreg::audlden: return value == 0;
    default: return true;
  }
}

}  // namespace korax::machine
