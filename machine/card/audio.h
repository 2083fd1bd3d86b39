#pragma once
// The card's audio section: two stereo line inputs, the 6300's source select, tone and volume,
// the 8-bit digitizer and player that exchange samples with the host through frame-buffer rows
// 500 to 503, the loop-back path, and the speakers.
//
// The rules of the model (each fits every use the diagnostics make of the card):
//
// - Time. One sample slot per scan line: 525 a frame (15,734 a second) at reg_vidfmt 1, 625
//   (15,625 a second) at 0. The engine works at each rising edge of the frame bit (reg_status bit
//   2, as the card's timing has it, faults included): slot s of a frame sounds at the edge +
//   s line periods. With no further edge (the bit stopped, the timing held) the slots run on at
//   the same period and the engine does nothing edge-bound.
// - reg_audcnt is decoded by the values the program writes (the bits are not documented):
//     0x14F, 0x24F, 0x34F  play to the right, left, both speakers (bits 9-8);
//     0x06D                record;
//     0x070, 0x050         idle, the line input heard on the speakers (monitored);
//     0x004                host access: the engine leaves the rows alone, the speakers are silent;
//     0x38E                loop-back;
//     0x000, and any value the program never writes: off, silent.
//   Decided: while playing, looping or off the line input is not heard; while recording it is.
// - Playback: at each edge the engine takes row 500's block (columns 0 to N-1, the 8-bit sample
//   in bits 4-11) for the frame that begins, if the host wrote to row 500 since the edge before;
//   otherwise that frame is silent. So the block written after an edge sounds from the next edge;
//   a block the host never finishes on time is not repeated (decided: the engine keeps no stale
//   block). A control word that ends playback does not cut it: the player plays out what it has
//   latched, the rest of the block sounding now and the block the host wrote for the next frame
//   (taken when the control word changes), on the channels it played, and only then does the
//   new mode's sound begin. PLAYAUDIO's caller writes 0x070 as soon as the last block is written,
//   and the playback is heard whole.
// - Recording: from the first edge after 0x06D, each edge writes the frame that ended (N samples,
//   one a line, 8 bits shifted left by 4) into row 500 from column 0.
// - Loop-back: from the first edge after 0x38E the 2,100 slots of row 500 (1,024), row 502 (26),
//   row 501 (1,024) and row 503 (26) are played one a line, round and round. An odd slot drives
//   the loop-back DAC with its word (12 bits, mid-scale 2048) and keeps it: each source value
//   lasts two lines (7,867 values a second at 525 lines), and test 23's odd words are its input
//   channel. On the same line the even slot before it receives the looped value, so no value
//   loops twice. The loop: a 3-tap low-pass [0.0757, 0.8946, 0.0757] and a one-pole 30 Hz
//   high-pass at the value rate, times the loop level, plus a little seeded noise (uniform, ±0.35
//   LSB), rounded and kept within 0 … 4095. The noise goes on from one loop-back to the next (its
//   sequence is numbered by the loop-backs since power-on and the line): each transfer hears
//   fresh noise, and the same run hears the same. The loop level is 1 at the settings test 23 makes
//   (6300 left volume 0x36 and subaddress 4 0x3F, 8444 channel 6 0x33): it follows the left
//   volume and subaddress 4 at 0.75 dB a step and channel 6 in proportion. Neither the tone
//   stage nor the line inputs act on it.
// - The analog path: input 1 and input 2 (line_input.h) → source select (6300 subaddress 5: 1
//   input 1, 2 input 2, 4 both, summed; decided: bit 2 both, else bit 0 and bit 1 each add one
//   input, 0 none) → tone (subaddresses 2 and 3, line_input.h) → volume (subaddresses 0 and 1,
//   left and right: 0.75 dB a step below 63, 63 and above 0 dB) → speakers. The digitizer takes
//   the mean of the two channels after the tone stage: 128 + 127 × v, rounded, within 0 … 255.
//   The player and the loop-back DAC feed the volume stage: a sample s gives (s - 128) / 128, a
//   loop-back word w gives (w - 2048) / 2048, on the channels the mode selects.
// - Power-on: the chips' registers read 0 (volume −47 dB, no source) until programmed; a logic
//   that starts comes up with reg_audcnt 0.
//
// Faults (card_scenario.h, AudioFaults): a dead speaker channel, the channels swapped, a dead line
// input, a dead digitizer (reads mid-scale, 128), the loop-back's gain, its high-pass corner, a
// weak low-pass [0.02, 0.96, 0.02], its noise (uniform, ± the LSBs given), a DC offset, and a
// dead loop (the even slots receive the source value unchanged).
//
// Laziness: nothing runs per frame or per line on its own. The section catches up when the card
// needs it to (a write of reg_audcnt, a chip's register, the timing restarting, a host access to
// rows 500-503 once an edge may have passed) and when a listener asks (Speakers::catch_up).
// Catching up while nobody listens skips to the last frames that still matter: a long pause costs
// nothing whatever the mode, except in loop-back, whose rows change on every line (LOOPTST runs it
// for 30 frames). The rows read back the same whether or not anybody listened. While every
// listener takes samples worked out later (SpeakerBlock::later), a monitored line input is handed
// out as its path (LinePath) and its slots' times, and worked out only where somebody reads it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "machine/card/card_scenario.h"
#include "machine/sources/line_input.h"
#include "machine/speakers.h"

