#include "host/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "machine/excerpt.h"

namespace korax::host {
namespace fs = std::filesystem;

namespace {

// What a path names, to tell whether two paths are one file.
struct Identity {
  bool exists = false;
  bool regular = false;
  bool folder = false;
  dev_t dev = 0;
  ino_t ino = 0;
  fs::path resolved;  // links and "..", followed as far as the path exists
};

Identity identify(const fs::path& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.folder = S_ISDIR(st.st_mode);
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  std::error_code ec;
  id.resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) id.resolved = fs::absolute(path, ec).lexically_normal();
  return id;
}

Identity identify_descriptor(int fd) {
  Identity id;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.folder = S_ISDIR(st.st_mode);
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

bool same_file(const Identity& a, const Identity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.resolved == b.resolved;
}

std::string quoted(const NamedPath& p) {
  const std::string shown = machine::path_text(p.path);
  return p.option.empty() ? shown : p.option + " " + shown;
}

// Only a name of eight characters and an extension of three can be opened by a DOS program.
bool dos_name(const std::string& name) {
  const auto dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  return !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos;
}

// The most entries of a drive's folder walked to compare their files with the outputs; past it
// an output inside the folder is still found by its place.
constexpr int kWalkedEntries = 20000;
constexpr int kWalkedDepth = 16;

// A process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N): written in place, since
// whoever holds the descriptor would never see a file renamed over its name.
bool descriptor_path(const fs::path& path) {
  const std::string& s = path.native();
  return s.starts_with("/proc/") || s.starts_with("/dev/fd/");
}

// The file a path names once its links are followed (a dangling link names the file it would
// make); the path itself when it is no link. A process's descriptor is not followed further.
fs::path follow_links(fs::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40 && !descriptor_path(path) && fs::is_symlink(path, ec); ++hops) {
    const fs::path to = fs::read_symlink(path, ec);
    if (ec) break;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return path;
}

// The permissions a new file gets from this process's umask.
mode_t new_file_mode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

// The temporary files to take away when a signal ends the program. A slot is written before it
// is marked used, and read by the handler only when marked, with nothing but async-signal-safe
// calls.
constexpr int kSlots = 128;
std::array<std::array<char, PATH_MAX>, kSlots> g_pending{};
std::array<std::atomic<bool>, kSlots> g_used{};

int remember(const fs::path& path) {
  const std::string& s = path.native();
  if (s.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (g_used[i].load() || !g_used[i].compare_exchange_strong(expected, true)) continue;
    // Claimed but not yet readable: the handler checks the first byte.
    g_pending[i][0] = '\0';
    std::memcpy(g_pending[i].data() + 1, s.c_str() + 1, s.size());  // with its NUL
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_pending[i][0] = s[0];
    return i;
  }
  return -1;
}

void forget(int slot) {
  if (slot < 0) return;
  g_pending[slot][0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_used[slot].store(false);
}

// The staging folders to empty and remove when a signal ends the program, kept as the files are.
constexpr int kFolderSlots = 8;
std::array<std::array<char, PATH_MAX>, kFolderSlots> g_folders{};
std::array<std::atomic<bool>, kFolderSlots> g_folder_used{};

int remember_folder(const fs::path& path) {
  const std::string& s = path.native();
  if (s.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kFolderSlots; ++i) {
    bool expected = false;
    if (g_folder_used[i].load() || !g_folder_used[i].compare_exchange_strong(expected, true)) continue;
    g_folders[i][0] = '\0';
    std::memcpy(g_folders[i].data() + 1, s.c_str() + 1, s.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_folders[i][0] = s[0];
    return i;
  }
  return -1;
}

void forget_folder(int slot) {
  if (slot < 0) return;
  g_folders[slot][0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_folder_used[slot].store(false);
}

#ifdef __EMSCRIPTEN__
// The web page gets no signals, so the handler never runs there (and has no getdents64).
void remove_folder_in_handler(const char* path) { ::rmdir(path); }
#else
// Empties and removes a staging folder with system calls alone (the handler may not use
// opendir): its entries are read with getdents64 and unlinked one by one.
void remove_folder_in_handler(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
        unsigned short reclen = 0;
        std::memcpy(&reclen, buffer + at + 16, sizeof reclen);
        const char* name = buffer + at + 19;
        if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))))
          ::unlinkat(fd, name, 0);
        at += reclen;
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}
#endif

extern "C" void remove_pending_and_die(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (g_used[i].load() && g_pending[i][0] != '\0') ::unlink(g_pending[i].data());
  for (int i = 0; i < kFolderSlots; ++i)
    if (g_folder_used[i].load() && g_folders[i][0] != '\0') remove_folder_in_handler(g_folders[i].data());
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

namespace {

// The file of the folder input `folder` that output `o` (at `out`) is, or empty: found among the
// folder's files by device and inode (a hard link or a link from inside is seen through), or,
// past what is walked, by its place below the folder.
std::optional<fs::path> in_folder(const fs::path& folder, const fs::path& out, const Identity& o) {
  if (!o.exists || !o.regular) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return std::nullopt;
  // By its place: every name from the folder down a DOS name.
  const fs::path placed = fs::weakly_canonical(fs::absolute(follow_links(out), ec), ec);
  if (!ec) {
    const fs::path rel = placed.lexically_relative(root);
    bool inside = !rel.empty() && *rel.begin() != "..";
    for (const fs::path& part : rel) inside = inside && dos_name(part.string());
    if (inside) return folder / rel;
  }
  // By device and inode, walking the folder (its own folders' links are not followed).
  int seen = 0;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end && seen < kWalkedEntries;
       it.increment(ec), ++seen) {
    const std::string name = it->path().filename().string();
    if (!dos_name(name)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it.depth() >= kWalkedDepth) it.disable_recursion_pending();
    if (!it->is_regular_file(ec)) continue;
    const Identity f = identify(it->path());
    if (f.exists && f.dev == o.dev && f.ino == o.ino) return it->path();
  }
  return std::nullopt;
}

}  // namespace

std::string cannot_write(const fs::path& path, const std::string& why) {
  std::string line = "cannot write " + machine::path_text(path);
  static constexpr std::string_view kWritten = "cannot be written: ";
  if (why.starts_with(kWritten)) line += ": " + why.substr(kWritten.size());
  else if (!why.empty() && why != "cannot be written") line += ": it " + why;
  return line;
}

std::string stream_failure(int saved_errno) {
  return saved_errno != 0 ? std::string("cannot be written: ") + std::strerror(saved_errno)
                          : std::string("cannot be written");
}

std::string output_conflict(const std::vector<NamedPath>& inputs,
                            const std::vector<NamedPath>& outputs) {
  std::vector<Identity> out_ids;
  for (const NamedPath& o : outputs) out_ids.push_back(identify(o.path));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Identity& o = out_ids[i];
    for (const NamedPath& in : inputs) {
      if (in.is == NamedPath::Is::Folder) {
        if (const auto file = in_folder(in.path, outputs[i].path, o))
          return quoted(outputs[i]) + " is the same file as " + quoted({in.option, *file}) +
                 ": an output never writes over an input";
        continue;
      }
      const Identity id =
          in.is == NamedPath::Is::StandardInput ? identify_descriptor(0) : identify(in.path);
      // A device or a pipe read from keeps nothing an output could destroy (/dev/null).
      if (id.exists && !id.regular) continue;
      if (in.is == NamedPath::Is::StandardInput && !id.exists) continue;
      if (same_file(o, id))
        return quoted(outputs[i]) + " is the same file as " + quoted(in) +
               (in.is == NamedPath::Is::StandardInput ? " (the file on standard input)" : "") +
               ": an output never writes over an input";
    }
    for (std::size_t j = 0; j < i; ++j) {
      // A device or a pipe keeps nothing: two outputs may share one (/dev/null).
      if (o.exists && !o.regular && !o.folder) continue;
      if (same_file(o, out_ids[j]))
        return quoted(outputs[j]) + " and " + quoted(outputs[i]) +
               " are the same file: give each output a file of its own";
    }
  }
  return {};
}

