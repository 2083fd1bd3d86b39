#pragma once
// What a scenario says about the adapter card: where it sits, what is plugged into its video and
// line inputs (the sources, machine/sources/), which of its I2C chips answer and where, and the
// faults it has. The healthy card is the default.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "machine/device.h"
#include "machine/sources/line_input.h"
#include "machine/sources/video_inputs.h"

namespace korax::machine {

// The card's three I2C chips, by their numbers.
enum class Chip : std::uint8_t { Tone6300, Decoder9051, Dac8444 };

// The audio section's faults (audio.h).
struct AudioFaults {
  enum class Side : std::uint8_t { None, Left, Right };
  Side dead_output = Side::None;   // a speaker channel that gives nothing
  bool swapped = false;            // the two speaker channels swapped
  int dead_line_input = 0;         // 1 or 2: that line input carries nothing; 0: none
  bool dead_digitizer = false;     // every recorded sample reads mid-scale (128)
  double loop_gain = 1.0;          // the loop-back's level, times this
  double loop_highpass_hz = 30.0;  // the loop-back high-pass's corner
  bool loop_weak_lowpass = false;  // the low-pass's taps [0.02, 0.96, 0.02]
  double loop_noise_lsb = 0.35;    // the loop-back noise's peak (uniform), in LSBs
  double loop_dc_lsb = 0.0;        // an offset on the looped value, in LSBs
  bool loop_dead = false;          // the even slots receive the source value unchanged
};

struct CardFaults {
  // The logic array: a configuration cell that loses its bit (every load fails its check), or a
  // logic that checks its image but never starts up (the done bits never read 1).
  enum class Logic : std::uint8_t { Good, Corrupt, NeverConfirms };
  Logic logic = Logic::Good;

  // Reads of option-select register 3 while the image bytes first … first + count - 1 are
  // presented (counted from the reset of the logic) return the written value XOR `xor_mask`.
  struct Readback {
    std::uint32_t first = 0;
    std::uint32_t count = 1;
    std::uint8_t xor_mask = 0x01;
  };
  std::optional<Readback> readback;

  // A frame-buffer data bit that holds `value` in every word of the line and column ranges.
  struct StuckBit {
    int bit = 0;
    int value = 0;
    int first_line = 0, last_line = 511;
    int first_column = 0, last_column = 1023;
  };
  std::optional<StuckBit> stuck_bit;

  // The card never sets its interrupt request.
  bool no_interrupt = false;

  // A timing bit of reg_status (1: the field toggle, 2: the frame toggle) that stops at `level`.
  // With after_sampling_writes = 0 it never runs. With k > 0 it runs until the k-th write of
  // reg_status with bit 0 set, then through one more rising edge, and stops the first time it
  // reads `level` from that edge on.
  struct TimingStop {
    int bit = 2;
    int level = 0;
    int after_sampling_writes = 0;
  };
  std::optional<TimingStop> timing_stop;

  // An I2C line held low by something on the bus from power-on, for `duration` (kNever: always).
  struct LineHeld {
    bool scl = false;  // false: SDA
    Nanos duration = kNever;
  };
  std::optional<LineHeld> line_held;

  // A chip that holds SCL low at the first clock of every byte after its address, until the
  // master has read the clock line `polls` times.
  struct Stretch {
    Chip chip = Chip::Decoder9051;
    int polls = 0;
  };
  std::optional<Stretch> stretch;

  // The decoder's status: its settling bit never clears, or the byte never reads valid.
  enum class Decoder : std::uint8_t { Good, NeverSettles, InvalidStatus };
  Decoder decoder = Decoder::Good;

  // ---- What shows on the monitor: the card's output side -------------------------------------
  // One colour channel of the VGA's picture, passed through the card, stuck off or full on.
  struct VgaChannel {
    int channel = 0;  // 0 red, 1 green, 2 blue
    int level = 0;    // 0 or 1
  };
  std::optional<VgaChannel> vga_channel;
  bool output_chroma_dead = false;  // the video shows without colour
  int switch_black_pels = 0;        // black pels at every switch between the VGA and video
  // A bit of the display's column address, which picks the pel shown at each dot, stuck.
  struct AddressBit {
    int bit = 0;
    int value = 0;
  };
  std::optional<AddressBit> display_column_bit;
  bool pel_clock_320_ignored = false;    // reg_tvmode bit 3 (the halved pel clock) has no effect
  bool double_scan_broken = false;       // 200-line modes: video only on the first 200 lines
  bool two_colour_keying_broken = false; // 2-colour modes: the key never matches
  bool lines_350_broken = false;         // 350-line modes: video only on the first 175 lines
  bool expansion_dead = false;           // reg_ldxpndx/reg_ldxpndy have no effect
  bool graphics_protect_dead = false;    // a pel with bit 0 clear shows video all the same

  // ---- What sampling writes: the card's input side -------------------------------------------
  bool sampling_dead = false;        // sampling writes nothing
  int black_level_offset = 0;        // added to every sampled luminance
  enum class Colour : std::uint8_t { Good, StuckOn, StuckOff };
  Colour decoder_colour = Colour::Good;  // the decoder's colour switch has no effect
  // Input protect: the marks are never honoured, or processor writes never set them.
  enum class InputProtect : std::uint8_t { Good, Dead, NoProcessorWrites };
  InputProtect input_protect = InputProtect::Good;
  bool window_position_ignored = false;  // reg_sxa and reg_sya read as 0
  std::optional<AddressBit> pattern_ram_bit;  // a data bit of the pattern RAM stuck (bits 0-15)

  AudioFaults audio;
};

struct CardScenario {
  CardScenario() = default;
  CardScenario(int slot_number, std::uint8_t option_byte) : slot(slot_number), pos4(option_byte) {}

  int slot = 0;             // 0 to 7: answers to setup value 0x08 + slot
  std::uint8_t pos4 = 0;    // option byte: bits 0-2 the I/O base, bit 3 the interrupt level
  // What V1, V2, V3 carry. An S-VHS source on V1 or V2 sends its chrominance on V3, which must
  // then carry nothing else.
  std::array<InputCable, 3> inputs{InputCable{VideoSource::Ntsc}, InputCable{}, InputCable{}};
  std::optional<std::uint8_t> dac_address = 0x4C;  // 0x4C or 0x48; none: no 8444 on the card
  std::array<bool, 3> chips{true, true, true};     // which chips answer, indexed by Chip
  Nanos decoder_settle = 300 * kMilli;            // the decoder's settling time after a write
  // What the two line inputs carry: the music programme on input 1 and nothing on input 2.
  std::array<AudioInput, 2> audio_inputs{AudioInput::music(), AudioInput{}};
  CardFaults faults;

  bool chip_answers(Chip c) const { return chips[static_cast<int>(c)]; }
};

}  // namespace korax::machine
