#include "host/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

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

bool same_file(const Identity& a, const Identity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.resolved == b.resolved;
}

std::string quoted(const NamedPath& p) { return p.option + " " + machine::excerpt(p.path.string(), 120); }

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

extern "C" void remove_pending_and_die(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (g_used[i].load() && g_pending[i][0] != '\0') ::unlink(g_pending[i].data());
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

std::vector<NamedPath> folder_files(const std::string& option, const fs::path& folder) {
  // Only a name of eight characters and an extension of three can be opened by a DOS program.
  const auto dos_name = [](const std::string& name) {
    const auto dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos;
  };
  std::vector<NamedPath> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && dos_name(it->path().filename().string()))
      files.push_back({option, it->path()});
  return files;
}

std::string output_conflict(const std::vector<NamedPath>& inputs,
                            const std::vector<NamedPath>& outputs) {
  std::vector<Identity> out_ids;
  for (const NamedPath& o : outputs) out_ids.push_back(identify(o.path));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Identity& o = out_ids[i];
    for (const NamedPath& in : inputs)
      if (same_file(o, identify(in.path)))
        return quoted(outputs[i]) + " is the same file as " + quoted(in) +
               ": an output never writes over an input";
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
}

}  // namespace korax::host
