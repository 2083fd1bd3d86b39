#pragma once
// The three chips on the card's I2C bus, as far as the card's programs can tell them apart.
//
// - The 6300, tone and volume control, at 0x80: six registers (volumes, bass, treble, a fourth
//   setting, the audio source), write only.
// - The 9051, colour decoder, at 0x8A: twelve registers written from subaddress 0; a read at 0x8B
//   returns its status byte (repeated for as long as the master acknowledges).
// - The 8444, eight-channel DAC, at 0x4C or 0x48 (the card level): eight 6-bit channels, write
//   only.
//
// The decoder is the one with behaviour. Its register 9 selects the input (bits 1-0: V1, V2, V3;
// 3 selects none) and composite (bit 3 set) or separate luminance and chrominance (bit 3 clear);
// its register 8 bit 3 selects the 625-line standard (PAL) when set, the 525-line one (NTSC) when
// clear. It locks when that standard and input kind match the source on the selected input: an
// NTSC source with 525 lines on composite, an S-VHS source with 525 lines on separate Y/C, a PAL
// source with 625 lines on composite. Other register bits (colour on, the per-standard filter
// settings) do not affect locking.
//
// Its status byte: 0x20 always set; 0x40 while it settles, for the settling time after any of
// its registers is written, and for as long as the selected input carries no signal; 0x04 when
// settled and locked; 0x80 when the selected input carries no signal at all; 0x08 and 0x01
// clear. Decided: at power-on, before any write, it is settled if its input has a signal.
// Faults: the settling bit never clears, or the byte reads with 0x08 set (not a valid status).

#include <array>
#include <functional>

#include "machine/card/card_scenario.h"
#include "machine/card/i2c.h"

namespace korax::machine {

// A chip whose registers the audio section reads (the 6300's volumes, tone and source, the
// 8444's channel 6): the section hears of each byte written before it is stored.
class AudioSettingsChip : public I2cRegisterChip {
 public:
  using I2cRegisterChip::I2cRegisterChip;
  std::function<void(Nanos)> before_write;

 protected:
  bool write_byte(std::uint8_t byte, Nanos now) override {
    if (before_write) before_write(now);
    return I2cRegisterChip::write_byte(byte, now);
  }
};

class Tone6300 : public AudioSettingsChip {
 public:
  static constexpr std::uint8_t kAddress = 0x80;
  Tone6300() : AudioSettingsChip(kAddress, false, 6, 0xFF) {}
};

class Dac8444 : public AudioSettingsChip {
 public:
  explicit Dac8444(std::uint8_t address) : AudioSettingsChip(address, false, 8, 0x3F) {}
};

class Decoder9051 : public I2cRegisterChip {
 public:
  static constexpr std::uint8_t kAddress = 0x8A;
  static constexpr std::uint8_t kValid = 0x20, kUnsettled = 0x40, kLocked = 0x04,
                                kNoSignal = 0x80, kFault = 0x08;

  Decoder9051(const std::array<VideoSource, 3>& inputs, Nanos settle, CardFaults::Decoder fault)
      : I2cRegisterChip(kAddress, true, 12, 0xFF),
        inputs_(inputs),
        settle_(settle),
        fault_(fault) {}

  // The input its register 9 selects, and what that input carries.
  int selected_input() const { return registers()[9] & 3; }
  VideoSource selected_source() const {
    const int input = selected_input();
    return input < 3 ? inputs_[input] : VideoSource::None;
  }
  // Without a signal on the selected input there is nothing to lock the line timing to, so the
  // decoder never settles there: a probe of an empty input gives up, while a signal of another
  // standard settles without locking.
  bool settled(Nanos now) const {
    return fault_ != CardFaults::Decoder::NeverSettles &&
           selected_source() != VideoSource::None && now >= settle_until_;
  }
  // Programmed for the standard of the source on the selected input.
  bool matches_source() const;
  bool locked(Nanos now) const { return settled(now) && matches_source(); }
  std::uint8_t status(Nanos now) const;

 protected:
  std::uint8_t read_byte(Nanos now) override { return status(now); }
  void stored(int /*reg*/, Nanos now) override { settle_until_ = now + settle_; }

 private:
  std::array<VideoSource, 3> inputs_;
  Nanos settle_;
  CardFaults::Decoder fault_;
  Nanos settle_until_ = 0;
};

}  // namespace korax::machine
