#pragma once
// The PC as the diagnostics and the boot-time driver see it: port input and output on the
// option bus, the virtual clock, DOS (int 21h), the video BIOS (int 10h) and the colour text
// memory at segment 0xB800, the keyboard's type-ahead buffer, and counted busy loops.
//
// This is the only machine header the programs include. The devices behind the ports (the
// option-select bus, the adapter card) are plugged into the board the Pc is built on
// (machine/device.h), the operator's side (a terminal or a key script) through the hooks at the
// end of the class.
//
// Time: one virtual clock in integer nanoseconds. Every service below costs the fixed amount
// listed under "Costs"; nothing else advances the clock except an idle wait for a key. Headless
// runs never sleep; an interactive front end paces the clock to wall time in Frontend::poll.
//
// Stopping: the machine ends a program run by throwing Halt (the power switch: the key script is
// used up, the automatic operator is done or gives up, the virtual-time limit is passed, the
// operator quit the terminal). Program code never
// throws and never catches; the host catches Halt around the program's main.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/device.h"
#include "machine/machine_log.h"
#include "machine/pic8259.h"

namespace korax::machine {

// Costs, in virtual nanoseconds.
inline constexpr Nanos kPortAccessCost = 1 * kMicro;          // one IN or OUT, byte or word
inline constexpr Nanos kBusyLoopIterationCost = 500;          // one pass of an empty counted loop
inline constexpr Nanos kServiceCallCost = 20 * kMicro;        // one DOS or BIOS call
// Text-memory stores are plain memory writes and cost nothing. A read of the BIOS tick count
// costs as much as a port access, so that a loop polling it alone still moves time on.

// Why the machine stopped the program.
struct Halt {
  enum class Reason {
    KeysUsedUp,        // the program waits for a key and none is left (a key script's end)
    OperatorFinished,  // the automatic operator saw the end-of-run screen
    OperatorGaveUp,    // the automatic operator met a screen or a question it has no rule for
    VirtualTimeLimit,
    OperatorQuit,      // the person quit the terminal or closed the window
  };
  Reason reason;
};

// One entry of the keyboard's type-ahead buffer. ascii 0 marks an extended key (F1, arrows …),
// whose code is in scan.
struct Key {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
};

// Scan codes of the extended keys the programs test.
namespace scan {
inline constexpr std::uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40,
                              F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44, Home = 0x47, Up = 0x48,
                              PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F, Down = 0x50,
                              PgDn = 0x51;
}  // namespace scan

// Character codes of the keys the programs test by their character.
namespace ascii {
inline constexpr std::uint8_t Enter = 0x0D, Esc = 0x1B;
}  // namespace ascii

class Pc;
class Pic8259;
class Vga;

// The operator's side: where keys come from, how virtual time relates to wall time, and what
// the operator sees and hears.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // The program waits for a key and the type-ahead buffer is empty. Put at least one key in
  // (Pc::type_key), possibly after Pc::idle_until, or throw Halt.
  virtual void key_needed(Pc& pc) = 0;
  // The program asks whether a key is waiting and the buffer is empty: put in a key that may be
  // handed over now (the next scripted key, unless it is held back for a time); never block.
  virtual void key_wanted(Pc& /*pc*/) {}
  // The program looks at the keyboard or the clock, or virtual time has moved on by the poll
  // interval: deliver keys that are due, pace, refresh the view.
  virtual void poll(Pc& pc) = 0;
  // The program took a key out of the type-ahead buffer.
  virtual void key_taken(Pc& /*pc*/, Key /*key*/) {}
  // A bell character was written to the console.
  virtual void bell(Pc& /*pc*/) {}
  // While the program waits for a key (Pc::idle_until), the earliest time the front end needs its
  // next poll: kNever when nothing it does then depends on time (a held-back key's time is such
  // a time). The default, 0, keeps the poll at every interval: a front end paced to wall time or
  // one that watches the picture.
  virtual Nanos idle_poll_due(const Pc& /*pc*/) const { return 0; }
};

