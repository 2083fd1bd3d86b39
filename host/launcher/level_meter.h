#pragma once
// The terminal's level meter: the speakers' left and right peak levels over the last tenth of a
// second of virtual time, as a line of text (decibels of full scale, −48 to 0), blank while
// nothing sounds.

#include <array>
#include <deque>
#include <string>

#include "machine/speakers.h"

namespace korax::host {

class LevelMeter : public machine::SpeakerListener {
 public:
  static constexpr machine::Nanos kWindow = 100 * machine::kMilli;
  static constexpr int kBars = 8;  // bar cells a channel

  void hear(const machine::SpeakerBlock& block) override;

  // The peak of each channel (0 left, 1 right) over the window that ends at `now`.
  std::array<float, 2> peaks(machine::Nanos now) const;
  // "L ▮▮▮▮▮··· R ▮▮▮▮····" (UTF-8), or as many blanks while the speakers are silent.
  std::string line(machine::Nanos now) const;
  static constexpr int kWidth = 2 * (2 + kBars) + 1;  // the line's columns

 private:
  static constexpr machine::Nanos kBucket = 10 * machine::kMilli;
  struct Bucket {
    std::int64_t index;  // time / kBucket
    std::array<float, 2> peak;
  };
  std::deque<Bucket> buckets_;
};

}  // namespace korax::host
