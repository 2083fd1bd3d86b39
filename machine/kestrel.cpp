/*
 * Gives a simulated driver its operating system from vectors and maps on the host. Selectors stand
 * for slots in segments_, and segment() decides whether one is valid before peeks, pokes or
 * address() reach its bytes; the global information segment is computed from the Pc's clock
 * instead. An open runs from argument checks through resolve(), which walks a DOS path down a host
 * folder, to a HostFile kept in files_ under its handle. Each DOSCALLS service starts with
 * service(), so refused calls are logged and cost time too.
 */
#include "machine/kestrel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

namespace korax::machine {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  // Without the inner cast, a byte of 0x80 or more could reach toupper as a negative value, which
  // is undefined.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The last component of a DOS path.
std::string_view base_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool named_in(const std::vector<std::string>& list, std::string_view name) {
  const std::string wanted = upper(name);
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& n) { return upper(n) == wanted; });
}

}  // namespace

Kestrel::Kestrel(Pc& pc) : pc_(pc) {
  // Global: seconds since start at 0, the millisecond counter at 4. Local: the process's, which
  // nothing reads at system start; its contents are zero.
  global_info_ = allocate(8);
  // On the empty table these two take slots 0 and 1, so their selectors are 8 and 16. The global
  // segment's bytes only hold its place: peek8 computes them and address() refuses them.
  local_info_ = allocate(16);
}

void Kestrel::map_drive(char letter, std::filesystem::path folder) {
  drives_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = std::move(folder);
}

void Kestrel::set_milliseconds(std::uint32_t value) {
  ms_epoch_ = pc_.now();
  ms_base_ = value;
}

std::uint32_t Kestrel::milliseconds() const {
  // The sum wraps at 32 bits: a base of 0xFFFFFFFF reads 0 one millisecond later.
  return ms_base_ + static_cast<std::uint32_t>((pc_.now() - ms_epoch_) / kMilli);
}

// ---- Memory ------------------------------------------------------------------------------------

std::uint16_t Kestrel::allocate(std::size_t size) {
  std::size_t slot = segments_.size();
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else if (segments_.size() < kMaxSegments) {
    segments_.emplace_back();
  } else {
    return 0;  // the selector would wrap to another segment's, or to the null selector
  }
  // A size of 0 still gets one byte, and the upper clamp keeps every byte within reach of a 16-bit
  // offset.
  segments_[slot] = Segment{std::vector<std::uint8_t>(std::clamp<std::size_t>(size, 1, 65536)), true};
  // Slot 0 gives selector 8 and the last slot, 8190, gives 0xFFF8; the low three bits stay zero,
  // as segment() demands.
  return static_cast<std::uint16_t>((slot + 1) << 3);
}

void Kestrel::release(std::uint16_t selector) {
  // Refusing a selector already released keeps its slot from entering free_slots_ twice, which
  // would hand one segment to two owners.
  if (selector == global_info_ || selector == local_info_ || !segment(selector)) return;
  const std::size_t slot = (selector >> 3) - 1;
  segments_[slot] = Segment{};
  free_slots_.push_back(slot);
}

const Kestrel::Segment* Kestrel::segment(std::uint16_t selector) const {
  const std::size_t index = selector >> 3;
  // Selector 16 has index 2 and names slot 1; 17 is refused for its low bits, and 0 to 7 for index
  // 0.
  if ((selector & 7) != 0 || index == 0 || index > segments_.size()) return nullptr;
  const Segment& s = segments_[index - 1];
  return s.used ? &s : nullptr;
}

std::uint8_t* Kestrel::address(FarPtr p, std::size_t n) {
  if (p.selector == global_info_) return nullptr;
  if (!segment(p.selector)) return nullptr;
  // The pointer returned lasts until the segment is released: when segments_ grows, the Segment
  // objects move but their heap bytes stay put.
  std::vector<std::uint8_t>& bytes = segments_[(p.selector >> 3) - 1].bytes;
  // The sum is made in size_t, so offset 0xFFFF with n = 2 is refused and does not wrap to 1.
  if (static_cast<std::size_t>(p.offset) + n > bytes.size()) return nullptr;
  return bytes.data() + p.offset;
}

std::uint8_t Kestrel::info_byte(std::uint16_t offset) const {
  std::uint32_t word = 0;
  if (offset < 4) {
    // Seconds come straight from the clock, so set_milliseconds does not shift them.
    word = static_cast<std::uint32_t>(pc_.now() / kSecond);
  } else if (offset < 8) {
    word = milliseconds();
  } else {
    return 0;
  }
  // Picks one byte of a little-endian word: offset 5 gives 5 & 3 = 1, a shift by 8, the counter's
  // second byte.
  return static_cast<std::uint8_t>(word >> (8 * (offset & 3)));
}