namespace korax::machine {

// The line inputs through the card to the speakers with the chips' settings of one stretch of
// time: what a monitored or recorded input sounds like at any moment of it.
struct LinePath {
  std::array<AudioInput, 2> inputs;
  ToneStage tone;
  std::uint8_t source = 0;  // the 6300's source select
  double gain_left = 0, gain_right = 0;
  AudioFaults::Side dead_output = AudioFaults::Side::None;
  bool swapped = false;

  // The line inputs after source select and tone.
  Stereo analog(Nanos t) const;
  // A signal through the volume stage and the output's faults, as the speakers sound it.
  Stereo to_speakers(Stereo s) const;
};

// The frame-buffer rows the audio section uses, below the picture's 480 lines: row 500 holds a
// frame's block (played or recorded); the loop-back's slots run through row 500 (1,024), row 502
// (26), row 501 (1,024) and row 503 (26), in that order.
namespace audiorows {
inline constexpr int kBlock = 500;                 // a frame's block; the loop's first 1,024
inline constexpr int kSecond = kBlock + 1;         // the loop's second 1,024
inline constexpr int kBlockTail = kBlock + 2;      // 26 slots after row 500's
inline constexpr int kSecondTail = kBlock + 3;     // 26 after row 501's
inline constexpr int kFirst = kBlock, kLast = kSecondTail;
struct Stretch {
  int row, slots;
};
inline constexpr std::array<Stretch, 4> kLoop{
    {{kBlock, 1024}, {kBlockTail, 26}, {kSecond, 1024}, {kSecondTail, 26}}};
inline constexpr int kLoopSlots = [] {
  int n = 0;
  for (const Stretch& s : kLoop) n += s.slots;
  return n;
}();
constexpr bool holds(unsigned line) { return line >= kFirst && line <= kLast; }
}  // namespace audiorows

class AudioSection : public SpeakerSource {
 public:
  static constexpr int kLoopSlots = audiorows::kLoopSlots;

  // What the section needs of the card it sits on.
  struct Wiring {
    // The first rising edge of the frame bit after a time; kNever: none.
    std::function<Nanos(Nanos)> next_frame_rise;
    std::function<std::uint16_t(int line, int column)> fb_read;
    std::function<void(int line, int column, std::uint16_t word)> fb_write;
    // The chips' registers (the 8444's: empty on a card without it).
    const std::vector<std::uint8_t>* tone_registers = nullptr;
    const std::vector<std::uint8_t>* dac_registers = nullptr;
  };

  enum class Mode : std::uint8_t { Off, Monitor, Play, Record, Host, Loop };

  AudioSection(const std::array<AudioInput, 2>& inputs, const AudioFaults& faults, Wiring wiring);

  // The speakers this section sounds on.
  void connect(Speakers* speakers) { speakers_ = speakers; }

  // ---- Hooks of the card ----------------------------------------------------------------------
  // The logic starts (reg_audcnt 0, timing for `lines625`) or stops (no sound at all).
  void logic_started(Nanos now, bool lines625);
  void logic_stopped(Nanos now);
  // reg_audcnt written; false for a word the section does not model (it then stops, as with 0).
  bool control(std::uint16_t value, Nanos now);
  // A chip register is about to change (6300 or 8444): what sounded until now used the old one.
  void settings_change(Nanos now) { catch_up(now); }
  // The video timing restarts (reset pulse ended, format changed) or is held; call timing_change
  // first, while the old timing still holds.
  void timing_change(Nanos now) { catch_up(now); }
  void timing_restarted(Nanos now, bool lines625);
  void timing_held(Nanos now);
  // The host is about to reach rows 500-503 through the data port.
  void host_access(unsigned line, bool write, Nanos now) {
    if (now >= due_) catch_up(now);
    if (write && line == audiorows::kBlock) fresh_block_ = true;
  }
  // Whether host accesses to rows 500-503 must come here (the engine uses the rows).
  bool uses_rows() const {
    return mode_ == Mode::Play || mode_ == Mode::Record || mode_ == Mode::Loop;
  }

