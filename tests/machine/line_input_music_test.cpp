// The built-in music and the steady tone are worked out from a sine table; they must stay the
// programme they are, the library's sine for every partial, to well within a digitizer's step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "machine/sources/line_input.h"

namespace korax::machine {
namespace {

struct Rate {
  const char* name;
  double hz;
};

struct Setting {
  std::uint8_t bass, treble;
};

AudioInput tone(double hz, double level_db) {
  AudioInput in;
  in.kind = AudioInput::Kind::Tone;
  in.hz = hz;
  in.level_db = level_db;
  return in;
}

// Over nine seconds (past the end of the 8-second round) at both line rates, and a stretch at the
// speakers' 48 kHz from far into a run, with the tone stage flat, at both extremes and crossed,
// as the source sends it and through the card's coupling.
TEST(LineInputMusic, TableSinesMatchThePlainProgrammeAtTheCardsRates) {
  const Rate rates[] = {{"525 lines", 15734.264}, {"625 lines", 15625.0}};
  const Setting settings[] = {{7, 7}, {15, 15}, {0, 0}, {15, 0}, {2, 12}};
  const AudioInput inputs[] = {AudioInput::music(), tone(1000, -6), tone(440, -12),
                               tone(7123.5, 0)};
  for (const Coupling coupling : {Coupling::Direct, Coupling::Ac}) {
    for (const Setting& s : settings) {
      const ToneStage stage = ToneStage::of(s.bass, s.treble);
      for (const AudioInput& in : inputs) {
        const auto compare = [&](double rate, double from, double seconds,
                                 const std::string& what) {
          double worst = 0, loudest = 0;
          const auto n = static_cast<long>(seconds * rate);
          for (long i = 0; i < n; ++i) {
            const double t = from + static_cast<double>(i) / rate;
            const Stereo fast = line_signal(in, t, stage, coupling);
            const Stereo plain = plain_line_signal(in, t, stage, coupling);
            worst = std::max({worst, std::abs(fast.left - plain.left),
                              std::abs(fast.right - plain.right)});
            loudest = std::max({loudest, std::abs(plain.left), std::abs(plain.right)});
          }
          SCOPED_TRACE(what + ", bass " + std::to_string(s.bass) + " treble " +
                       std::to_string(s.treble) + ", input kind " +
                       std::to_string(static_cast<int>(in.kind)) + " at " + std::to_string(in.hz));
          EXPECT_LT(worst, 1e-9);
          // The comparison sees a signal, not silence on both sides.
          EXPECT_GT(loudest, 0.1);
        };
        const double seconds = in.kind == AudioInput::Kind::Music ? 9.0 : 1.0;
        const std::string through = coupling == Coupling::Ac ? ", coupled" : "";
        for (const Rate& r : rates) compare(r.hz, 0.0, seconds, r.name + through);
        compare(48000.0, 7199.0, 0.5, "48 kHz after two hours" + through);
      }
    }
  }
}

}  // namespace
}  // namespace korax::machine