std::uint8_t Kestrel::peek8(FarPtr p) const {
  if (p.selector == global_info_) return info_byte(p.offset);
  const Segment* s = segment(p.selector);
  return s && p.offset < s->bytes.size() ? s->bytes[p.offset] : 0;
}

std::uint16_t Kestrel::peek16(FarPtr p) const {
  // FarPtr addition wraps within the segment, so a word at offset 0xFFFF takes its high byte from
  // offset 0.
  return static_cast<std::uint16_t>(peek8(p) | (peek8(p + 1) << 8));
}

std::uint32_t Kestrel::peek32(FarPtr p) const {
  return peek16(p) | (static_cast<std::uint32_t>(peek16(p + 2)) << 16);
}

void Kestrel::poke8(FarPtr p, std::uint8_t v) {
  if (std::uint8_t* a = address(p)) *a = v;
}

void Kestrel::poke16(FarPtr p, std::uint16_t v) {
  // Each byte is checked by itself: a word across the segment's end stores its low byte and drops
  // the high one.
  poke8(p, static_cast<std::uint8_t>(v));
  poke8(p + 1, static_cast<std::uint8_t>(v >> 8));
}

void Kestrel::poke32(FarPtr p, std::uint32_t v) {
  poke16(p, static_cast<std::uint16_t>(v));
  poke16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::optional<FarPtr> Kestrel::new_request(std::uint8_t command, std::string_view arguments) {
  // A segment holds at most 64 KiB: the text keeps what fits before its NUL.
  arguments = arguments.substr(0, 65535);
  const FarPtr packet{0, allocate(sizeof(RequestPacket))};
  if (packet.selector == 0) return std::nullopt;
  // The new segment is zero-filled, so the status and the fields not set here start at 0.
  poke8(packet + offsetof(RequestPacket, length), sizeof(RequestPacket));
  poke8(packet + offsetof(RequestPacket, command), command);
  if (command == request_command::kInit) {
    const std::uint16_t text = allocate(arguments.size() + 1);
    if (text == 0) {
      // Handing the packet back keeps a failed request from using up a selector.
      release(packet.selector);
      return std::nullopt;
    }
    std::uint8_t* a = address({0, text}, arguments.size() + 1);
    std::memcpy(a, arguments.data(), arguments.size());  // the NUL is already there
    poke32(packet + offsetof(RequestPacket, arguments), FarPtr{0, text}.to_u32());
    request_texts_[packet.selector] = text;
  }
  return packet;
}

void Kestrel::release_request(FarPtr packet) {
  // The text is the one the kernel made, whatever the driver left in the packet's pointer.
  if (const auto it = request_texts_.find(packet.selector); it != request_texts_.end()) {
    release(it->second);
    // The entry must go with the packet: its selector may be reused for a request without text,
    // whose release would then free a segment that is no longer this text's.
    request_texts_.erase(it);
  }
  release(packet.selector);
}

// ---- Services ----------------------------------------------------------------------------------

void Kestrel::service(std::uint16_t ordinal) {
  calls_.push_back(ordinal);
  // A kernel call takes as long as a DOS call; the clock moves through the Pc's loop accounting.
  pc_.busy_loop(static_cast<std::uint32_t>(kServiceCallCost / kBusyLoopIterationCost));
}

std::uint16_t Kestrel::write(std::uint16_t handle, const std::uint8_t* text, std::uint16_t length,
                             std::uint16_t* written) {
  service(kWrite);
  if (written) *written = 0;
  if (handle != 1 && handle != 2) {
    // An open file's handle is valid but read-only, hence a different error from an unknown
    // handle.
    return files_.count(handle) ? kErrAccessDenied : kErrInvalidHandle;
  }
  if (length > 0 && !text) return kErrInvalidParameter;
  console_.append(reinterpret_cast<const char*>(text), length);
  if (written) *written = length;
  return 0;
}

std::uint16_t Kestrel::resolve(std::string_view name, std::filesystem::path& out) const {
  char drive = kBootDrive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    name.remove_prefix(2);
  }
  const auto root = drives_.find(drive);
  if (root == drives_.end()) return kErrInvalidDrive;

  // Components separated by backslashes (or slashes); "." stays, ".." goes up but never above
  // the drive's root. A name without a folder is taken from the drive's root, the current
  // directory at system start.
  std::vector<std::string_view> parts;
  while (!name.empty()) {
    const std::size_t cut = name.find_first_of("\\/");
    const std::string_view part = name.substr(0, cut);
    name = cut == std::string_view::npos ? std::string_view{} : name.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    // Folders are dropped by name alone: "\A\..\B" becomes "B" without checking that A exists.
    if (part == "..") {
      if (parts.empty()) return kErrPathNotFound;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return kErrFileNotFound;

  std::filesystem::path at = root->second;
  std::error_code ec;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string wanted = upper(parts[i]);
    // Several host names may differ only in case; the first in sorted order wins.
    std::vector<std::filesystem::path> matches;
    // With ec, a folder that cannot be opened yields no entries and ends as "not found" below.
    for (const auto& entry : std::filesystem::directory_iterator(at, ec)) {
      if (upper(entry.path().filename().string()) == wanted) matches.push_back(entry.path());
    }
    if (matches.empty()) return last ? kErrFileNotFound : kErrPathNotFound;
    std::sort(matches.begin(), matches.end());
    at = matches.front();
    if (!last && !std::filesystem::is_directory(at, ec)) return kErrPathNotFound;
  }
  if (std::filesystem::is_directory(at, ec)) return kErrAccessDenied;
  out = at;
  return 0;
}

std::uint16_t Kestrel::open(const std::uint8_t* name, std::uint16_t* handle,
                            std::uint16_t* action, std::uint32_t /*size*/,
                            std::uint16_t /*attributes*/, std::uint16_t flag, std::uint16_t mode,
                            std::uint32_t reserved) {
  service(kOpen);
  if (!name || !handle || !action || reserved != 0) return kErrInvalidParameter;
  // Only "open an existing file" is offered: nothing is created or replaced at system start.
  if (flag != kOpenExisting) return kErrInvalidParameter;
  // Only the low three bits count: 0x0040 passes, 0x0042 is refused.
  if ((mode & kAccessMask) != 0) return kErrAccessDenied;
  const std::string_view path(reinterpret_cast<const char*>(name));

  std::filesystem::path host;
  if (const std::uint16_t err = resolve(path, host)) return err;
  // Checked after resolve(), so a bad drive or folder still reports its own error.
  if (named_in(absent_, base_name(path))) return kErrFileNotFound;
  if (files_.size() >= kMaxOpenFiles) return kErrTooManyOpenFiles;

  // Opening reads nothing; a pipe, a device or anything else but a regular file is refused.
  std::optional<HostFile> file = HostFile::open(host);
  if (!file) return kErrAccessDenied;

  // The lowest free number wins: with 3 and 5 open, the next handle is 4.
  std::uint16_t h = 3;  // 0, 1 and 2 are the standard handles
  while (files_.count(h)) ++h;
  // The unreadable mark is fixed here; naming the file later does not affect this handle.
  files_.emplace(h, File{std::move(*file), named_in(unreadable_, base_name(path))});
  *handle = h;
  *action = 1;  // the file existed
  return 0;
}

std::uint16_t Kestrel::read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count,
                            std::uint16_t* count_read) {
  service(kRead);
  if (count_read) *count_read = 0;
  const auto it = files_.find(handle);
  if (it == files_.end()) return kErrInvalidHandle;
  if (!buffer && count > 0) return kErrInvalidParameter;
  File& f = it->second;
  if (f.read_fault) return kErrReadFault;
  const std::optional<std::size_t> n = f.host.read(buffer, count);
  if (!n) return kErrReadFault;
  // The count fits, being at most `count`; 0 with a return of 0 marks the end of the file when
  // bytes were asked for.
  if (count_read) *count_read = static_cast<std::uint16_t>(*n);
  return 0;
}

