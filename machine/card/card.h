#pragma once
// The Quorvane Video Adapter/A as seen from the option bus: its option-select (POS) registers,
// reached through the bus's setup port while its slot is in setup mode, its logic array loaded
// through POS register 3, and, once the logic runs, its 29 word-wide registers at the I/O base
// that the option byte selects, with the frame buffer, the pattern RAM, the overlay key, the video
// timing, the interrupt and the I2C bus with its three chips behind them.
//
// What it models:
// - POS registers 0 and 1: the adapter identifier 0x80B3. POS 2: bit 0 enables the card. POS 4:
//   the option byte from the scenario (writes are ignored: its setting comes from the system's
//   configuration). POS 3: the logic's configuration port. Written: bit 7 the configuration clock,
//   bit 6 configuration enable, bits 1 and 3 the logic's reset (the logic is held in reset, its
//   configuration lost, while either is 0), bit 0 the configuration data, taken at each rising
//   edge of bit 7 while bit 6 is 1 and the logic is out of reset (bitstream.h gives the format).
//   Read: what was last written, except bits 1 and 3, which read 1 only once the logic is
//   configured and started ("done").
// - The registers answer only while the logic is done and the card enabled; otherwise reads
//   float (0xFFFF) and writes are lost. A newly started logic comes up with every register 0.
//   Registers that are only written read 0xFFFF (nothing drives the bus for them).
// - The frame buffer (frame_buffer.h, a unit of its own that sampling writes into and the monitor
//   reads): 512 lines of 1024 12-bit words at reg_pcyaddr (9 bits) and reg_pcxaddr
//   (10 bits) through reg_fbdata; with reg_pcxainc bit 0 set every access moves to the next
//   column. Decided: past column 1023 the column counter wraps to 0 on the same line (it is a
//   10-bit counter; the line address does not change). Reads of the data port and of the two
//   address registers return the unused high bits as 1 (those data lines float). At power-on the
//   memory holds arbitrary (here: fixed pseudo-random) values.
// - Video sampling (reg_status bit 0; card_sampling.cpp, card_sampling.h). While it is on, every
//   new frame of the picture the decoder delivers (video_inputs.h) is written into the frame
//   buffer, whole, at the frame's start; a write that turns it off keeps the last frame: frozen.
//   The picture is decimated by the pattern RAM and placed at (reg_sxa, reg_sya):
//   - The pattern RAM is 256 words in two banks, X (columns) and Y (lines). reg_pramclr resets
//     the load address; reg_prdatr stores a word in the banks whose bits are set in reg_pramcr
//     (bit 0 X, bit 1 Y) and moves on (wrapping at 256). Word k of a bank marks source positions
//     4k to 4k + 3 by a nibble (bit 3 the first position, bit 0 the last): a marked column (X)
//     or line (Y) is kept, and kept samples go to consecutive columns and lines. The X bank
//     takes the low nibbles of both its bytes together (high byte OR low byte); the Y bank only
//     its low byte's, its high byte being unused. Evidence: the diagnostics load both banks alike
//     (entries 0-119 = p, 120-179 = p AND 0x0F00) and expect the columns to 720 and the lines to
//     480 for NTSC and PAL alike: 720 × 480 for 0x0F0F (full-screen video), 180 × 120 for 0x0404
//     (test 7's four compressed images, each inside its grid cell, test 8's small window) and
//     360 × 240 for 0x0505 (test 10); entries 120-179 thus mark columns 480-719 and no line, so a
//     PAL source's lines 480-575 are not kept. The boot-time driver loads X with its X pattern in
//     the low bytes (708 positions, its Y pattern in the high bytes) and Y with its Y pattern in
//     the low bytes (496) and expects a full window; its input-lock pulse loads each bank's
//     pattern in the low bytes alone.
//     Positions past the source's 720 columns and 480 or 576 lines keep nothing.
//   - Kept line j goes to frame-buffer line reg_sya + j, kept column i to column reg_sxa + i;
//     samples that would land past line 479 (the picture area: the audio rows 500-503 lie below)
//     or column 1023 are dropped.
//   - Colour: the two colour differences of each group of four frame-buffer columns are the
//     average of the kept samples that land in it (pel_colour.h).
//   - Bit 0 of a pel belongs to the processor: sampling writes bits 1-11 and leaves it, so that a
//     pel the program cleared it in (test 9's graphics-protect rectangle) keeps showing the VGA
//     through live video, and one it set (every fill the programs make) shows the video.
//   - Input protect (reg_ilcr) keeps a mark per pel. Bit 0 of reg_ilcr is the value to set;
//     bit 1 makes sampling set it, and then sampling writes marked pels too; bit 2 makes the
//     processor's writes set it. Otherwise sampling skips marked pels and the processor's writes
//     store whatever the mark. So 2 clears the marks while WAIT_SCAN samples (the input lock), 3
//     marks what is sampled (test 8's frozen window), 5 marks what the processor writes (test 8's
//     picture, which then stays in front of the live video), 4 clears what it writes (test 7's
//     blue fill, test 10).
//   - The decoder and the DAC shape the picture as it is sampled: no colour while the 9051's
//     colour switch (register 8 bit 4) is off, or for an S-VHS source without its chrominance on
//     V3; the 8444's channel 1 scales the colour differences (saturation), channel 2 the
//     luminance above black (contrast) and channel 5 both (fade to black), each at unity with the
//     value of the decoder's standard in the diagnostics' tables (NTSC 50, 50, 55; PAL 44, 40,
//     50). A card without an 8444 leaves the picture as the decoder gives it.
//   - Lazily: sampling costs nothing while nobody looks. The frame buffer is brought up to the
//     frame in progress only when the processor reads or writes it, a register write or a chip
//     or cable change alters how it is sampled (the old frame is written first), sampling stops,
//     or the monitor is looked at.
// - The timing bits of reg_status (timing.h) and the interrupt: reg_inten written with bit 0 set
//   arms the card, with bit 0 clear disarms it; a 1 in bit 1 of a write clears a pending request
//   (so 3 arms with no stale request, 2 accepts the request and disarms, 0 disarms). While armed,
//   every rising edge of the frame toggle sets the request (read: bit 1; bit 0 reads the arming)
//   and the card drives its interrupt line high while the request is pending and it is armed.
//   The line is level 3, or 9 when the option byte's bit 3 is set.
// - reg_sda/reg_scl drive the master's side of the I2C bus (bit 0; 1 releases) and read the
//   lines' levels in bit 0 (the other bits read 0).
// - The output side (card_monitor.cpp, card_monitor.h): the monitor shows the VGA's picture, and
//   where the card's output is on (reg_vidoutcr bit 1 clear) the card's video keyed into it: a
//   dot shows the pel the display addresses when the VGA's colour number there equals the overlay
//   key (reg_colkey) and the pel's bit 0 is set (graphics protect: a pel with bit 0 clear shows
//   the VGA). The colour conversion of a pel and its group's colour differences is
//   pel_colour.h's. Where each dot and scan line finds its pel is the display's geometry, named
//   below (MonitorGeometry): dot d of the monitor's raster shows frame-buffer column kFirstColumn
//   + reg_href + d × reg_ldhrcnt / kDotsPerCount (kDotsPerCount doubled while reg_tvmode bit 3
//   halves the pel clock), and scan line s shows line kFirstLine + s; with reg_ldxpndx
//   (reg_ldxpndy) at all five bits every kExpandDots dots (scan lines) show kExpandPels columns
//   (lines), the picture widened (heightened) by 17/16. Both counters wrap as the frame buffer's
//   address counters do (10 and 9 bits). Decided with the programs' own settings: at reg_ldhrcnt
//   22 (640- and 720-dot lines) a dot is a column, at 46 with the halved clock the 320- and
//   360-pixel modes' doubled dots cover the same columns; reg_href −4 and the origin put the
//   sampled picture's first column at the raster's left edge and its first line (22 lines below
//   the buffer's top, the line blanking) at the top, where the tests' windows and questions
//   expect them.
// - The audio section (audio.h, which holds its rules): reg_audcnt, frame-buffer rows 500-503 at
//   the frame bit's rising edges, the 6300's and the 8444's settings, the speakers.
// What it does not model: the analogue side of the output (levels, sync, the monitor's own
// timing: the picture is one still raster composed when looked at); what reg_commode, reg_wecr,
// reg_vref, reg_unused, reg_olcr and reg_audlden do (the programs write them fixed values; other
// values are logged); the frame buffer's refresh and access timing (every access takes the
// bus's fixed cost); the POS registers 5 to 7; the audio section's control words beyond the ones
// the programs write (audio.h; others stop it, and are logged). Accesses past the registers in
// the card's 64-port block are logged, as is every bit a register write sets without a field
// (registers.h).
// Faults: the card's make-up and its faults are card_scenario.h's (CardScenario, CardFaults); what
// each of a scenario's fault keys does is its row of the fault table (machine/fault_table.cpp,
// whose rows the README's table is). Each fault is asked in one place: the routine it breaks.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "machine/card/audio.h"
#include "machine/card/bitstream.h"
#include "machine/card/card_monitor.h"
#include "machine/card/card_sampling.h"
#include "machine/card/card_scenario.h"
#include "machine/card/chips.h"
#include "machine/card/frame_buffer.h"
#include "machine/card/i2c.h"
#include "machine/card/registers.h"
#include "machine/card/timing.h"
#include "machine/device.h"
#include "machine/sources/video_inputs.h"
#include "machine/vga.h"

