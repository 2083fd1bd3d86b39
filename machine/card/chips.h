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
// clear, and bit 4 turns colour on. It locks when that standard and input kind match the source on
// the selected input: an NTSC source with 525 lines on composite, an S-VHS source with 525 lines on
// separate Y/C, a PAL source with 625 lines on composite. Its other register bits (the
// per-standard filter settings) do not affect locking.
//
// Its status byte: 0x20 always set; 0x40 while it settles, and for as long as the selected input
// carries no signal it can settle on (nothing at all, or an S-VHS source's chrominance alone);
// 0x04 when settled and locked; 0x80 when the selected input carries no signal at all; 0x08 and
// 0x01 clear. It settles for the settling time after the input, the input kind or the standard
// changes, or the signal on the selected input does (a cable); writes that change none of these
// (the colour switch, the same table sent again) leave it as it is. Decided: at power-on, before
// any write, it is settled if its input has a signal.
// Faults: the settling bit never clears, or the byte reads with 0x08 set (not a valid status).

#include <array>

#include "machine/card/card_scenario.h"
#include "machine/card/i2c.h"
#include "machine/sources/video_inputs.h"

namespace korax::machine {

class Tone6300 : public I2cRegisterChip {
 public:
  static constexpr std::uint8_t kAddress = 0x80;
  Tone6300() : I2cRegisterChip(kAddress, false, 6, 0xFF) {}
};

class Dac8444 : public I2cRegisterChip {
 public:
  explicit Dac8444(std::uint8_t address) : I2cRegisterChip(address, false, 8, 0x3F) {}
};

class Decoder9051 : public I2cRegisterChip {
 public:
  static constexpr std::uint8_t kAddress = 0x8A;
  static constexpr std::uint8_t kValid = 0x20, kUnsettled = 0x40, kLocked = 0x04,
                                kNoSignal = 0x80, kFault = 0x08;

  Decoder9051(const VideoInputs& inputs, Nanos settle, CardFaults::Decoder fault)
      : I2cRegisterChip(kAddress, true, 12, 0xFF),
        inputs_(inputs),
        settle_(settle),
        fault_(fault) {}

  // The input its register 9 selects, and what that input carries.
  int selected_input() const { return registers()[9] & 3; }
  VideoSource selected_source() const { return inputs_.source(selected_input()); }
  // Programmed for 625 lines; colour on.
  bool lines625() const { return (registers()[8] & 0x08) != 0; }
  bool colour() const { return (registers()[8] & 0x10) != 0; }
  // Without a signal on the selected input there is nothing to lock the line timing to, so the
  // decoder never settles there: a probe of an empty input gives up, while a signal of another
  // standard settles without locking.
  bool settled(Nanos now) const {
    const VideoSource s = selected_source();
    return fault_ != CardFaults::Decoder::NeverSettles && s != VideoSource::None &&
           s != VideoSource::SvhsChroma && now >= settle_until_;
  }
  // The signal on `input` changed (a cable): settling starts again if it is the selected one.
  void signal_changed(int input, Nanos now) {
    if (input == selected_input()) settle_until_ = now + settle_;
  }
  // Programmed for the standard of the source on the selected input.
  bool matches_source() const;
  bool locked(Nanos now) const { return settled(now) && matches_source(); }
  std::uint8_t status(Nanos now) const;

 protected:
  std::uint8_t read_byte(Nanos now) override { return status(now); }
  void stored(int reg, std::uint8_t old, Nanos now) override;

 private:
  const VideoInputs& inputs_;
  Nanos settle_;
  CardFaults::Decoder fault_;
  Nanos settle_until_ = 0;
};

}  // namespace korax::machine