bool OutputFile::begin(const fs::path& target, std::string& why) {
  discard();
  target_ = target;
  final_ = follow_links(target);
  struct stat st {};
  const bool exists = ::stat(final_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    why = "is a folder, not a file";
    return false;
  }
  if (exists && (!S_ISREG(st.st_mode) || descriptor_path(final_))) {
    // A device or a pipe: written in place. Opened without waiting, so that a named pipe nobody
    // reads is found now instead of holding the run's end for ever.
    fd_ = ::open(final_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      why = errno == ENXIO ? "is a named pipe that nobody reads"
                           : std::string("cannot be written: ") + std::strerror(errno);
      return false;
    }
    // Found read; from here on a write waits for the reader as any writer's would.
    if (const int flags = ::fcntl(fd_, F_GETFL); flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    in_place_ = true;
    write_path_ = final_;
    return true;
  }
  // A regular file, or none yet: a temporary file beside it, which keeps the old file's
  // permissions (a new one gets the umask's).
  fs::path folder = final_.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ("." + final_.filename().string() + ".korax-XXXXXX")).string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    why = std::string("cannot be made: ") + std::strerror(errno);
    return false;
  }
  write_path_ = pattern;
  slot_ = remember(write_path_);
  ::fchmod(fd_, exists ? (st.st_mode & 07777) : new_file_mode());
  in_place_ = false;
  return true;
}

