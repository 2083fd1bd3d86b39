#pragma once
// The machine's log of what a program did that the model does not know or does not model: an
// access to a port offset of the card with no register behind it, a value or a bit whose effect
// the card model leaves out, a command of an interrupt controller that the model accepts and
// ignores. Nothing here changes what the machine does; it says where a run went past the model.
//
// Each distinct entry (device and text) is kept once with how often it happened and when it
// first did. The log holds at most kMaxEntries distinct entries; what comes after is counted as
// dropped, so a program that floods the log costs bounded memory. A listener hears each entry
// the first time it happens and again at its 10th, 100th, 1000th … occurrence, so that a file
// written as things happen stays short whatever the flood.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korax::machine {

using Nanos = std::int64_t;

class MachineLog {
 public:
  static constexpr std::size_t kMaxEntries = 64;

  struct Entry {
    std::string device;  // "card", "pic 0x20" …
    std::string what;    // what happened, in the device's terms
    std::uint64_t count = 0;
    Nanos first = 0;     // virtual time of the first occurrence
  };

  void note(std::string_view device, std::string_view what, Nanos now) {
    for (Entry& e : entries_) {
      if (e.device == device && e.what == what) {
        ++e.count;
        if (listener_ && is_power_of_ten(e.count)) listener_(e, now);
        return;
      }
    }
    if (entries_.size() >= kMaxEntries) {
      ++dropped_;
      return;
    }
    entries_.push_back(Entry{std::string(device), std::string(what), 1, now});
    if (listener_) listener_(entries_.back(), now);
  }

  const std::vector<Entry>& entries() const { return entries_; }
  // Occurrences of distinct entries past the first kMaxEntries.
  std::uint64_t dropped() const { return dropped_; }
  void listen(std::function<void(const Entry&, Nanos now)> listener) { listener_ = std::move(listener); }

 private:
  static bool is_power_of_ten(std::uint64_t n) {
    while (n % 10 == 0) n /= 10;
    return n == 1;
  }

  std::vector<Entry> entries_;
  std::uint64_t dropped_ = 0;
  std::function<void(const Entry&, Nanos)> listener_;
};

}  // namespace korax::machine
