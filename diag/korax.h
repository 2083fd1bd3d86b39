#pragma once
// KORAX, the adapter diagnostics, as one program object. The original's globals (register words,
// adapter state, chip messages) are the plain structs it inherits, so routines read as they do on
// the card: outpw(reg_vidoutcr, 0), inp(0x103), printext("DONE", 0x17, 5, 54).
//
// A program object lives on one machine::Pc. Everything goes through that PC; nothing is global,
// so a test may build as many machines and programs as it likes. The program never throws and
// never catches: the machine ends a run by throwing machine::Halt through main().

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "diag/adapter/chips.h"
#include "diag/adapter/regs.h"
#include "diag/shell/screen.h"
#include "machine/pc.h"

namespace korax::diag {

// The BIOS tick count's low word `now`, read in a wait that began at low word `start`, as if the
// day had not ended. At midnight the count goes from 0x1800AF back to 0 (0x1800B0 ticks a day), so
// its low word steps from 0x00AF to 0: a wait begun before midnight (low word below 0x00B0) that
// reads a low word below `start` has crossed it, and the old day's last 0x00B0 low-word ticks are
// counted on. For the bounds this program adds to waits the card's timing could leave endless
// (the audio transfers' frame edges, the interrupt check, the end of WAIT_SCAN), all far shorter
// than 0x00B0 ticks (about 9.7 s), so that each lasts its own length across midnight. WAIT_SCAN's
// own deadline keeps its plain 16-bit comparison, which midnight only lengthens.
constexpr std::uint16_t ticks_across_midnight(std::uint16_t start, std::uint16_t now) {
  constexpr std::uint16_t kMidnightLowWord = 0x00B0;
  return now < start && start < kMidnightLowWord ? static_cast<std::uint16_t>(now + kMidnightLowWord)
                                                 : now;
}
// The ticks from `start` to `now` (low words, 16-bit arithmetic), midnight included.
constexpr std::uint16_t ticks_since(std::uint16_t start, std::uint16_t now) {
  return static_cast<std::uint16_t>(ticks_across_midnight(start, now) - start);
}

// The keys the program tests, from the machine's one table: key::F1, key::Up … by their scan
// code (an extended key, character 0), key::Enter and key::Esc by their character.
namespace key {
using namespace machine::scan;
using namespace machine::ascii;
}  // namespace key

// VRAMTEST's own variables: the pass counter and the pattern word, which keeps its value from one
// call to the next.
struct VramTestState {
  std::uint16_t pass = 0;
  std::uint16_t pattern = 0;
};

// Test 6's colour switch message: count, the decoder's address, its sub-address 08 and the one
// data byte, whose bit 4 turns the decoder's colour on.
struct ShowVideoState {
  std::array<std::uint8_t, 4> str1{0x03, 0x8A, 0x08, 0x00};
};

// The loop-back test's arrays (kept between runs) and its reference level.
struct LoopBackState {
  std::array<std::int16_t, 1050> sw1{};  // the generated signal, 12-bit values around 2048
  std::array<std::int16_t, 1050> sw2{};  // the loop-back channel: sw4's even words
  std::array<std::int16_t, 1050> sw3{};  // the input channel: sw4's odd words
  std::array<std::int16_t, 2100> sw4{};  // what LOOPTST read back
  std::int16_t basedelt = 0;             // the 1 kHz step's loop-back peak-to-peak level
};

// The interrupt check's own variables, shared with its handler.
struct InterruptCheckState {
  machine::InterruptVector previous{};  // the vector's handler before the check
  std::int16_t level = 0;               // 3 or 9
  std::int16_t seen = 0;                // the handler accepted a request from the card
};

class Korax : public Registers, public AdapterState, public ChipTables {
 public:
  // The logic loader's buffer: one byte more than the image.
  static constexpr std::size_t kLoadBufferSize = 64'952;
  static constexpr std::uint16_t kImageSize = 64'951;

  explicit Korax(machine::Pc& pc) : load_buffer(kLoadBufferSize, 0), pc_(pc) {}
  Korax(const Korax&) = delete;
  Korax& operator=(const Korax&) = delete;

  // The program's entry: one diagnostics run after another. Returns only on the DOS version rule.
  int main();

  // ---- Start-up, runs and the known video state (shell/main.cpp) ----------------------------
  // The run's steps: the bring-up (false when the program ends in it, under DOS 10 and later),
  // its one-time steps, and the end-of-run screen that waits for Enter.
  bool bring_up();
  void first_bring_up();
  void end_of_run();
  void signon();
  std::int16_t disp_oview();
  void reset_vexil();

  // ---- The screens' drawing operations (shell/screen.cpp) -----------------------------------
  // A whole box over whatever is on the screen: its top edge, a row for each of `rows` (padded
  // with spaces to the box's width), its bottom edge.
  void draw_box(const screen::Box& box, std::uint8_t attr, std::span<const std::string_view> rows);
  // "TEST  #n" at the top of test n's screen.
  void title(std::int16_t test, std::uint8_t attr);
  // A bring-up step's label on its row, and its result after the label.
  void bringup_step(screen::bringup::Step step, std::string_view label);
  void bringup_result(screen::bringup::Step step, std::string_view result);
  // The end-of-run screen: the verdict of the run and how to go on.
  void end_of_run_screen(bool passed);