namespace korax::machine {

// The display's geometry: where the monitor's dots and scan lines find their pels (above).
struct MonitorGeometry {
  static constexpr int kFirstColumn = 19;   // the column dot 0 shows at reg_href 0
  static constexpr int kFirstLine = 22;     // the line scan line 0 shows: below the line blanking
  static constexpr int kDotsPerCount = 22;  // reg_ldhrcnt counts columns per this many dots
  static constexpr int kDotsPerCountHalvedClock = 44;  // … with reg_tvmode bit 3 (320/360 dots)
  static constexpr int kExpandPels = 16;    // expanded: this many pels …
  static constexpr int kExpandDots = 17;    // … over this many dots or scan lines
  static constexpr int kColumnMask = 1023;  // the display's column counter: 10 bits
  static constexpr int kLineMask = 511;     // its line counter: 9 bits
  // The fault of a 350-line mode keyed only on its first half of scan lines.
  static constexpr int kBroken350Lines = 350 / 2;
  // A pel mask no 12-bit pel matches: a scan line the card does not key shows the VGA alone.
  static constexpr std::uint16_t kNeverShown = 0x1000;
};

class Card : public PortDevice, public TimedDevice {
 public:
  static constexpr std::uint16_t kRegisterSpan = 0x3A;  // ports iobase + 0x00 … + 0x39
  // The block of ports the card's address decoder takes at its base; past the registers an
  // access reaches no register (reads float, writes are lost) and the machine's log records it.
  static constexpr std::uint16_t kDecodedPorts = 0x40;
  static_assert(kRegisterSpan <= kDecodedPorts);
  static constexpr int kLines = FrameBuffer::kLines;
  static constexpr int kColumns = FrameBuffer::kColumns;

