#pragma once
// The Kestrel operating system as a device driver sees it at system start: the request packets
// the kernel hands to a driver's strategy routine, the kernel's memory reached through far
// pointers (selector and offset), and the services of the kernel module DOSCALLS that the boot
// driver imports by ordinal: write, open, read, close, port access and the information segment.
//
// What it models: a console that keeps every byte written to it; files on drive letters mapped to
// host folders, named by DOS paths looked up case-insensitively component by component; the
// global information segment, whose 32-bit word at offset 4 counts milliseconds of the virtual
// clock; the port-access grants a driver asks for. What it does not: the kernel's loader (the host
// plays it), other processes, writable files, the protection of ports (every port is reachable
// through the Pc; the grants are only recorded).
//
// Time: each service call costs Pc's service-call cost of virtual time, like a DOS call. Reading
// the information segment is a plain memory read and costs nothing.
//
// Ownership: a Kestrel lives on one Pc and must not outlive it. It holds no globals; two systems
// can live in one process.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/host_file.h"
#include "machine/pc.h"

namespace korax::machine {

// A far pointer as it is stored in memory: the offset in the low word, the selector in the high.
struct FarPtr {
  std::uint16_t offset = 0;
  std::uint16_t selector = 0;

  static FarPtr from_u32(std::uint32_t v) {
    return {static_cast<std::uint16_t>(v & 0xFFFF), static_cast<std::uint16_t>(v >> 16)};
  }
  std::uint32_t to_u32() const { return (static_cast<std::uint32_t>(selector) << 16) | offset; }
  FarPtr operator+(std::uint16_t n) const {
    return {static_cast<std::uint16_t>(offset + n), selector};
  }
  bool operator==(const FarPtr&) const = default;
};

// The request packet, as the kernel lays it out for a driver. Only the fields named here are
// used; the others are the kernel's.
struct [[gnu::packed]] RequestPacket {
  std::uint8_t length;        // bytes in the packet
  std::uint8_t unit;          // unit code (block devices only)
  std::uint8_t command;       // command code
  std::uint16_t status;       // status word, set by the driver
  std::uint8_t reserved[8];   // the kernel's queue link and reserved bytes
  std::uint8_t units;         // INIT: number of units (block devices only)
  std::uint16_t code_end;     // INIT reply: end of the resident code
  std::uint16_t data_end;     // INIT reply: end of the resident data
  std::uint32_t arguments;    // INIT: far pointer to the NUL-terminated DEVICE= argument text
};
static_assert(offsetof(RequestPacket, command) == 2);
static_assert(offsetof(RequestPacket, status) == 3);
static_assert(offsetof(RequestPacket, code_end) == 14);
static_assert(offsetof(RequestPacket, data_end) == 16);
static_assert(offsetof(RequestPacket, arguments) == 18);
static_assert(sizeof(RequestPacket) == 22);

// The status word: bit 15 error, bit 8 done, bits 0 to 7 the error code.
namespace request_status {
inline constexpr std::uint16_t kError = 0x8000;
inline constexpr std::uint16_t kDone = 0x0100;
inline constexpr std::uint16_t kUnknownCommand = 0x0003;
inline constexpr std::uint16_t kGeneralFailure = 0x000C;
}  // namespace request_status

// Request command codes the kernel sends to a character device.
namespace request_command {
inline constexpr std::uint8_t kInit = 0, kOpen = 13, kClose = 14, kGenericIoctl = 16,
                              kDeinstall = 20;
}

class Kestrel {
 public:
  // The ordinals of the DOSCALLS services.
  static constexpr std::uint16_t kInfoSegment = 8, kClose = 59, kPortAccess = 69, kOpen = 70,
                                 kRead = 137, kWrite = 138;

  // Error codes the services return.
  static constexpr std::uint16_t kErrFileNotFound = 2, kErrPathNotFound = 3,
                                 kErrTooManyOpenFiles = 4, kErrAccessDenied = 5,
                                 kErrInvalidHandle = 6, kErrInvalidDrive = 15, kErrReadFault = 30,
                                 kErrInvalidParameter = 87;

  // Open flag and mode bits the model understands.
  static constexpr std::uint16_t kOpenExisting = 0x0001;   // open an existing file, fail if none
  static constexpr std::uint16_t kAccessMask = 0x0007;     // 0: read only
  static constexpr std::uint16_t kMaxOpenFiles = 20;

  static constexpr char kBootDrive = 'C';
  // The offset of the millisecond counter in the global information segment.
  static constexpr std::uint16_t kInfoMilliseconds = 4;

  explicit Kestrel(Pc& pc);
  Kestrel(const Kestrel&) = delete;
  Kestrel& operator=(const Kestrel&) = delete;

  Pc& pc() { return pc_; }

  // ---- Set-up by the host --------------------------------------------------------------------
  // Files on `letter`: (A to Z, either case) are those of `folder`.
  void map_drive(char letter, std::filesystem::path folder);
  // A file (by its name without a path, any case) that opens but fails every read.
  void set_unreadable_file(std::string name) { unreadable_.push_back(std::move(name)); }
  // A file (by its name without a path, any case) that is not there even if the folder holds it.
  void set_absent_file(std::string name) { absent_.push_back(std::move(name)); }
  // The millisecond counter reads `value` now and counts on from there with the virtual clock.
  void set_milliseconds(std::uint32_t value);
  std::uint32_t milliseconds() const;