std::uint16_t Kestrel::close(std::uint16_t handle) {
  service(kClose);
  // Erasing the entry destroys its HostFile, which closes the host descriptor. Handles 0 to 2 are
  // not in files_, so closing them is an error.
  return files_.erase(handle) ? 0 : kErrInvalidHandle;
}

std::uint16_t Kestrel::port_access(std::uint16_t reserved, std::uint16_t release,
                                   std::uint16_t first, std::uint16_t last) {
  service(kPortAccess);
  if (reserved != 0 || release > 1 || first > last) return kErrInvalidParameter;
  const std::pair<std::uint16_t, std::uint16_t> range{first, last};
  // Ranges match only as a whole: with 0x300 to 0x31F granted, releasing 0x300 to 0x30F changes
  // nothing and still returns 0. A repeated request is stored once, so one release ends it.
  const auto it = std::find(grants_.begin(), grants_.end(), range);
  if (release == 0) {
    if (it == grants_.end()) grants_.push_back(range);
  } else if (it != grants_.end()) {
    grants_.erase(it);
  }
  return 0;
}

std::uint16_t Kestrel::info_segment(std::uint16_t* global, std::uint16_t* local) {
  service(kInfoSegment);
  if (!global || !local) return kErrInvalidParameter;
  *global = global_info_;
  *local = local_info_;
  return 0;
}

}  // namespace korax::machine