  Card(const CardScenario& scenario, Board& board);
  ~Card() override;

  // The registers whose writes do nothing but keep the value (registers.h): the card's port path
  // keeps these at once while the logic answers (write16). A register given behaviour must be
  // declared with it there, or its writes would keep bypassing that behaviour.
  static constexpr bool latch_only(std::uint16_t offset) {
    const RegisterInfo* info = register_at(offset);
    return info != nullptr && info->write == RegWrite::Keep;
  }

  // The I/O base the option byte selects: 0x0300, 0x1300, … 0x7300.
  std::uint16_t iobase() const { return iobase_; }
  // The interrupt level the option byte selects, and the line's state.
  int irq_level() const { return (pos4_ & 0x08) ? 9 : 3; }
  bool irq_line() const { return irq_line_; }
  void on_irq(std::function<void(bool)> callback) { on_irq_ = std::move(callback); }

  // Option-select registers 0 to 7, while the card's slot is in setup mode.
  std::uint8_t pos_read(int reg);
  void pos_write(int reg, std::uint8_t value);

  // The register block.
  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;
  std::uint16_t read16(std::uint16_t port) override;
  void write16(std::uint16_t port, std::uint16_t value) override;

  Nanos service(Nanos now) override;

  // Takes the card's ports on the bus and its timed events. Called once, by the machine that
  // holds the card (which also wires the interrupt).
  void attach();

  // The last value written to each port of the card that was written (POS register n at
  // pos_base + n, the option-select bus's port for it; registers at their absolute ports),
  // whether or not the card took it.
  std::map<std::uint16_t, std::uint16_t> port_writes(std::uint16_t pos_base) const;

  // ---- The monitor and the cables -------------------------------------------------------------
  // The picture on the monitor now: the VGA's picture with the card's video keyed in (the output
  // side, above). Brings the frame buffer up to the frame being sampled first.
  RgbImage compose(const VgaPicture& vga);
  // The same into `out`, whose buffer is used again when it has the size already.
  void compose(const VgaPicture& vga, RgbImage& out);
  // The video inputs' cables, for the operator to unplug and plug back.
  VideoInputs& inputs() { return inputs_; }
  const VideoInputs& inputs() const { return inputs_; }
  // Whether the monitor shows any of the card's video now (the output is on), and a number that
  // changes whenever what the card shows may have changed (a new frame while sampling, a write
  // to the frame buffer or an output register, a cable).
  bool video_shown() const;
  std::uint64_t picture_version();

