/*
 * Turns the machine's log into a JSON array or text lines, and keeps a log file that grows while
 * the machine runs. The file is opened by begin, fed by the listener that attach installs, and
 * then either committed by finish or dropped by discard. Both unhook the listener before closing
 * the stream, because the listener captures this object.
 */
#include "host/machine_log_output.h"

#include <cerrno>
#include <cstdio>

#include "machine/excerpt.h"

namespace korax::host {

nlohmann::json log_json(const machine::MachineLog& log) {
  nlohmann::json out = nlohmann::json::array();
  for (const machine::MachineLog::Entry& e : log.entries()) {
    out.push_back({{"device", e.device},
                   {"what", e.what},
                   {"count", e.count},
                   {"first_seconds", static_cast<double>(e.first) / 1e9}});
  }
  if (log.dropped() > 0) {
    // This entry stands for many different events, so first_seconds is null here and readers of
    // the array must accept that.
    out.push_back({{"device", "machine"},
                   {"what", "further distinct entries, not kept"},
                   {"count", log.dropped()},
                   {"first_seconds", nullptr}});
  }
  return out;
}

std::string log_line(const machine::MachineLog::Entry& entry, machine::Nanos now) {
  char head[48];
  // The time printed is now, not entry.first: 12000001000 gives "t=12.000001 ".
  std::snprintf(head, sizeof head, "t=%.6f ", static_cast<double>(now) / 1e9);
  std::string line = head + entry.device + ": " + entry.what;
  if (entry.count > 1) line += " (" + std::to_string(entry.count) + " times)";
  return line + "\n";
}

bool LogOutput::begin(const std::filesystem::path& target, std::string& why) {
  if (std::string reason; !file_.begin(target, reason)) {
    why = cannot_write(target, reason);
    return false;
  }
  // Cleared so that a failed open does not report an error left by an earlier call.
  errno = 0;
  stream_.open(file_.path(), std::ios::binary | std::ios::trunc);
  if (!stream_) {
    why = cannot_write(target, stream_failure(errno));
    file_.discard();
    return false;
  }
  return true;
}

void LogOutput::attach(machine::MachineLog& log) {
  log_ = &log;
  log.listen([this](const machine::MachineLog::Entry& entry, machine::Nanos now) {
    // A log that failed once writes no more (its pipe's reader may be gone); the first
    // failure's reason is kept for the end.
    if (!stream_) return;
    errno = 0;
    // EIO stands in when the stream fails without setting errno, since 0 in failure_ means no
    // failure.
    if (!(stream_ << log_line(entry, now) << std::flush) && failure_ == 0)
      failure_ = errno != 0 ? errno : EIO;
  });
}

bool LogOutput::finish(std::string& why) {
  stop_listening();
  errno = 0;
  if (stream_.is_open()) stream_.close();
  // Closing flushes, so it can fail too; an earlier write error takes precedence. A failed stream
  // skips commit, which keeps this reason in why.
  if (!stream_) why = stream_failure(failure_ != 0 ? failure_ : errno);
  if (!stream_ || !file_.commit(why)) {
    file_.discard();
    return false;
  }
  return true;
}

void LogOutput::discard() {
  stop_listening();
  if (stream_.is_open()) stream_.close();
  file_.discard();
}

void LogOutput::stop_listening() {
  if (log_) log_->listen(nullptr);
  log_ = nullptr;
}

}  // namespace korax::host
