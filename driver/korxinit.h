#pragma once
// KORXINIT, the boot-time logic loader of the Quorvane Video Adapter/A: a character device
// driver for the Kestrel operating system. At system start the kernel sends it INIT with the text
// of its DEVICE= line; the driver reads the init file named there, clocks the logic image into
// the card, brings the card to an idle state and answers with the ends of its resident part, or
// with a failure so that the kernel drops it. Afterwards only the resident frame stays: the
// device "KORAX$  ", which accepts open, close and deinstall and refuses everything else.
//
// The driver as the kernel loads it has four segments:
//   1 data  the device header, the resident data (request-error flag, dispatch table), then the
//           installation's data (patterns, I2C messages, settings, sender state, file state)
//   2 code  the strategy routine and the resident handlers, then the installation code
//   3 data  the load buffer, with no contents in the file
//   4 data  the console messages
// Segment 1 is DataSegment below, laid out byte for byte; segment 2 is kCodeSegment, the table of
// the routines in their order with their sizes; segment 3 is LoadBuffer; segment 4 is Messages.
// The ends of the resident part given back to the kernel come from these layouts.
//
// The driver shares no code with the diagnostics: it has its own card search, its own I2C sender
// and its own pattern generator. It reaches the card through the Pc's ports and the kernel through
// the Kestrel services, and never throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "machine/kestrel.h"