  // ---- Looking inside, for hosts and tests ----------------------------------------------------
  const bitstream::Receiver& logic() const { return receiver_; }
  bool logic_done() const { return logic_done_; }
  bool answering() const { return answering_; }
  std::uint16_t reg(std::uint16_t offset) const { return record_.held[offset & 0x3E]; }
  // A frame-buffer word as it is now (sampling brought up to date first) …
  std::uint16_t fb_word(int line, int column) {
    sample(board_.now());
    write_pending_sample();
    return fb_.word(line, column);
  }
  // … and as it was last written, for a look that must change nothing.
  std::uint16_t fb_word(int line, int column) const {
    write_pending_sample();
    return fb_.word(line, column);
  }
  bool protected_pel(int line, int column) const {
    write_pending_sample();
    return fb_.marked(line, column);
  }
  const FrameBuffer& frame_buffer() const {
    write_pending_sample();
    return fb_;
  }
  const std::array<std::uint16_t, 256>& pattern_ram(int bank) const { return pram_[bank & 1]; }
  std::uint8_t overlay_key() const { return colkey_; }
  bool sampling() const { return sampling_; }
  const Tone6300& tone() const { return *tone_; }
  const Decoder9051& decoder() const { return *decoder_; }
  const Dac8444* dac() const { return dac_.get(); }  // nullptr: no 8444 on the card
  AudioSection& audio() { return *audio_; }
  const AudioSection& audio() const { return *audio_; }

 private:
  static constexpr std::uint32_t kCorruptClock = 4000;  // the configuration cell that fails

  // The ports' paths past the plain cases (read16, write16), kept out of line so that the plain
  // cases cost no more than they do.
  [[gnu::noinline]] std::uint16_t read_port(std::uint16_t offset);
  [[gnu::noinline]] void write_port(std::uint16_t offset, std::uint16_t value);
  void write_register(std::uint16_t offset, std::uint16_t value);
  // Tells the machine's log of an access the model does not know or a feature it lacks.
  void log(std::string_view what);
  void unknown_offset(std::uint16_t offset, const char* access);
  std::uint16_t read_register(std::uint16_t offset);
  void configuration_clock(bool bit);
  void logic_reset();
  void logic_starts();
  void update_answering();
  void set_request(bool request);
  void update_irq();
  void arm_interrupt_edge(Nanos now);
  void restart_timing(Nanos now, bool lines625);

  // Sampling (card_sampling.cpp).
  void sampling_write(Nanos now);
  // Brings the frame buffer up to the frame being sampled at `now`.
  void sample(Nanos now) {
    if (sampling_ && !timing_.held() && timing_.frame(now) != sampled_frame_) sample_frame(now);
  }
  void sample_frame(Nanos now);
  // The frame last sampled is written into the buffer when something reads or writes the
  // buffer's picture: until then it is kept as the source's frame and the settings it was sampled
  // with, and a frame sampled after it that writes every pel it would write replaces it unwritten
  // (register writes sample the frame in progress, frame after frame, while nobody looks).
  struct PendingSample {
    SourceFrame frame;
    std::shared_ptr<const SourcePicture> picture;  // a still picture's, kept while it waits
    SamplingSetup setup;
  };
  void write_pending_sample() const {
    if (pending_sample_) write_pending_sample_now();
  }
  void write_pending_sample_now() const;
  SourceFrame source_frame(Nanos frame_start) const;
  // The kept source positions of a pattern RAM bank, in order.
  std::vector<int> kept_positions(int bank, int extent) const;
  void processor_write(std::uint16_t value);

  // What a word written to each of the register block's ports does now, so that the plain cases
  // cost one look-up (write16): lost (the card does not answer), kept (a latch-only register),
  // stored in the frame buffer (the data port's plain case), or the register's own behaviour.
  enum class PortPath : std::uint8_t { Lost, Keep, Data, Register };
  // The data port's plain case: running, not sampling, no stuck bit, writes that leave the
  // input-protect marks alone, not in the audio rows while the audio section uses them.
  bool plain_data() const {
    return answering_ && !sampling_ && !pending_sample_ && !faults_.stuck_bit &&
           !cardfield::ilcr::PROCESSOR_MARKS.in(record_.held[cardreg::ilcr]) &&
           !(audio_rows_ && audio_->uses_rows());
  }
  void update_paths();
  void update_data_path();  // the data port's, after a change of what plain_data() asks

