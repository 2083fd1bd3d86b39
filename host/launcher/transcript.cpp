#include "host/launcher/transcript.h"

#include <cerrno>
#include <cstdio>

#include "host/launcher/keys.h"

namespace korax::host {

std::string virtual_seconds(machine::Nanos t) {
  char buf[40];
  // The remainder is cut to whole microseconds, not rounded: 1.2345678 s gives 1.234567.
  std::snprintf(buf, sizeof buf, "%lld.%06lld", static_cast<long long>(t / machine::kSecond),
                static_cast<long long>(t % machine::kSecond / machine::kMicro));
  return buf;
}

void Transcript::key_taken(const machine::Pc& pc, machine::Key key, std::string_view note) {
  ++count_;
  // A transcript that failed once writes no more: its reader (a pipe's) may be gone.
  if (!out_) return;
  errno = 0;  // the writes below leave theirs when one fails
  std::string screen = pc.screen_text();
  if (!screen.empty() && screen.back() != '\n') screen.push_back('\n');
  out_ << "=== key " << count_ << ' ' << token_for_key(key) << " t=" << virtual_seconds(pc.now())
       << '\n';
  if (!note.empty()) out_ << "--- " << note << '\n';
  out_ << screen;
  if (!out_.flush() && failure_ == 0) failure_ = errno != 0 ? errno : EIO;
}

}  // namespace korax::host
