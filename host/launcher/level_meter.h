#pragma once
// The speakers' level meter: their left and right peak levels over the last tenth of a second
// of virtual time, as a line of text (decibels of full scale, −48 to 0), blank while nothing
// sounds; and the strip of each channel's level over the last kHistory, which the window and the
// terminal show while the screen asks what was heard, so that it can be judged by looking.

#include <array>
#include <deque>
#include <string>
#include <vector>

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

  static constexpr machine::Nanos kHistory = 4 * machine::kSecond;
  // Each channel's peak over `columns` equal spans of the kHistory that ends at `now`, oldest
  // first.
  std::vector<std::array<float, 2>> history(machine::Nanos now, int columns) const;
  // The strip as a line as wide as line(): "L ▁▃▇█▅▁ ▁ R ▁▂▆█▄▁ ▁" (UTF-8), a span a column, its
  // level in eighths of a cell from −48 dB (▁) to 0 dB (█), a blank where it was silent.
  std::string strip(machine::Nanos now) const;
  // A peak's place on the meter's scale, 0 (−48 dB or quieter) to 1 (full scale).
  static double scale(float peak);

 private:
  static constexpr machine::Nanos kBucket = 10 * machine::kMilli;
  struct Bucket {
    std::int64_t index;  // time / kBucket
    std::array<float, 2> peak;
  };
  std::deque<Bucket> buckets_;  // the last kHistory
};

}  // namespace korax::host