namespace korax::driver {

// ---- Segment 2: the code ------------------------------------------------------------------------

// The routines of the code segment, in their order. The strategy routine and the handlers of
// open, close, deinstall, the refused and the unknown commands are the resident code; the INIT
// handler and the installation behind it are dropped once INIT has answered.
enum class Routine : std::uint8_t {
  strategy,
  cmd_done,      // open, close, deinstall: nothing to do
  cmd_refuse,    // generic IOCTL: refused
  cmd_unknown,   // every other command
  cmd_init,      // the first routine of the installation code
  installation,  // the installation and the start-up settings
};

struct CodeEntry {
  Routine routine;
  std::uint16_t size;  // bytes of 16-bit code
};

// The byte sizes are those of the routines as the 16-bit driver has them.
inline constexpr std::array<CodeEntry, 6> kCodeSegment{{
    {Routine::strategy, 0x3A},
    {Routine::cmd_done, 0x01},
    {Routine::cmd_refuse, 0x06},
    {Routine::cmd_unknown, 0x08},
    {Routine::cmd_init, 0x3A},
    {Routine::installation, 0x0A56},
}};

// The near address (offset in segment 2) of a routine.
constexpr std::uint16_t code_offset(Routine r) {
  std::uint16_t offset = 0;
  for (const CodeEntry& e : kCodeSegment) {
    if (e.routine == r) return offset;
    offset = static_cast<std::uint16_t>(offset + e.size);
  }
  return offset;
}

// The end of the resident code: where the installation code begins.
inline constexpr std::uint16_t kResidentCodeEnd = code_offset(Routine::cmd_init);
static_assert(code_offset(Routine::strategy) == 0, "the strategy routine opens segment 2");

// ---- Segment 1: the device header and the data --------------------------------------------------

inline constexpr int kCommands = 21;  // command codes 0 to 20 have a dispatch entry

struct [[gnu::packed]] DeviceHeader {
  std::uint32_t next;          // link to the next header
  std::uint16_t attributes;    // device attributes
  std::uint16_t strategy;      // offset of the strategy routine in segment 2
  std::uint16_t idc;           // inter-driver entry point
  char name[8];                // device name, blank-padded
  std::uint8_t reserved[8];    // the kernel's
};
static_assert(sizeof(DeviceHeader) == 26);
static_assert(offsetof(DeviceHeader, next) == 0);
static_assert(offsetof(DeviceHeader, attributes) == 4);
static_assert(offsetof(DeviceHeader, strategy) == 6);
static_assert(offsetof(DeviceHeader, idc) == 8);
static_assert(offsetof(DeviceHeader, name) == 10);
static_assert(offsetof(DeviceHeader, reserved) == 18);

// Character device (bit 15), open and close supported (bit 11), function level 1 (bits 7-9).
inline constexpr std::uint16_t kDeviceAttributes = 0x8000 | 0x0800 | (1u << 7);
static_assert(kDeviceAttributes == 0x8880);

inline constexpr DeviceHeader kDeviceHeader{
    0xFFFFFFFF,                       // no next header
    kDeviceAttributes,
    code_offset(Routine::strategy),
    0xFFFF,                           // no inter-driver entry point
    {'K', 'O', 'R', 'A', 'X', '$', ' ', ' '},
    {0, 0, 0, 0, 0, 0, 0, 0},
};
static_assert(kDeviceHeader.next == 0xFFFFFFFF && kDeviceHeader.attributes == 0x8880 &&
              kDeviceHeader.strategy == 0x0000 && kDeviceHeader.idc == 0xFFFF);
static_assert(kDeviceHeader.name[0] == 'K' && kDeviceHeader.name[5] == '$' &&
              kDeviceHeader.name[6] == ' ' && kDeviceHeader.name[7] == ' ');

// The dispatch table: the near address of each command's handler.
constexpr std::array<std::uint16_t, kCommands> make_dispatch() {
  std::array<std::uint16_t, kCommands> table{};
  for (int c = 0; c < kCommands; ++c) {
    switch (c) {
      case machine::request_command::kInit: table[c] = code_offset(Routine::cmd_init); break;
      case machine::request_command::kOpen:
      case machine::request_command::kClose:
      case machine::request_command::kDeinstall:
        table[c] = code_offset(Routine::cmd_done);
        break;
      case machine::request_command::kGenericIoctl:
        table[c] = code_offset(Routine::cmd_refuse);
        break;
      default: table[c] = code_offset(Routine::cmd_unknown); break;
    }
  }
  return table;
}

struct [[gnu::packed]] ResidentData {
  DeviceHeader header;
  std::uint8_t request_error;                // set by a handler that fails its request
  std::uint16_t dispatch[kCommands];         // near addresses of the handlers
};
static_assert(offsetof(ResidentData, header) == 0);
static_assert(offsetof(ResidentData, request_error) == 26);

// The end of the resident data: the end of the dispatch table.
inline constexpr std::uint16_t kResidentDataEnd =
    offsetof(ResidentData, dispatch) + sizeof(ResidentData::dispatch);

// The I2C messages: the count of the bytes that follow, the chip's address, its subaddress and the
// values.
using Msg9051 = std::array<std::uint8_t, 15>;
using Msg8444 = std::array<std::uint8_t, 11>;
using Msg6300 = std::array<std::uint8_t, 9>;

// The settings words of the start-up.
struct Settings {
  std::uint16_t status_value = 1;
  std::uint16_t x_start = 0, x_length = 708, x_count = 708;
  std::uint16_t y_start = 0, y_length = 496, y_count = 496;
  std::uint16_t window_x = 0, window_y = 0;
  std::uint16_t full_window_x = 0, full_window_y = 0;
  std::uint16_t full_x_count = 708, full_y_count = 496;
};

// The I2C sender's state.
struct IicState {
  std::uint16_t bit_delay = 10;          // loop passes after every line change and line read
  std::uint16_t busy = 0;                // a message is being sent
  std::uint8_t address_modifier = 0x04;  // ORed into the address byte 0x48
};

struct InstallData {
  std::array<std::uint8_t, 512> patterns{};  // X byte k at 2k, Y byte k at 2k + 1
  Msg9051 msg_9051{0x0E, 0x8A, 0x00, 0x64, 0x46, 0x18, 0x0A, 0xCD,
                   0xFF, 0x63, 0x00, 0x77, 0xE8, 0x5C, 0x02};
  Msg8444 msg_8444{0x0A, 0x48, 0x00, 0x22, 0x22, 0xF5, 0x1D, 0x3F, 0x3F, 0x20, 0x63};
  Msg6300 msg_6300{0x08, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
  Settings settings;
  IicState iic;
  std::uint16_t info_selector = 0;  // the global information segment
  // The installation's state.
  std::uint32_t arguments = 0;      // far pointer to the DEVICE= argument text
  std::uint16_t handle = 0;
  std::uint16_t action = 0;
  std::uint16_t count_read = 0;
  std::uint16_t file_open = 0;      // set once the file is open: every exit closes it
  std::uint16_t iobase = 0;         // the card's I/O base; 0 until found
};

struct DataSegment {
  ResidentData resident{kDeviceHeader, 0, {}};
  InstallData install;