bool OutputFile::commit(std::string& why) {
  if (fd_ < 0) {
    why = "was not begun";
    return false;
  }
  if (in_place_) {
    ::close(fd_);
    fd_ = -1;
    return true;
  }
  // The writer has closed its own handle on the file; this one makes the data durable before
  // the name moves, so that a crash leaves the old file or the new one, never an empty one.
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    why = std::string("cannot be written: ") + std::strerror(errno);
    discard();
    return false;
  }
  if (::rename(write_path_.c_str(), final_.c_str()) != 0) {
    why = std::string("cannot be put in place: ") + std::strerror(errno);
    discard();
    return false;
  }
  forget(slot_);
  slot_ = -1;
  ::close(fd_);
  fd_ = -1;
  return true;
}

bool OutputFile::write_whole(std::string_view bytes, std::string& why) {
  if (fd_ < 0) {
    why = "was not begun";
    return false;
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = stream_failure(n < 0 ? errno : ENOSPC);
      discard();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return commit(why);
}

void OutputFile::discard() {
  if (fd_ < 0) return;
  if (!in_place_) ::unlink(write_path_.c_str());
  forget(slot_);
  slot_ = -1;
  ::close(fd_);
  fd_ = -1;
}

void remove_outputs_on_signal() {
  struct sigaction sa {};
  sa.sa_handler = remove_pending_and_die;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal ignored by whoever started the program (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  ignore_broken_pipes();
}

}  // namespace korax::host

namespace korax::host {

bool StagingFolder::begin(const fs::path& dir, std::string& why) {
  discard();
  std::string pattern = (dir / ".korax-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    why = std::string("cannot be made: ") + std::strerror(errno);
    return false;
  }
  dir_ = dir;
  path_ = pattern;
  slot_ = remember_folder(path_);
  return true;
}

bool StagingFolder::commit(bool (*earlier)(std::string_view name), std::string& why) {
  if (path_.empty()) {
    why = "was not begun";
    return false;
  }
  // Held while the set moves: a signal now would leave half the old set beside half the new.
  sigset_t stops, old;
  sigemptyset(&stops);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
  ::sigprocmask(SIG_BLOCK, &stops, &old);
  std::set<std::string> moved;
  std::error_code ec;
  bool all = true;
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (::rename(it->path().c_str(), (dir_ / name).c_str()) != 0) {
      if (all) why = "cannot be put in place: " + std::string(std::strerror(errno));
      all = false;
      continue;
    }
    moved.insert(name);
  }
  if (all && ec) {
    why = "cannot be read back: " + ec.message();
    all = false;
  }
  if (all) {
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (moved.count(name) || !earlier(name) || it->is_directory(ec)) continue;
      std::error_code gone;
      fs::remove(it->path(), gone);
    }
  }
  discard();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return all;
}

void StagingFolder::discard() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  forget_folder(slot_);
  slot_ = -1;
  path_.clear();
}

bool write_new_file(const fs::path& path, std::string_view bytes, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, new_file_mode());
  if (fd < 0) {
    why = std::string("cannot be made: ") + std::strerror(errno);
    return false;
  }
  int failure = 0;
  for (std::size_t done = 0; done < bytes.size() && failure == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = n < 0 ? errno : ENOSPC;
    else done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) {
    why = stream_failure(failure);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }
void restore_broken_pipes() { ::signal(SIGPIPE, SIG_DFL); }

}  // namespace korax::host