  // ---- Error boxes (shell/errors.cpp) -------------------------------------------------------
  std::int16_t disp_err(std::int16_t numb);

  // ---- Console and BIOS services (adapter/console.cpp) --------------------------------------
  void printext(std::string_view mess, std::uint8_t attr, std::int16_t row, std::int16_t col);
  std::int16_t pause(std::int32_t huns);
  void clear(std::uint8_t attr);
  void getkey(std::uint8_t& asccode, std::uint8_t& scancode);
  void beep(std::int16_t n);
  void setborder(std::int16_t color);
  void ch_mode(std::int16_t mode);
  void ch_vert_mode(std::int16_t mode);
  // One key without echo and without flushing; an extended key is taken whole and read as 0.
  std::uint8_t read_key_no_echo();
  // Formatted console output to standard output (factory-mode detail lines).
  void print_stdout(std::string_view text);
  // The far heap (DOS memory): a block of `size` bytes, or nullptr; and its release.
  std::uint8_t* _fmalloc(std::uint32_t size);
  void _ffree(std::uint8_t* block);

  // ---- Discovery and core initialisation (adapter/discovery.cpp) ----------------------------
  std::int16_t chk_mach();
  std::int16_t init_vexil();
  void load_pattern_ram(std::uint16_t pattern);
  void input_lock_reset();
  void wrt_fbdata(std::uint16_t numb);
  void clr_vid(std::uint16_t numb);
  void set_overlay(std::int16_t color);

  // ---- Frame-buffer and timing primitives (adapter/fbprims.cpp) -----------------------------
  void WRT_QUAD(std::uint16_t w1, std::uint16_t w2, std::uint16_t w3, std::uint16_t w4,
                std::uint16_t count);
  std::int16_t WAIT_SCAN();
  std::int16_t VRAMTEST();

  // ---- Logic loader (adapter/xilinx.cpp) ----------------------------------------------------
  std::uint16_t XILINIT(const char* file_name);

  // ---- I2C bus master (adapter/iic.cpp) -----------------------------------------------------
  std::int16_t iicsend(std::uint8_t* data);
  std::int16_t iicread(std::uint8_t* data);
  void out_delay(RegWord port, std::uint8_t databyte);
  void iicdelay(std::int32_t time);
  void iicstart();
  void iicstop();
  void iicack(std::int16_t pos_ack);
  std::int16_t iicbus_busy();
  std::int16_t send_byte(std::uint8_t data);
  std::int16_t read_byte(std::uint8_t* data, std::int16_t _ack);

  // ---- Chip programming (adapter/chips.cpp) -------------------------------------------------
  std::int16_t ck_card_level();
  std::int16_t init_iic();

  // ---- Interrupt check (adapter/interrupt.cpp) ----------------------------------------------
  std::int16_t SET_INTRP_HDLR(std::int16_t level);
  void RESET_INTRP();
  // The handler on the level's vector; its context is the program object.
  static void DDINTRP(void* context);

  // ---- Video source detection (shell/vidsrc.cpp) --------------------------------------------
  std::int16_t vid_chk();
  std::int16_t ck_source(std::int16_t line);
  std::int16_t ck_pal(std::int16_t line);
  std::int16_t ck_ntsc(std::int16_t line);
  std::int16_t read_status();
  void chg_src(std::int16_t line);

  // ---- Operator dialogue (shell/dialogue.cpp) -----------------------------------------------
  // Keyed by the step number: ten times the test number plus the step's index.
  std::int16_t query(std::int16_t test);
  std::int16_t help(std::int16_t test);
  void disp_body(std::int16_t test);
  void printgrph(std::string_view str1, std::int16_t r, std::int16_t c, std::int16_t tr,
                 std::int16_t tc);

  // ---- Test catalogue (shell/catalogue.cpp) -------------------------------------------------
  // A test routine: no arguments, 0 for pass and non-zero for fail.
  using TestRoutine = std::int16_t (Korax::*)();
  std::int16_t run_tests();
  void run_atests();
  void disp_tst(std::span<const std::string_view> msg, std::int16_t total, std::int16_t cur,
                std::int16_t loop);
  std::int16_t all_test();
  void rpt_test(std::int16_t cur, std::int16_t type);