  // ---- Kernel memory ----------------------------------------------------------------------------
  // Selectors index a descriptor table of 8,192 entries, the first of which is never a segment.
  static constexpr std::size_t kMaxSegments = 8191;
  // A new zero-filled segment of `size` bytes (1 to 65,536); returns its selector, or 0 (the null
  // selector) when all kMaxSegments are in use.
  std::uint16_t allocate(std::size_t size);
  // Gives a segment back; its selector may be handed out again. The information segments stay.
  void release(std::uint16_t selector);
  std::size_t segments_in_use() const { return segments_.size() - free_slots_.size(); }
  // The linear address of `p` with at least `n` bytes behind it inside its segment, or nullptr
  // (an invalid selector or a reach past the segment's limit: a protection fault on the real
  // machine). The global information segment has no stable address: read it with peek.
  std::uint8_t* address(FarPtr p, std::size_t n = 1);
  // Byte, word and double-word reads and writes. An access outside every segment reads 0 and
  // writes nothing (where the real processor would fault).
  std::uint8_t peek8(FarPtr p) const;
  std::uint16_t peek16(FarPtr p) const;
  std::uint32_t peek32(FarPtr p) const;
  void poke8(FarPtr p, std::uint8_t v);
  void poke16(FarPtr p, std::uint16_t v);
  void poke32(FarPtr p, std::uint32_t v);

  // A request packet for `command`, status 0, in a segment of its own. For INIT, the argument
  // text (the text after "DEVICE=") goes into a segment of its own, NUL-terminated, and the
  // packet points at it; a text longer than 65,535 bytes keeps the first 65,535. nullopt when no
  // selector is left for them.
  std::optional<FarPtr> new_request(std::uint8_t command, std::string_view arguments = {});
  // The driver has answered the request: its packet, and an INIT's argument text, are released.
  void release_request(FarPtr packet);

  // ---- DOSCALLS ---------------------------------------------------------------------------------
  // 138: write `length` bytes of `text` to `handle` (1 and 2: the console); *written gets the
  // count.
  std::uint16_t write(std::uint16_t handle, const std::uint8_t* text, std::uint16_t length,
                      std::uint16_t* written);
  // 70: open `name` (NUL-terminated). The model opens existing files for reading only.
  std::uint16_t open(const std::uint8_t* name, std::uint16_t* handle, std::uint16_t* action,
                     std::uint32_t size, std::uint16_t attributes, std::uint16_t flag,
                     std::uint16_t mode, std::uint32_t reserved);
  // 137: read up to `count` bytes into `buffer`; *count_read gets the count.
  std::uint16_t read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count,
                     std::uint16_t* count_read);
  // 59: close a file handle.
  std::uint16_t close(std::uint16_t handle);
  // 69: request (`release` 0) or release (1) the ports first … last.
  std::uint16_t port_access(std::uint16_t reserved, std::uint16_t release, std::uint16_t first,
                            std::uint16_t last);
  // 8: the selectors of the global and the local information segment.
  std::uint16_t info_segment(std::uint16_t* global, std::uint16_t* local);

  // ---- What the host and the tests look at ----------------------------------------------------
  // Every byte written to the console, as written.
  const std::string& console() const { return console_; }
  // The ordinals of the service calls, in order.
  const std::vector<std::uint16_t>& calls() const { return calls_; }
  std::size_t open_files() const { return files_.size(); }
  // The port ranges currently granted, as [first, last] pairs.
  const std::vector<std::pair<std::uint16_t, std::uint16_t>>& port_grants() const {
    return grants_;
  }

 private:
  struct File {
    HostFile host;
    bool read_fault = false;
  };
  struct Segment {
    std::vector<std::uint8_t> bytes;
    bool used = false;
  };

  void service(std::uint16_t ordinal);
  // The host file that a DOS path names, or a DOS error code.
  std::uint16_t resolve(std::string_view name, std::filesystem::path& out) const;
  const Segment* segment(std::uint16_t selector) const;
  std::uint8_t info_byte(std::uint16_t offset) const;

  Pc& pc_;
  std::map<char, std::filesystem::path> drives_;
  std::vector<std::string> unreadable_;
  std::vector<std::string> absent_;
  std::map<std::uint16_t, File> files_;
  std::vector<Segment> segments_;  // selector (index + 1) × 8
  std::vector<std::size_t> free_slots_;  // indexes of released segments, handed out again first
  std::map<std::uint16_t, std::uint16_t> request_texts_;  // INIT packet → its argument text
  std::uint16_t global_info_ = 0;
  std::uint16_t local_info_ = 0;
  Nanos ms_epoch_ = 0;             // virtual time at which the counter read ms_base_
  std::uint32_t ms_base_ = 0;
  std::string console_;
  std::vector<std::uint16_t> calls_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> grants_;
};

}  // namespace korax::machine
