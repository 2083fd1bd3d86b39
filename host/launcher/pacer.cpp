/*
 * Compares how far virtual and wall time have moved since a matched pair of origins; nap sets the
 * pair on its first call and again when the lag is too long, and set_speed matches anew so the new
 * factor does not rescale time already past.
 */
#include "host/launcher/pacer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace korax::host {

using machine::Nanos;

Pacer::Pacer(WallClock wall, int speed) : wall_(std::move(wall)), speed_(std::max(speed, 1)) {}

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

void Pacer::set_speed(int speed, Nanos virtual_now) {
  speed_ = std::max(speed, 1);
  match(virtual_now);
}

Nanos Pacer::ahead(Nanos virtual_now) const {
  return (virtual_now - virtual_origin_) - elapsed();
}

Nanos Pacer::nap(Nanos virtual_now) {
  if (!started_) match(virtual_now);
  const Nanos a = ahead(virtual_now);
  // At speed 4, 20 ms ahead means a 5 ms sleep.
  if (a > kSlack) return std::max<Nanos>(a / speed_, 1);  // never 0 while ahead
  if (a < -kMaxLag) match(virtual_now);
  return 0;
}

Nanos Pacer::wall_in_virtual() const { return virtual_origin_ + elapsed(); }

}  // namespace korax::host