// DOS time of day, as function 2Ch returns it.
struct TimeOfDay {
  std::uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// An interrupt vector: a handler routine and the object it belongs to. fn == nullptr is the
// address 0000:0000, no handler at all. The vectors of the hardware levels (0x08 to 0x0F for
// levels 0 to 7, 0x70 to 0x77 for levels 8 to 15) start with the BIOS's default handler, which is
// a real (non-null) handler: see Pc::set_irq.
struct InterruptVector {
  void (*fn)(void* context) = nullptr;
  void* context = nullptr;
  bool operator==(const InterruptVector&) const = default;
};

// Result of the DOS file functions: ok, or the DOS error code (2 file not found, 5 access denied,
// 6 invalid handle, 4 too many open files, 30 read fault).
struct DosResult {
  std::uint16_t error = 0;   // 0: success
  std::uint16_t value = 0;   // the handle (open) or the byte count (read)
  bool ok() const { return error == 0; }
};

// The PC: the board with its devices (machine/device.h: the clock, the ports, the log) and the
// services the programs call.
class Pc : public Board {
 public:
  static constexpr int kTextRows = 25;
  static constexpr int kTextCols = 80;
  static constexpr std::size_t kTextMemorySize = 0x8000;  // 32 KiB at segment 0xB800

  Pc();
  ~Pc();

  // ---- Port input and output ----------------------------------------------------------------
  // An unowned port reads 0xFF / 0xFFFF (floating bus) and ignores writes.
  // Each access goes to the device that owns the port, which does with it what it does; a word
  // written to a port whose owner has lent the bus a word cell (lend_word_cell) is stored in the
  // cell, which is all the device would have done with it; a word read or written at the port of
  // a lent window (lend_word_window) is served from the window, and a word read at a port whose
  // word is lent for a while (lend_read_word) is that word.
  std::uint8_t inp(std::uint16_t port) {
    advance(kPortAccessCost);
    PortDevice* d = devices_[port_owner_[port]];
    return d ? d->read8(port) : 0xFF;
  }
  std::uint16_t inpw(std::uint16_t port) {
    advance(kPortAccessCost);
    if (port == window_port_) [[likely]] {
      WordWindow& w = *window_;
      const auto v = static_cast<std::uint16_t>(w.read_fill | w.row[w.column]);
      w.column = (w.column + w.step) & w.column_mask;
      return v;
    }
    if (port == read_port_ && now() < read_until_) return *read_word_;
    PortDevice* d = devices_[port_owner_[port]];
    return d ? d->read16(port) : 0xFFFF;
  }
  void outp(std::uint16_t port, std::uint8_t value) {
    advance(kPortAccessCost);
    if (PortDevice* d = devices_[port_owner_[port]]) d->write8(port, value);
  }
  void outpw(std::uint16_t port, std::uint16_t value) {
    advance(kPortAccessCost);
    if (const std::uint8_t cell = word_cell_[port]) {
      *cells_[cell] = value;
      return;
    }
    if (port == window_port_) [[likely]] {
      WordWindow& w = *window_;
      w.row[w.column] = static_cast<std::uint16_t>(value & w.word_mask);
      w.last = value;
      w.column = (w.column + w.step) & w.column_mask;
      return;
    }
    if (PortDevice* d = devices_[port_owner_[port]]) d->write16(port, value);
  }

  // ---- Clock and busy loops -----------------------------------------------------------------
  // The clock's now() is the board's (machine/device.h).
  // `iterations` passes of an empty counted loop.
  void busy_loop(std::uint32_t iterations) {
    advance(static_cast<Nanos>(iterations) * kBusyLoopIterationCost);
  }