  DataSegment() {
    const auto table = make_dispatch();
    for (int c = 0; c < kCommands; ++c) resident.dispatch[c] = table[c];
  }
};
static_assert(offsetof(DataSegment, resident) == 0, "the device header opens segment 1");

// ---- Segment 3: the load buffer -----------------------------------------------------------------

inline constexpr std::uint16_t kLoadBufferSize = 0xFDB8;  // 64,952: one byte more than the image
inline constexpr std::uint16_t kImageSize = 0xFDB7;       // 64,951

struct LoadBuffer {
  std::array<std::uint8_t, kLoadBufferSize> bytes{};
};

// ---- Segment 4: the console messages ------------------------------------------------------------

struct Messages {
  static constexpr char line_break[] = "\n\r";
  static constexpr char banner[] = "Quorvane Video Adapter/A Microcode Installation\n\r";
  static constexpr char complete[] = "          Installation complete\n\r";
  static constexpr char failed[] = "Installation Failed\n\r";
  static constexpr char cannot_read[] =
      "The init file could not be read\n\r"
      "This file is named in the first argument to the\n\r"
      "DEVICE= statement in the CONFIG.SYS file on the boot drive.\n\r"
      "Your DEVICE= statement reads:\n\r"
      "   DEVICE=";
  // The same text from its second line on.
  static constexpr const char* named_in =
      cannot_read + sizeof("The init file could not be read\n\r") - 1;
  static constexpr char model[] =
      "A model DEVICE= statement is:\n\r"
      "   DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW\n\r"
      "In the model DEVICE= statement C:\\PRISMO\\KORAX.RAW is the\n\r"
      "init file.  Your drive letter and path may be different from\n\r"
      "the model's when customized installation preferences are used.\n\r"
      "\n\r";
  static constexpr char wrong_format[] =
      "The init file specified in the CONFIG.SYS file is not of the correct format.\n\r"
      "Replace the file with one of the proper format. You may choose to copy the \n\r"
      "specified file over again from you distribution diskette.\n\r";
  static constexpr char not_found[] =
      "The Quorvane Video Adapter/A could not be found.\n\r"
      "The device driver can not be installed\n\r";
  static constexpr char warning[] = "   WARNING: The microcode load was not confirmed.\n\r";
};

// ---- The card as the driver addresses it --------------------------------------------------------

// Register offsets from the card's I/O base.
inline constexpr std::uint16_t reg_inten = 0x00, reg_status = 0x02, reg_tvmode = 0x04,
                               reg_commode = 0x06, reg_sda = 0x08, reg_scl = 0x0A,
                               reg_audcnt = 0x0C, reg_colkey = 0x0E, reg_wecr = 0x10,
                               reg_pramcr = 0x12, reg_pramclr = 0x14, reg_prdatr = 0x16,
                               reg_pcyaddr = 0x18, reg_vref = 0x1A, reg_sya = 0x1C,
                               reg_unused = 0x1E, reg_pcxaddr = 0x20, reg_pcxainc = 0x22,
                               reg_sxa = 0x24, reg_href = 0x26, reg_vidfmt = 0x28,
                               reg_ilcr = 0x2A, reg_olcr = 0x2C, reg_audlden = 0x2E,
                               reg_fbdata = 0x30, reg_vidoutcr = 0x32, reg_ldhrcnt = 0x34,
                               reg_ldxpndx = 0x36, reg_ldxpndy = 0x38;

// The option-select bus.
inline constexpr std::uint16_t kSetupPort = 0x96;
inline constexpr std::uint16_t kPos0 = 0x100, kPos1 = 0x101, kPos2 = 0x102, kPos3 = 0x103,
                               kPos4 = 0x104;
inline constexpr std::uint16_t kPortsFirst = 0x96, kPortsLast = 0x110;

// Results of the adapter load.
inline constexpr std::uint16_t kLoadConfirmed = 0, kLoadNoCard = 1, kLoadUnconfirmed = 3;
// Results of the I2C sender.
inline constexpr std::uint16_t kIicSent = 0, kIicFailed = 1;

// Which of the two patterns the generator fills.
enum class Pattern : std::uint8_t { X = 0, Y = 1 };

// The pattern generator: marks `c` of the `b` positions from `a` on, spread evenly, into one of the
// two interleaved patterns of the 512-byte buffer (4 positions to a byte, first in bit 3).
void make_pattern(std::uint8_t* patterns, Pattern which, std::uint16_t a, std::uint16_t b,
                  std::uint16_t c);

class Korxinit {
 public:
  // The kernel's loader: the driver's four segments, fresh from the file, on `pc` under `os`.
  Korxinit(machine::Pc& pc, machine::Kestrel& os);
  Korxinit(const Korxinit&) = delete;
  Korxinit& operator=(const Korxinit&) = delete;

