#pragma once
// The card's video timing, computed from the virtual clock when read: frames of 1001/30000 s
// (525 lines, 29.97 Hz) or 1/25 s (625 lines), each of two fields, each field of two quarters.
// The frame toggle (reg_status bit 2) is low in the first half of a frame and high in the
// second, one low-high period per frame (the audio engine moves one sample per scan line, 525 or
// 625, per period); the field toggle (bit 1) is low in the first half of each field and high in
// the second, one period per field. Frames count from the last restart: the end of a reset
// pulse on reg_tvmode, or a change of reg_vidfmt. While the reset pulse is held both toggles
// read 0 and no frame begins.

#include <climits>
#include <cstdint>
#include <optional>

#include "machine/card/card_scenario.h"
#include "machine/device.h"

namespace korax::machine {

class VideoTiming {
 public:
  void restart(Nanos now, bool lines625) {
    epoch_ = now;
    lines625_ = lines625;
    held_ = false;
    cache_end_ = cache_start_ = 0;
  }
  void hold() { held_ = true; }
  bool held() const { return held_; }
  bool lines625() const { return lines625_; }

  // The quarter-frame index at `now` (-1 while held).
  std::int64_t quarter(Nanos now) {
    if (held_) return -1;
    if (now >= cache_start_ && now < cache_end_) return cache_q_;
    const std::int64_t q = (now - epoch_) * den() / num();
    cache_q_ = q;
    cache_start_ = quarter_start(q);
    cache_end_ = quarter_start(q + 1);
    return q;
  }
  std::int64_t frame(Nanos now) {
    const std::int64_t q = quarter(now);
    return q < 0 ? 0 : q / 4;
  }
  // The level of timing bit 1 or 2 at `now`.
  bool level(int bit, Nanos now) {
    const std::int64_t q = quarter(now);
    if (q < 0) return false;
    return bit == 1 ? (q & 1) != 0 : ((q >> 1) & 1) != 0;
  }
  // The first time after `after` at which the bit rises (or falls); kNever while held.
  Nanos next_edge(int bit, bool rising, Nanos after) {
    const std::int64_t q0 = quarter(after);
    if (q0 < 0) return kNever;
    for (std::int64_t q = q0 + 1;; ++q) {
      const bool now_level = bit == 1 ? (q & 1) != 0 : ((q >> 1) & 1) != 0;
      const bool before = bit == 1 ? ((q - 1) & 1) != 0 : (((q - 1) >> 1) & 1) != 0;
      if (now_level != before && now_level == rising) return quarter_start(q);
    }
  }
  Nanos quarter_start(std::int64_t q) const { return epoch_ + (q * num() + den() - 1) / den(); }

 private:
  // A quarter frame lasts num()/den() ns: 1001/120000 s, or 10 ms.
  std::int64_t num() const { return lines625_ ? 10'000'000 : 25'025'000; }
  std::int64_t den() const { return lines625_ ? 1 : 3; }

  Nanos epoch_ = 0;
  bool lines625_ = false;
  bool held_ = false;
  std::int64_t cache_q_ = 0;
  Nanos cache_start_ = 0;
  Nanos cache_end_ = 0;
};

// The fault of a timing bit that stops (CardFaults::TimingStop), in one place: the card asks it
// for the bit's level and for the frame toggle's next rise, and tells it of sampling writes.
class StoppedTimingBit {
 public:
  explicit StoppedTimingBit(const std::optional<CardFaults::TimingStop>& fault) : fault_(fault) {
    if (fault_ && fault_->after_sampling_writes == 0) stop_at_ = INT64_MIN;
  }

  // reg_status was written with bit 0 set: the k-th such write lets the bit run through one more
  // rising edge, after which it holds its level.
  void sampling_on(VideoTiming& timing, Nanos now) {
    if (!fault_ || ++writes_ != fault_->after_sampling_writes) return;
    const int bit = fault_->bit;
    const Nanos rise = timing.next_edge(bit, true, now);
    stop_at_ = fault_->level ? rise
               : rise == kNever ? kNever
                                : timing.next_edge(bit, false, rise);
  }
  // The level of timing bit 1 or 2 at `now`.
  bool level(VideoTiming& timing, int bit, Nanos now) const {
    if (fault_ && fault_->bit == bit && now >= stop_at_) return fault_->level != 0;
    return timing.level(bit, now);
  }
  // From when the stopped bit holds its level (kNever: it has not stopped and is not due to).
  Nanos stops_at() const { return fault_ ? stop_at_ : kNever; }
  // The frame toggle's next rise after `after`; kNever once it has stopped.
  Nanos frame_rise(VideoTiming& timing, Nanos after) const {
    const Nanos t = timing.next_edge(2, true, after);
    return fault_ && fault_->bit == 2 && t > stop_at_ ? kNever : t;
  }

 private:
  std::optional<CardFaults::TimingStop> fault_;
  int writes_ = 0;
  Nanos stop_at_ = kNever;  // the bit holds its level from here on
};

}  // namespace korax::machine