  // ---- DOS, interrupt 21h -------------------------------------------------------------------
  TimeOfDay dos_time_of_day();                       // 2Ch
  std::uint8_t dos_flush_and_read_key();             // 0Ch with AL = 07h
  std::uint8_t dos_read_key();                       // 07h: no echo, no flush, waits
  bool dos_key_waiting();                            // 0Bh (kbhit)
  void dos_putchar(std::uint8_t c);                  // 02h: teletype output; 7 rings the bell
  // Standard output as the C library writes it in text mode: "\n" goes out as CR LF.
  void stdout_write(std::string_view text);
  // One character of buffered standard input. With the console as standard input this reads
  // a line with echo until Enter and returns its first character ('\r' for an empty line
  // returns '\n'); the rest of the line is dropped.
  std::uint8_t stdin_getchar();
  std::array<std::uint8_t, 2> dos_version();         // 30h: major, minor
  InterruptVector dos_get_vector(std::uint8_t n);    // 35h
  void dos_set_vector(std::uint8_t n, InterruptVector v);  // 25h
  // 3Dh / 3Fh / 3Eh on the current directory; names are DOS names, looked up case-insensitively.
  DosResult dos_open(std::string_view name);
  DosResult dos_read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count);
  DosResult dos_close(std::uint16_t handle);

  // ---- DOS memory, interrupt 21h (machine/dos_memory.cpp) ------------------------------------
  // The conventional memory left free for the program, handed out in paragraphs of 16 bytes,
  // first fit. What a new block holds is whatever was there before (here: fixed garbage).
  // 48h: value = the new block's segment; error 8 (not enough memory) with the largest free
  // block's size in paragraphs in value.
  DosResult dos_allocate(std::uint16_t paragraphs);
  // 49h: error 9 for a segment that is not the start of an allocated block.
  DosResult dos_free(std::uint16_t segment);
  // The bytes of the allocated block at `segment` (what a far pointer to it reaches); nullptr
  // for any other segment.
  std::uint8_t* dos_block(std::uint16_t segment);
  // The segment of the allocated block whose first byte `p` is; 0 for any other pointer.
  std::uint16_t dos_segment_of(const std::uint8_t* p) const;
  // How much memory is free (set before the program runs), and how many blocks it holds now.
  void set_dos_free_memory(std::uint32_t bytes);
  int dos_blocks_allocated() const { return static_cast<int>(dos_blocks_.size()); }

  // ---- Video BIOS, interrupt 10h, and text memory -------------------------------------------
  void bios_set_mode(std::uint8_t mode);             // 00h: clears the screen, cursor home
  // 06h: scroll the window up by `lines` (0 blanks it), filling with `attr`.
  void bios_scroll_up(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                      std::uint8_t bottom, std::uint8_t right);
  void bios_set_border(std::uint8_t color);          // 10h/01h: overscan register
  void bios_select_scan_lines(std::uint8_t al);      // 12h/30h: 0 200, 1 350, 2 400; next mode set
  // The low word of the BIOS tick count at 0000:046C (18.2 Hz since midnight).
  std::uint16_t bios_tick_count();
  // A byte store into the text memory at segment 0xB800; offsets past its end are lost.
  void poke_text(std::uint32_t offset, std::uint8_t value) {
    if (offset < kTextMemorySize) text_memory_[offset] = value;
  }
  std::uint8_t peek_text(std::uint32_t offset) const {
    return offset < kTextMemorySize ? text_memory_[offset] : 0xFF;
  }

  // ---- The graphics library (the VGA's graphics modes, and text in any mode) ---------------
  // Text positions and windows count rows and columns from 1; colours are palette indexes.
  // Implemented in machine/vga.cpp over the VGA model (machine/vga.h), which also says how the
  // library places and draws text. Each operation costs one service call of virtual time.
  // _setvideomode returns the mode's number of text rows, or 0 (nothing changed) for a mode the
  // VGA does not have.
  std::int16_t _setvideomode(std::int16_t mode);  // a BIOS mode number; nonzero on success
  void _settextwindow(std::int16_t row1, std::int16_t col1, std::int16_t row2, std::int16_t col2);
  void _settextposition(std::int16_t row, std::int16_t col);
  void _settextcolor(std::int16_t color);
  void _outtext(std::string_view text);
  void _setcolor(std::int16_t color);
  void _moveto(std::int16_t x, std::int16_t y);
  void _lineto(std::int16_t x, std::int16_t y);

