#pragma once
// The configuration bitstream of the card's logic array and the init file that carries it: the
// one definition that the image generator (korax-mkdisk) writes and the card's logic reads.
//
// The init file is a raw image of kImageBytes bytes, one configuration clock period per byte. The
// loaders present each byte on option-select register 3 and then raise bit 7; the logic takes
// bit 0 as one configuration bit at every rising edge of bit 7 while bit 6 (configuration enable)
// is 1. The generator writes every byte with bit 7 = 0, so every byte gives exactly one edge, and
// with bits 1 to 6 = 0 (the loaders force bits 1, 3 and 6 to 1 themselves).
//
// The bits, in clock order:
//   idle       kIdleBits ones: the logic skips ones while it waits for the preamble
//   preamble   0010
//   length     24 bits, most significant first: the number of bits that follow it up to the end
//              of the postamble (kLengthCount)
//   frames     kFrames frames, each a start bit 0, kFrameDataBits data bits, and the stop bits 111
//   check      16 bits, most significant first: the CRC (polynomial 0x1021, initial value 0xFFFF,
//              no final XOR) of all frames' data bits in clock order
//   postamble  0110 (ending in 0, so that an image cut short is not completed by the loaders'
//              trailing clocks, which repeat the last bit presented)
// The logic then needs kStartupClocks more clocks to start up (the loaders give six after the
// image); only then do its done bits read 1. A start bit, stop bit, preamble, length, check or
// postamble that is not as above puts the logic in an error state until its next reset.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korax::machine::bitstream {

inline constexpr std::size_t kImageBytes = 64'951;
inline constexpr std::uint32_t kPreamble = 0b0010;
inline constexpr int kPreambleBits = 4;
inline constexpr int kLengthBits = 24;
inline constexpr int kFrames = 491;
inline constexpr int kFrameDataBits = 128;
inline constexpr int kFrameBits = 1 + kFrameDataBits + 3;
inline constexpr int kCheckBits = 16;
inline constexpr std::uint32_t kPostamble = 0b0110;
inline constexpr int kPostambleBits = 4;
inline constexpr int kStartupClocks = 4;
inline constexpr std::uint32_t kLengthCount = kFrames * kFrameBits + kCheckBits + kPostambleBits;
inline constexpr int kIdleBits =
    static_cast<int>(kImageBytes) - kPreambleBits - kLengthBits - static_cast<int>(kLengthCount);
static_assert(kIdleBits >= 8, "the image leaves room for the idle ones");

// One step of the check over one data bit.
constexpr std::uint16_t crc_step(std::uint16_t crc, bool bit) {
  const bool top = ((crc >> 15) & 1) != bit;
  crc = static_cast<std::uint16_t>(crc << 1);
  return top ? static_cast<std::uint16_t>(crc ^ 0x1021) : crc;
}
inline constexpr std::uint16_t kCrcInit = 0xFFFF;

// The card's configuration data: kFrames × kFrameDataBits bits of the logic design.
std::vector<bool> design_bits();

// The whole init file: kImageBytes bytes, one configuration bit in bit 0 of each.
std::vector<std::uint8_t> make_image();

// The logic's configuration receiver: fed one bit per clock edge after a reset.
class Receiver {
 public:
  enum class State : std::uint8_t {
    Idle,       // skipping ones, waiting for the preamble
    Preamble,
    Length,
    Frames,
    Check,
    Postamble,
    Startup,    // image complete and good; counting the start-up clocks
    Done,
    Error,
  };

  void reset() { *this = Receiver{}; }
  void clock(bool bit);

  State state() const { return state_; }
  bool done() const { return state_ == State::Done; }
  // Clock edges taken since the reset.
  std::uint32_t clocks() const { return clocks_; }

 private:
  State state_ = State::Idle;
  std::uint32_t clocks_ = 0;
  std::uint32_t shift_ = 0;     // bits of the field being received
  int field_bits_ = 0;          // how many of them
  std::uint32_t frame_ = 0;     // frame number
  int frame_pos_ = 0;           // bit within the frame
  std::uint16_t crc_ = kCrcInit;
};

}  // namespace korax::machine::bitstream
