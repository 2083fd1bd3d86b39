/*
 * Maps virtual time to wall time through one pair of matched origins. Both start at 0, so ahead()
 * and wall_in_virtual() mean something only after match(), which the first nap() calls itself.
 */
#include "host/launcher/pacer.h"

#include <chrono>
#include <utility>

namespace korax::host {

using machine::Nanos;

Pacer::Pacer(WallClock wall) : wall_(std::move(wall)) {}

Pacer::WallClock Pacer::steady_wall_clock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

void Pacer::match(Nanos virtual_now) {
  wall_origin_ = wall_();
  virtual_origin_ = virtual_now;
  started_ = true;
}

Nanos Pacer::ahead(Nanos virtual_now) const {
  return (virtual_now - virtual_origin_) - (wall_() - wall_origin_);
}

Nanos Pacer::nap(Nanos virtual_now) {
  if (!started_) match(virtual_now);
  const Nanos a = ahead(virtual_now);
  // At 8 ms ahead the answer is all 8 ms, not the 3 ms above kSlack. At 60 ms behind the origins
  // stay, so the lag can be caught up.
  if (a > kSlack) return a;
  if (a < -kMaxLag) match(virtual_now);
  return 0;
}

Nanos Pacer::wall_in_virtual() const { return virtual_origin_ + (wall_() - wall_origin_); }

}  // namespace korax::host