  // ---- What the host and the tests look at --------------------------------------------------
  std::uint8_t video_mode() const { return video_mode_; }
  std::uint8_t border() const { return border_; }
  std::uint16_t scan_lines() const { return scan_lines_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  // The text screen's columns: 40 in modes 0 and 1, otherwise 80 (graphics modes included: the
  // text memory is then looked at as the 80-column screen it was).
  int text_cols() const { return text_cols_; }
  // A cell of the text screen, rows 0 to 24 and columns 0 to text_cols() - 1.
  std::uint8_t char_at(int row, int col) const { return text_memory_[(row * text_cols_ + col) * 2]; }
  std::uint8_t attr_at(int row, int col) const {
    return text_memory_[(row * text_cols_ + col) * 2 + 1];
  }
  // One screen row as UTF-8 (code page 437), trailing blanks kept.
  std::string row_text(int row) const;
  // The whole screen, 25 lines, code page 437 as UTF-8, trailing blanks trimmed.
  std::string screen_text() const;
  // The VGA: the current mode, the pixels of a graphics mode, the picture.
  const Vga& vga() const;
  const std::string& stdout_log() const { return stdout_log_; }
  int bells() const { return bells_; }
  // What the program did that the model does not know: the board's log().

  // ---- Plugging in ----------------------------------------------------------------------------
  // Devices attach their ports and timed events on the board (machine/device.h).
  void set_frontend(Frontend* frontend);
  void set_dos_version(std::uint8_t major, std::uint8_t minor) { dos_version_ = {major, minor}; }
  // The time of day at virtual time 0, in hundredths of a second since midnight.
  void set_start_time(std::uint32_t hundredths_since_midnight);
  // The folder behind the current directory (the diagnostics diskette).
  void set_current_directory(std::filesystem::path dir) { current_dir_ = std::move(dir); }
  // A file that exists but cannot be read (read fault on every read), by DOS name.
  void set_unreadable_file(std::string name) { unreadable_file_ = std::move(name); }
  // A file the diskette lacks even if the folder holds it, by DOS name: opening it fails.
  void set_absent_file(std::string name) { absent_files_.push_back(std::move(name)); }
  // Past `limit` the machine stops the program with Halt::VirtualTimeLimit.
  void set_time_limit(Nanos limit);
  // How often Frontend::poll is called while the program only computes and touches ports.
  void set_poll_interval(Nanos interval);

  // ---- For front ends ---------------------------------------------------------------------------
  // Put a key into the type-ahead buffer. A typed key (the default) waits there and is dropped
  // by a flush like every key typed ahead; a key handed over because the program asked for one
  // (a key script's key, at a read or a key-waiting test) is not dropped.
  void type_key(Key key, bool asked_for = false);
  bool type_ahead_empty() const { return type_ahead_.empty(); }
  // The program is blocked waiting for a key: let virtual time run to `t`, servicing devices.
  // The wait goes from one thing that can happen to the next (a timed device's event, the front
  // end's poll when it needs one, the time limit), so a wait with nothing to do costs the same
  // whatever its length. A key typed during the wait (at a poll) ends it there, so the program
  // takes the key at the time it was typed.
  void idle_until(Nanos t);

  // ---- Interrupt controllers ------------------------------------------------------------------
  // Two 8259-style controllers as the AT wires them: the first at ports 0x20/0x21 (levels 0 to 7,
  // vectors 0x08 to 0x0F), the second at 0xA0/0xA1 (levels 8 to 15, vectors 0x70 to 0x77) on the
  // first one's level 2. A device drives a level's request line with set_irq; an unmasked request
  // reaches the processor, which takes it at the next port access, busy loop or clock read by
  // calling the vector's handler. While a handler runs no other interrupt is taken (the processor
  // clears its interrupt flag until the handler returns).
  //
  // The BIOS leaves the first controller's mask at 0xB8 (timer, keyboard, cascade and diskette
  // open) and the second's at 0xFF. Its default handler for a hardware level sends the
  // end-of-interrupt (0x20 to port 0xA0 for levels 8 to 15, then 0x20 to port 0x20) and does
  // nothing else, so a program that saves and chains to it leaves the controllers ready.
  void set_irq(int level, bool state);
  bool in_interrupt() const { return in_interrupt_; }
  const Pic8259& pic(int which) const { return which == 0 ? *pic_master_ : *pic_slave_; }

 private:
  void advance(Nanos dt) {
    until_event_ -= dt;
    if (until_event_ <= 0) [[unlikely]] on_event();
  }
  [[gnu::cold, gnu::noinline]] void on_event();
  void take_interrupt();
  Key take_key();  // waits through the front end
  void teletype(std::uint8_t c);
  void follow_text_position();  // in text modes the cursor goes where the library's text goes
  void scroll_text(int lines, std::uint8_t attr, int top, int left, int bottom, int right);
  std::uint32_t ticks_since_midnight() const;

  struct BufferedKey {
    Key key;
    bool asked_for;
  };

  Nanos time_limit_ = kNever;
  Nanos poll_interval_ = 10 * kMilli;
  bool idling_ = false;  // inside idle_until: the poll comes when the front end needs it
  Nanos next_poll_ = kNever;

  Frontend* frontend_ = nullptr;

  std::array<std::uint8_t, kTextMemorySize> text_memory_{};
  std::unique_ptr<Vga> vga_;
  int text_cols_ = kTextCols;
  std::uint8_t video_mode_ = 3;
  std::uint8_t border_ = 0;
  std::uint16_t scan_lines_ = 400;
  std::uint16_t pending_scan_lines_ = 400;
  int cursor_row_ = 0;
  int cursor_col_ = 0;

  std::deque<BufferedKey> type_ahead_;
  int pending_scan_ = -1;  // second byte of an extended key, returned by the next read

  std::array<std::uint8_t, 2> dos_version_{5, 0};
  std::uint32_t start_ticks_ = 0;  // the BIOS tick count at virtual time 0
  // The programs ask for the tick count and the time of day every few microseconds while a tick
  // lasts 55 ms: the count last worked out, the virtual time over which it holds, and the time of
  // day of the count last asked for.
  mutable std::uint32_t ticks_known_ = 0;
  mutable Nanos ticks_known_from_ = 0, ticks_known_until_ = 0;
  std::uint64_t time_of_day_ticks_ = ~0ull;
  TimeOfDay time_of_day_{};
  std::array<InterruptVector, 256> vectors_{};
  struct BiosIrqHandler {
    Pc* pc = nullptr;
    int level = 0;
  };
  std::array<BiosIrqHandler, 16> bios_irq_handlers_{};
  std::unique_ptr<Pic8259> pic_master_;
  std::unique_ptr<Pic8259> pic_slave_;
  bool intr_ = false;          // the first controller's output, the processor's INTR input
  bool in_interrupt_ = false;  // a handler is running
  std::filesystem::path current_dir_ = ".";
  std::string unreadable_file_;
  std::vector<std::string> absent_files_;
  struct OpenFile;
  std::map<std::uint16_t, std::unique_ptr<OpenFile>> files_;

  std::string stdout_log_;
  int bells_ = 0;

  // DOS memory: the free area, made when first used, and its blocks by segment (in paragraphs).
  static constexpr std::uint16_t kDosArenaSegment = 0x2000;
  std::uint32_t dos_free_bytes_ = 384 * 1024;
  std::vector<std::uint8_t> dos_arena_;
  std::map<std::uint16_t, std::uint16_t> dos_blocks_;
};

// Code page 437 to Unicode, for showing the text screen.
char32_t cp437_to_unicode(std::uint8_t c);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace korax::machine
