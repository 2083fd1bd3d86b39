#pragma once
// A host file opened for reading as a program on the simulated PC reads it: opening costs
// nothing (no byte is read), and each read takes at most what was asked, from the file as it is
// then, at the position the reads before it left. Only a regular file opens: a named pipe, a
// device or a folder does not, so nothing can block or pour out bytes without end. The DOS file
// functions and the boot-time kernel's file services both read through it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korax::machine {

class HostFile {
 public:
  // Opens `path` read-only if it is a regular file (a link is followed); nullopt otherwise.
  static std::optional<HostFile> open(const std::filesystem::path& path);

  HostFile(HostFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HostFile& operator=(HostFile&& other) noexcept;
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Reads up to `count` bytes into `buffer`: fewer only at the end of the file. nullopt on a
  // read error of the host.
  std::optional<std::size_t> read(std::uint8_t* buffer, std::size_t count);

 private:
  explicit HostFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Why `path` is not a regular file one can read (a link is followed), in words that follow its
// name: "does not exist", "is a folder, not a file", "is not a regular file (a device, a pipe or
// a socket)", "cannot be read: …"; empty when it is one.
std::string not_a_regular_file(const std::filesystem::path& path);

// The most a text file a person writes (a scenario, a key script, a CONFIG.SYS) may hold: far more
// than any written by hand, little enough to read whole.
inline constexpr std::size_t kTextFileLimit = 4 << 20;

// Reads `path` whole if it is a regular file (a link is followed) of at most `limit` bytes; a
// larger file is refused before it is read. Otherwise nullopt, and `why` says what the path is
// instead, in words that follow its name: "is a folder, not a file", "is larger than 4 MiB" …
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::size_t limit,
                                          std::string& why);

}  // namespace korax::machine
