// The init file's format checked three ways on chosen images: a reference reader written
// straight from the format (the bits one per clock, the fields in their order, the check), the
// card's logic as the driver's loader clocks the image in, and the card's logic as the
// diagnostics' loader (XILINIT) does. A good image, and images broken in each field of the format
// by one bit, must get one verdict from all three.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag/korax.h"
#include "driver/korxinit.h"
#include "machine/card/bitstream.h"
#include "machine/card/card.h"
#include "machine/kestrel.h"
#include "machine/machine.h"
#include "tests/support/run_program.h"

namespace korax {
namespace {

namespace bs = machine::bitstream;
using Image = std::vector<std::uint8_t>;

// The configuration bits the clock takes: bit 0 of each byte whose bit 7 is 0 (a byte whose bit 7
// is 1 gives no edge of its own), then six more clocks that repeat the last byte's bit 0.
std::vector<bool> clocked_bits(const Image& image) {
  std::vector<bool> bits;
  for (const std::uint8_t b : image)
    if ((b & 0x80) == 0) bits.push_back((b & 1) != 0);
  for (int i = 0; i < 6; ++i) bits.push_back(!image.empty() && (image.back() & 1) != 0);
  return bits;
}

// The format read plainly: ones, the preamble, the length, the frames with their start and stop
// bits, the check over the data bits, the postamble, and the start-up clocks after it.
bool reference_accepts(const Image& image) {
  const std::vector<bool> bits = clocked_bits(image);
  std::size_t at = 0;
  const auto field = [&](int width) -> std::int64_t {
    if (at + static_cast<std::size_t>(width) > bits.size()) return -1;
    std::int64_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 1 | (bits[at++] ? 1 : 0);
    return v;
  };
  while (at < bits.size() && bits[at]) ++at;
  if (field(bs::kPreambleBits) != bs::kPreamble) return false;
  if (field(bs::kLengthBits) != bs::kLengthCount) return false;
  std::uint16_t crc = bs::kCrcInit;
  for (int f = 0; f < bs::kFrames; ++f) {
    if (field(1) != 0) return false;
    for (int i = 0; i < bs::kFrameDataBits; ++i) {
      const std::int64_t bit = field(1);
      if (bit < 0) return false;
      crc = bs::crc_step(crc, bit == 1);
    }
    if (field(3) != 0b111) return false;
  }
  if (field(bs::kCheckBits) != crc) return false;
  if (field(bs::kPostambleBits) != bs::kPostamble) return false;
  return bits.size() - at >= static_cast<std::size_t>(bs::kStartupClocks);
}

// Where each field's first bit stands in the generated image.
constexpr std::size_t kPreambleAt = bs::kIdleBits;
constexpr std::size_t kLengthAt = kPreambleAt + bs::kPreambleBits;
constexpr std::size_t kFramesAt = kLengthAt + bs::kLengthBits;
constexpr std::size_t kCheckAt = kFramesAt + static_cast<std::size_t>(bs::kFrames) * bs::kFrameBits;
constexpr std::size_t kPostambleAt = kCheckAt + bs::kCheckBits;

Image with_bit_flipped(std::size_t byte) {
  Image image = bs::make_image();
  image[byte] ^= 1;
  return image;
}

// The driver's loader on a fresh machine with the healthy card: was the load confirmed?
bool driver_confirms(const Image& image) {
  machine::Machine m(machine::Scenario{}, std::filesystem::temp_directory_path());
  machine::Kestrel os(m.pc());
  driver::Korxinit korxinit(m.pc(), os);
  const std::uint16_t result = korxinit.adapter_load(image.data(), driver::kImageSize);
  EXPECT_EQ(m.card()->logic_done(), result == driver::kLoadConfirmed);
  return result == driver::kLoadConfirmed;
}

// The diagnostics' loader on a fresh machine with the healthy card, the image as korax.raw.
bool diagnostics_confirm(const Image& image, const testsupport::TestFolder& folder) {
  {
    std::ofstream out(folder / "korax.raw", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  machine::Machine m(machine::Scenario{}, folder.path());
  diag::Korax korax(m.pc());
  EXPECT_EQ(korax.chk_mach(), 0);
  const std::uint16_t result = korax.XILINIT("korax.raw");
  EXPECT_EQ(m.card()->logic_done(), result == 0);
  return result == 0;
}

TEST(InitFileFormat, TheReferenceTheCardAndBothLoadersGiveOneVerdict) {
  testsupport::TestFolder folder("loaders");
  Image idle_bit7 = bs::make_image();
  idle_bit7[10] |= 0x80;  // an idle byte without a clock edge: one idle one fewer
  Image data_bit7 = bs::make_image();
  data_bit7[kFramesAt + 5] |= 0x80;  // a data byte without a clock edge: the frame slips a bit
  Image upper_bits = bs::make_image();
  for (std::uint8_t& b : upper_bits) b |= 0x34;  // bits 2, 4 and 5 are not configuration data
  Image last_cut = bs::make_image();
  last_cut.back() |= 0x80;  // the postamble's last 0 gives no edge; the trailing clocks repeat it
  const struct {
    const char* name;
    Image image;
    bool good;
  } cases[] = {
      {"the generated image", bs::make_image(), true},
      {"bits 2, 4 and 5 set everywhere", upper_bits, true},
      {"an idle byte without its edge", idle_bit7, true},
      {"a zero among the idle ones", with_bit_flipped(5), false},
      {"the preamble's third bit", with_bit_flipped(kPreambleAt + 2), false},
      {"the length's last bit", with_bit_flipped(kLengthAt + bs::kLengthBits - 1), false},
      {"a frame's start bit", with_bit_flipped(kFramesAt + 7 * bs::kFrameBits), false},
      {"a frame's data bit", with_bit_flipped(kFramesAt + 300 * bs::kFrameBits + 64), false},
      {"a frame's stop bit", with_bit_flipped(kFramesAt + 490 * bs::kFrameBits + 130), false},
      {"a data byte without its edge", data_bit7, false},
      {"the check's first bit", with_bit_flipped(kCheckAt), false},
      {"the postamble's second bit", with_bit_flipped(kPostambleAt + 1), false},
      {"the postamble's last bit", with_bit_flipped(kPostambleAt + 3), false},
      {"the postamble's last byte without its edge", last_cut, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.image.size(), bs::kImageBytes);
    EXPECT_EQ(reference_accepts(c.image), c.good);
    EXPECT_EQ(driver_confirms(c.image), c.good);
    EXPECT_EQ(diagnostics_confirm(c.image, folder), c.good);
  }
}

TEST(InitFileFormat, AFirstByteWithItsClockBitSetIsClockedByTheDriverAlone) {
  // The driver's reset sequence leaves the clock bit low, the diagnostics' leaves it high: a first
  // byte presented with bit 7 set is a rising edge for the driver only. With bit 0 clear that
  // edge starts the preamble early, and only the driver's load fails.
  testsupport::TestFolder folder("loaders");
  Image image = bs::make_image();
  image[0] = 0x80;
  EXPECT_TRUE(reference_accepts(image));
  EXPECT_TRUE(diagnostics_confirm(image, folder));
  EXPECT_FALSE(driver_confirms(image));
  image[0] = 0x81;  // a one: the idle ones absorb it
  EXPECT_TRUE(driver_confirms(image));
}

}  // namespace
}  // namespace korax
