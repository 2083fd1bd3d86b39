#pragma once
// What the operator has before it when it answers a question: the two looks at the screen and
// the text read on the first, what its ears heard, the moments that matter, what it remembers
// from earlier questions, and what it knows of the sources on its table. A rule reads what it
// needs from here and writes back what it found and where it looked.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/operator/automatic_operator.h"
#include "host/operator/hearing.h"
#include "host/operator/source_match.h"
#include "machine/rgb.h"

namespace korax::op {

using machine::Nanos;

constexpr double kGlance = 1.0;      // how long the operator looks at a new screen first
constexpr double kSecondLook = 0.5;  // then again, to see what moves

struct Seen {
  const machine::RgbImage& first;        // the picture after a moment's glance
  const machine::RgbImage& later;        // half a second later
  const std::vector<std::string>& text;  // the text read on the first
  const Ears& ears;                      // what the speakers played
  Nanos since = 0;                       // when the key before the question went in
  Nanos asked = 0;   // when the question came up (the operator's glance began)
  Nanos now = 0;     // when the operator answers
  Remembered& memory;                // what earlier questions left, and what this one leaves
  const Senses* senses = nullptr;    // what it knows of the sources (none: nothing)
  std::string note = {};             // what the rule found, for the record
  std::vector<Region> regions = {};  // where it looked, for the record (optional)
  // The sources' pictures at the moments compared, each made once for all the rule's comparisons.
  std::map<std::pair<int, Nanos>, std::optional<SourceLines>> frames = {};
};

// The picture the source on `input` sent at `t`, as the operator knows it; null where none with
// a picture is plugged in.
SourceLines* source_at(Seen& s, int input, Nanos t);

// The first look's time: half a second before the answer.
Nanos first_look(const Seen& s);

// Judged against the source known to be plugged in: its picture on at least this share of the
// screen's blocks.
constexpr double kSourceShown = 0.9;
// A screen white or black whole, a fill or a negative shows no picture whatever the fit says:
// the screen's light and shade follows the source's as the card shows it (the likeness) at least
// this much. A mostly black picture shown as it is follows it as closely as a bright one; so do
// two flat halves of colour whose luminances differ little (the fit's gain from the luminance
// alone is low there: the colour tells them apart), at a gain from the source's luminance of at
// least kLeastGain: a negative is no picture.
constexpr double kLeastGain = 0.1;
constexpr double kLeastLikeness = 0.3;
// What is missing shows where it hangs together: the largest patch of blocks that are not the
// source's picture (a band, a corner) at most this share of the blocks; a healthy card misses a
// block here and there at sharp edges, never a patch.
constexpr double kLargestMiss = 0.04;
// Colour as a person sees it: a source with visible colour (CIELAB chroma of kVisibleChroma or
// more) on at least kLeastColouredBlocks of the blocks, however small its coloured part (a grey
// source has none: N), and on that part the screen keeps at least kChromaKept of its chroma; a
// black-and-white picture keeps less.
constexpr int kLeastColouredBlocks = 10;
constexpr double kChromaKept = 0.4;

// How long before a look the frame it shows may have left a moving source, in steps.
constexpr Nanos kShownLate = 400 * machine::kMilli;
constexpr Nanos kLateStep = 50 * machine::kMilli;

// The picture the source sends that the screen shows best over [x0, x1) × [y0, y1) (of the
// sources plugged in, the one it matches most), at the first look; none when no source with a
// picture is known. `moving` tells whether that source's picture changes between the two looks.
struct SourceSeen {
  SourceMatch match;
  int input = 0;
  bool moving = true;
};
std::optional<SourceSeen> source_seen(Seen& s, int x0, int x1, int y0, int y1,
                                      const std::vector<bool>* skip = nullptr, Placement at = {});

}  // namespace korax::op