  Board& board_;
  std::uint8_t pos4_;
  std::uint16_t iobase_;
  CardFaults faults_;
  VideoInputs inputs_;

  // Option select and logic.
  std::array<std::uint8_t, 8> pos_{};
  std::array<bool, 8> pos_written_{};
  bitstream::Receiver receiver_;
  bool logic_done_ = false;
  bool answering_ = false;

  // The register block's one record: for each port the last word written to it, whether or not
  // the card took it (the dump's "ports"), and each register as the logic holds it (a word at
  // an odd port is held in the register below it), with how a write to each port goes now.
  // Where a plain path's whole effect is to keep the word, the port's cell is lent to the bus
  // (lend_cell), which then stores the port's words there with no call into the card: a lost
  // port's `last`, a latch-only register's `held`. While a latch-only register's cell is lent,
  // `held` is its port's last word too, and `last` catches up when the cell comes back.
  struct RegisterRecord {
    std::array<std::uint16_t, kRegisterSpan> last{};
    std::array<std::uint16_t, kRegisterSpan> held{};
    std::array<PortPath, kRegisterSpan> path{};  // all Lost: no logic yet
    std::array<bool, kRegisterSpan> written{};  // port n has been written
    std::uint64_t lent = 0;                     // bit n: port n's cell is lent to the bus
    static constexpr std::uint64_t bit(std::uint16_t offset) { return std::uint64_t{1} << offset; }
    std::uint16_t last_word(std::uint16_t offset) const {
      return (lent & bit(offset)) && path[offset] == PortPath::Keep ? held[offset] : last[offset];
    }
  };
  static_assert(kRegisterSpan <= 64, "the record's port bits are one word");
  RegisterRecord record_;
  // After a plain path took a port's word: from the next word on the bus keeps them itself
  // (while the card owns the port; a device in front of it sees every word). Out of line, so
  // that the word path's data case needs no stack frame.
  [[gnu::noinline]] void lend_cell(std::uint16_t offset);
  // Takes a port's cell back from the bus (its `last` brought up to date), or every port's.
  void take_back_cell(std::uint16_t offset);
  void take_back_cells();  // and the data port's window
  // The data port's plain case lends the bus the frame buffer's port (its counters and line):
  // lent at a word while the plain case holds, taken back when it ends (update_data_path).
  [[gnu::noinline]] void lend_window();
  void take_back_window();
  bool window_lent_ = false;
  // While the status word holds (to the end of its quarter frame), the bus answers the port's
  // polls with it; taken back when the word is forgotten or the card stops answering.
  void lend_status();
  void take_back_status();
  bool status_lent_ = false;

  FrameBuffer fb_;
  KeyedPicture monitor_picture_;  // the monitor picture last composed, and from what
  bool audio_rows_ = false;  // the processor's line is one of the audio rows, 500-503
  bool sampling_ = false;
  std::int64_t sampled_frame_ = -1;  // the frame last written (or in progress when it began)
  // Written by a look that changes nothing else (const): see write_pending_sample.
  mutable std::optional<PendingSample> pending_sample_;
  // Counts what may change the picture the frame buffer shows: processor writes through the slow
  // path, sampled frames, and changes of a chip or a cable that shape what is sampled.
  std::uint64_t picture_changes_ = 0;

  // Pattern RAM and overlay key.
  std::array<std::array<std::uint16_t, 256>, 2> pram_{};
  unsigned pram_address_ = 0;
  std::uint8_t colkey_ = 0;

  // Timing and interrupt.
  VideoTiming timing_;
  StoppedTimingBit stopped_;
  // reg_status as last read, and the span of time over which it reads the same.
  std::uint16_t status_word_ = 0;
  Nanos status_from_ = kNever, status_until_ = 0;
  void forget_status() {
    status_from_ = kNever;
    status_until_ = 0;
    take_back_status();
  }
  bool armed_ = false;
  bool request_ = false;
  bool irq_line_ = false;
  Nanos next_irq_edge_ = kNever;
  std::function<void(bool)> on_irq_;

  // I2C.
  I2cBus bus_;
  std::unique_ptr<Tone6300> tone_;
  std::unique_ptr<Decoder9051> decoder_;
  std::unique_ptr<Dac8444> dac_;

  // Audio.
  std::unique_ptr<AudioSection> audio_;
};

}  // namespace korax::machine
