#pragma once
// The PC's speakers: the card's stereo audio output as one signal in virtual time, for whoever
// listens (a WAV file, the terminal's level meter, a test, an operator who judges by ear).
//
// The signal is handed out in blocks of samples with their virtual timestamps: sample i of a block
// sounds at start + i × 10^9 / rate nanoseconds (to within a nanosecond). The rate is the card's
// scan-line rate (15,734.27 a second for 525-line frames, 15,625 for 625 lines); it changes only
// where the card's video timing starts again. Blocks come in time order and do not overlap;
// every time that no block covers is silence (no card, a card whose logic is not running).
// Samples are in -1.0 … 1.0 (full scale of the card's output stage).
//
// Nothing is computed for the speakers while nobody listens. A listener hears from the moment it
// starts listening; catch_up(now) makes every listener hear everything before `now` (the card
// also catches up by itself before anything that changes its sound). A listener that keeps the
// signal and reads only parts of it (the operator's ears) may take the line input's stretches as
// LaterSamples, worked out where it reads them; when every listener does, the card hands them
// out so.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "machine/device.h"

namespace korax::machine {

// Samples that are worked out only when somebody reads them: a stretch of the signal that is a
// function of time alone (a line input heard through the card), which a listener that keeps a
// long memory of the signal but reads little of it need not pay for in full.
class LaterSamples {
 public:
  virtual ~LaterSamples() = default;
  // Samples first … first + count - 1 of the stretch, into left[0 … count) and right[0 … count).
  virtual void render(std::size_t first, std::size_t count, float* left, float* right) const = 0;
};

struct SpeakerBlock {
  Nanos start = 0;      // the virtual time of sample 0
  double rate = 0;      // samples a second
  std::size_t count = 0;
  const float* left = nullptr;
  const float* right = nullptr;
  // Samples [from, to) of the block are `samples`' first … first + (to - from) - 1, not worked
  // out yet (left and right hold 0 there). Only a listener that takes_later() is handed a block
  // with any.
  struct Later {
    std::size_t from = 0, to = 0;
    std::shared_ptr<const LaterSamples> samples;
    std::size_t first = 0;
  };
  std::span<const Later> later = {};

  // The virtual time of sample i.
  Nanos time_of(std::size_t i) const {
    return start + static_cast<Nanos>(static_cast<double>(i) * 1e9 / rate + 0.5);
  }
};

class SpeakerListener {
 public:
  virtual ~SpeakerListener() = default;
  virtual void hear(const SpeakerBlock& block) = 0;
  // Whether it takes blocks with samples still to be worked out (SpeakerBlock::later).
  virtual bool takes_later() const { return false; }
};

// What makes the sound (the card's audio section): brings the signal up to a time, handing the
// samples to the speakers (or only moving on, while nobody listens).
class SpeakerSource {
 public:
  virtual ~SpeakerSource() = default;
  virtual void speak_until(Nanos now) = 0;
};

class Speakers {
 public:
  void set_source(SpeakerSource* source) { source_ = source; }

  // The listener hears from `now` on. Listeners are owned by the caller and must stop listening
  // before they go.
  void listen(SpeakerListener* listener, Nanos now);
  void stop_listening(SpeakerListener* listener);
  bool listened() const { return !listeners_.empty(); }
  // Whether every listener takes samples worked out later (SpeakerBlock::later).
  bool all_take_later() const {
    for (const SpeakerListener* l : listeners_)
      if (!l->takes_later()) return false;
    return true;
  }

  // Every listener has heard everything before `now`.
  void catch_up(Nanos now) {
    if (source_) source_->speak_until(now);
  }

  // The source's side.
  void deliver(const SpeakerBlock& block) {
    for (SpeakerListener* l : listeners_) l->hear(block);
  }

 private:
  SpeakerSource* source_ = nullptr;
  std::vector<SpeakerListener*> listeners_;
};

// A listener that keeps everything it heard, for tests and for judging by ear: the blocks as they
// came, and the signal's level over a stretch of virtual time.
class SpeakerTape : public SpeakerListener {
 public:
  struct Stretch {
    Nanos start;
    double rate;
    std::vector<float> left, right;
    Nanos end() const {
      return start + static_cast<Nanos>(static_cast<double>(left.size()) * 1e9 / rate + 0.5);
    }
  };

  void hear(const SpeakerBlock& block) override;

  const std::vector<Stretch>& stretches() const { return stretches_; }
  // The root-mean-square level of one channel (0 left, 1 right) over [from, to); silence where
  // the tape has nothing.
  double rms(int channel, Nanos from, Nanos to) const;
  // The samples of one channel in [from, to) with their times, in order.
  struct Sample {
    Nanos time;
    float value;
  };
  std::vector<Sample> samples(int channel, Nanos from, Nanos to) const;

 private:
  std::vector<Stretch> stretches_;
};

}  // namespace korax::machine