  // ---- The tests (video/*.cpp, audio/*.cpp) -------------------------------------------------
  std::int16_t tst1();
  std::int16_t tst2();
  std::int16_t tst3();
  std::int16_t tst4();
  std::int16_t tst5();
  std::int16_t tst6();
  std::int16_t tst7();
  std::int16_t tst8();
  std::int16_t tst9();
  std::int16_t tst10();
  // The bar writers of tests 3 and 4: vertical colour bars for a VGA picture `hor` pixels wide
  // (`vert` is not used), and the horizontal bands.
  void vbars(std::int16_t hor, std::int16_t vert);
  void hbars();
  // Back from the 320-pixel graphics modes of tests 3 and 6 to the text set-up: mode 3, the
  // card's settings for 640- and 720-pixel lines, then 400-line text in mode 2.
  void restore_text();
  std::int16_t tst21();
  std::int16_t tst22();
  std::int16_t tst23();
  std::int16_t tst24();

  // ---- Audio transfer primitives (audio/transfer.cpp) ---------------------------------------
  // The sample buffer of tests 21 and 22, and where a recording stops.
  static constexpr std::uint16_t kSampleBufferSize = 0xFFD0;  // 65,488 bytes
  static constexpr std::uint16_t kRecordEnd = 0xFDE7;         // 64,999
  // Play or record the 8-bit sample buffer, 625 samples a frame when pal is 1, else 525. Both
  // return 0, or 1 when the frame bit stopped (reg_audcnt then back at 0x70).
  std::int16_t PLAYAUDIO(std::int16_t pal, std::uint16_t audcnt, const std::uint8_t* buffer);
  std::int16_t RECAUDIO(std::int16_t pal, std::uint16_t audcnt, std::uint8_t* buffer);
  // 1050 source words through the loop-back into 2100 result words; 1 when the frame bit
  // stopped (reg_audcnt then back at 0, the result not read).
  std::int16_t LOOPTST(const std::int16_t* source, std::int16_t* result);
  // 1024 words from the selected row and column, then 26 from row 502, into `result`; returns
  // the word after the last one stored.
  std::int16_t* PACK(std::int16_t* result);
  // A rising edge of the frame bit at status port `s`, within 12 ticks; false if none came.
  bool frame_rise(std::uint16_t s);

  // ---- Audio tests' helpers (audio/digitized.cpp, audio/loopback.cpp) ------------------------
  // The frame timing of the transfers: 0 (525-sample blocks) for an NTSC or S-VHS input, else 1.
  std::int16_t audio_pal() const;
  std::uint16_t sine(std::int16_t* sw, double amp, std::uint16_t tot_cycl);
  std::int16_t chk_signal(std::uint16_t freq, std::int16_t tstnumb, std::uint8_t key);
  void plot(const std::int16_t* buf1, const std::int16_t* buf2, std::int16_t p_stp,
            std::int16_t s_stp, std::int16_t total, std::int16_t size);
  void prtstr(const std::int16_t* a, const std::int16_t* b);

  // ---- Port access on the PC's bus ----------------------------------------------------------
  // The port of the register at `offset` once the card is found: the time-critical routines
  // address the card so, past the register words.
  std::uint16_t card_port(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(iobase + offset);
  }
  std::uint8_t inp(std::uint16_t port) { return pc_.inp(port); }
  std::uint16_t inpw(std::uint16_t port) { return pc_.inpw(port); }
  void outp(std::uint16_t port, std::uint8_t value) { pc_.outp(port, value); }
  void outpw(std::uint16_t port, std::uint16_t value) { pc_.outpw(port, value); }
  // Through a register word. Until the card has been found the words are bare offsets, ports of
  // the system board: the access is skipped and a read gives what a floating bus gives.
  std::uint8_t inp(RegWord reg) { return ports_set ? pc_.inp(reg.port) : 0xFF; }
  std::uint16_t inpw(RegWord reg) { return ports_set ? pc_.inpw(reg.port) : 0xFFFF; }
  void outp(RegWord reg, std::uint8_t value) {
    if (ports_set) pc_.outp(reg.port, value);
  }
  void outpw(RegWord reg, std::uint16_t value) {
    if (ports_set) pc_.outpw(reg.port, value);
  }
  // An empty counted loop of n passes: the card's pulse lengths, with no time base.
  void busy_loop(std::uint32_t n) { pc_.busy_loop(n); }

  machine::Pc& pc() { return pc_; }

  // The test catalogue: each group headed by the routine that runs the whole group; entry k is
  // menu item k. The standard sequence, the run-all entries and the menu call the tests through
  // these tables only.
  std::array<TestRoutine, 11> vtst{&Korax::all_test, &Korax::tst1, &Korax::tst2, &Korax::tst3,
                                   &Korax::tst4,     &Korax::tst5, &Korax::tst6, &Korax::tst7,
                                   &Korax::tst8,     &Korax::tst9, &Korax::tst10};
  std::array<TestRoutine, 5> atst{&Korax::all_test, &Korax::tst21, &Korax::tst22, &Korax::tst23,
                                  &Korax::tst24};

  VramTestState vram;
  InterruptCheckState intr;
  ShowVideoState show;
  LoopBackState loopback;
  // The image as read by the last XILINIT; its retries reuse it unread.
  std::vector<std::uint8_t> load_buffer;

 private:
  machine::Pc& pc_;
};

}  // namespace korax::diag