  // ---- The resident frame (frame.cpp) -------------------------------------------------------
  // The strategy entry: the kernel's far pointer to a request packet.
  void strategy(machine::FarPtr packet);
  void cmd_done();
  void cmd_refuse();
  void cmd_unknown();
  // INIT: the installation, then the reply.
  void cmd_init();

  // ---- The installation (install.cpp) -------------------------------------------------------
  // Reads the init file named by the argument text, loads the card, sets it up. True: installed.
  bool install();
  // Finds the card and clocks `length` bytes of the image into its logic: kLoadConfirmed,
  // kLoadNoCard or kLoadUnconfirmed.
  std::uint16_t adapter_load(const std::uint8_t* image, std::uint16_t length);

  // ---- The start-up settings (settings.cpp) -------------------------------------------------
  // The card's I/O base: the stored one, else a search of the eight slots (0: no card).
  std::uint16_t find_adapter();
  void startup();
  std::uint16_t iic_send(const std::uint8_t* message);
  void load_scaled_patterns();
  // Writes `value` to reg_status between two frame-signal edges, within 40 ms.
  void synchronised_status_write(std::uint16_t value);
  void input_lock_pulse();
  void fill_frame_buffer();

  // ---- The segments ---------------------------------------------------------------------------
  DataSegment data;
  LoadBuffer& load_buffer() { return *load_buffer_; }

 private:
  // Console output through the write service: a message up to its NUL, or `n` bytes.
  void write_message(const char* text);
  void write_bytes(const std::uint8_t* text, std::uint16_t n);
  // The argument text at the kept far pointer.
  machine::FarPtr arguments() const { return machine::FarPtr::from_u32(data.install.arguments); }
  void write_arguments();

  // The low word of the kernel's millisecond counter.
  std::uint16_t milliseconds();
  // 40 ms from now on the counter, in 16 bits.
  struct Deadline {
    std::uint16_t start, end;
  };
  Deadline frame_deadline();
  // Waits for bit 1 of reg_status to read `level`; false once the deadline has passed.
  bool wait_frame_signal(std::uint16_t base, bool level, Deadline deadline);

  // The I2C lines, each change and each read followed by the bit delay.
  void iic_wait() { pc_.busy_loop(data.install.iic.bit_delay); }
  void set_sda(std::uint16_t base, std::uint16_t level);
  void set_scl(std::uint16_t base, std::uint16_t level);
  // One poll: the line read twice, then the bit delay; the second read's bit 0.
  std::uint16_t poll_line(std::uint16_t port);
  // Polls a line up to 100 times for `level`.
  bool poll_for(std::uint16_t port, std::uint16_t level);
  bool bus_free(std::uint16_t base);
  bool send_message(std::uint16_t base, const std::uint8_t* message);
  bool send_byte(std::uint16_t base, std::uint8_t byte);
  void stop(std::uint16_t base);

  // The 256 pattern words of one bank from the interleaved buffer.
  void write_pattern_bank(std::uint16_t base, std::uint16_t bank);
  void write_full_window_bank(std::uint16_t base, std::uint16_t bank, std::uint16_t n);

  machine::Pc& pc_;
  machine::Kestrel& os_;
  std::unique_ptr<LoadBuffer> load_buffer_;
  machine::FarPtr packet_;  // the request being answered
};

}  // namespace korax::driver
