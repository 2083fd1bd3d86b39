#include "machine/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <utility>

namespace korax::machine {

std::optional<HostFile> HostFile::open(const std::filesystem::path& path) {
  // Non-blocking, so that opening a named pipe with no writer returns at once; the check after it
  // turns the pipe away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  HostFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // A regular file never blocks; the flag is cleared all the same, for plain reads.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> HostFile::read(std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::string not_a_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? "does not exist"
                                               : std::string("cannot be read: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file (a device, a pipe or a socket)";
  return {};
}

std::optional<std::string> read_text_file(const std::filesystem::path& path, std::size_t limit,
                                          std::string& why) {
  why = not_a_regular_file(path);
  if (!why.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = std::string("cannot be read: ") + std::strerror(errno);
    return std::nullopt;
  }
  const std::string too_large = "is larger than " + std::to_string(limit >> 20) + " MiB";
  if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    why = too_large;
    return std::nullopt;
  }
  std::optional<HostFile> file = HostFile::open(path);
  if (!file) {
    why = "cannot be read";
    return std::nullopt;
  }
  // (st_size is within the limit.) One byte past its size tells a file that grew since then.
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    const auto n = file->read(reinterpret_cast<std::uint8_t*>(text.data()) + got, text.size() - got);
    if (!n) {
      why = "cannot be read";
      return std::nullopt;
    }
    got += *n;
    if (got < text.size()) break;  // the end of the file
    if (text.size() > limit) {
      why = too_large;
      return std::nullopt;
    }
    text.resize(std::min(limit + 1, 2 * text.size()));
  }
  text.resize(got);
  return text;
}

}  // namespace korax::machine