  // A probe on the loop-back, as a technician would clip one on (the run report's record of
  // test 23): called when reg_audcnt leaves a loop-back that ran, with the 2,100 slots of rows
  // 500 (1,024), 502 (26), 501 (1,024) and 503 (26) as the loop left them.
  using LoopProbe = std::function<void(Nanos now, const std::vector<std::uint16_t>& slots)>;
  void set_loop_probe(LoopProbe probe) { loop_probe_ = std::move(probe); }

  // ---- Looking inside ---------------------------------------------------------------------------
  Mode mode() const { return mode_; }
  int lines_per_frame() const { return lines625_ ? 625 : 525; }
  double line_rate() const { return static_cast<double>(pd_) * 1e9 / static_cast<double>(pn_); }

  // SpeakerSource: everything before `now` has been heard.
  void speak_until(Nanos now) override;

 private:
  struct LoopFilter {
    double x1 = 0, x2 = 0;       // the low-pass's last two inputs
    double hp_in = 0, hp_out = 0;  // the high-pass's last input and output
  };

  void catch_up(Nanos now);
  bool listening() const { return running_ && speakers_ != nullptr && speakers_->listened(); }
  void set_timing(bool lines625);
  Nanos line_time(std::int64_t s) const { return ref_ + (s * pn_ + pd_ - 1) / pd_; }
  // How many slots of the current frame lie before `until`.
  std::int64_t lines_before(Nanos until) const;
  void run_lines(Nanos until);
  void frame_edge(Nanos rise);
  void skip_to(Nanos rise);
  void loop_line();
  Stereo analog(Nanos t) const { return path_->analog(t); }
  std::uint8_t digitize(Stereo analog) const;
  // The speakers' sample at slot `slot` (time t); `analog`: the line inputs there, when known.
  Stereo speaker_sample(std::int64_t slot, Nanos t, const Stereo* analog) const;
  void emit(Nanos t, Stereo s);
  // A monitored line input's sample, slot `slot` of the frame that began at ref_, left for the
  // listeners to work out where they read it.
  void emit_later(Nanos t, std::int64_t slot);
  void start_sample(Nanos t);
  void deliver();
  void update_due();

  std::array<AudioInput, 2> inputs_;
  AudioFaults faults_;
  Wiring wiring_;
  Speakers* speakers_ = nullptr;

  bool running_ = false;
  Mode mode_ = Mode::Off;
  int channels_ = 0;  // playback and loop-back: bit 0 right, bit 1 left

  // The slot grid: slot s of the current frame at ref_ + ceil(s · pn_ / pd_).
  bool lines625_ = true;
  std::int64_t pn_ = 64'000, pd_ = 1;
  Nanos ref_ = 0;
  std::int64_t line_ = 0;     // the next slot of the frame to run
  Nanos next_rise_ = kNever;  // the next edge to take
  Nanos due_ = kNever;        // a host access from here on needs catching up first

  // Playback.
  bool fresh_block_ = false;
  bool playing_block_ = false;
  std::array<std::uint16_t, 625> block_{};
  // The play-out after a control word that ended playback: the player's channels, and the block
  // it took for the next frame (pending_block_ while there is one).
  bool playout_ = false;
  int playout_channels_ = 0;
  bool pending_block_ = false;
  std::array<std::uint16_t, 625> next_block_{};
  // Recording.
  bool recording_ = false;  // an edge has passed since 0x06D
  std::array<std::uint8_t, 625> recorded_{};
  // Loop-back.
  bool looping_ = false;  // an edge has passed since 0x38E
  std::int64_t loop_line_ = 0;
  std::int64_t loop_runs_ = 0;  // loop-backs since power-on: numbers each one's noise
  std::uint16_t dac_ = 2048;
  LoopFilter filter_;
  LoopProbe loop_probe_;

  // The chips' settings as they stand since the last catch-up.
  double gain_left_ = 0, gain_right_ = 0;
  std::shared_ptr<const LinePath> path_;
  double loop_level_ = 0;
  double alpha_ = 0;  // the loop-back high-pass's coefficient

  // The speakers' samples not handed over yet, and those of them left to be worked out later.
  std::vector<float> left_, right_;
  std::vector<SpeakerBlock::Later> later_;
  Nanos block_start_ = 0;
};

}  // namespace korax::machine
