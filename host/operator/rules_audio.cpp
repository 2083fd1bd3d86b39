// The rules of tests 21 and 22: the tune on each channel, the line audio and its playback.

#include "host/operator/rules.h"

#include <algorithm>

#include "host/operator/measures.h"

namespace korax::op {
namespace {

using machine::Rgb;
using machine::RgbImage;

// ---- Tests 21 and 22 -------------------------------------------------------------------------

// A level a person hears at the speakers, in dB of full scale: a line source at -44 dBFS is
// plainly heard, one at -70 is not; through the volume the diagnostics set (13 dB down: -57 and
// -83 dBFS at the speakers) the threshold lies halfway, 13 dB from each.
constexpr double kHeardDb = -70.0;
// How much of a channel the known signal must explain where it lies: a healthy card's playback is
// the signal itself (0.99 and more); a signal that is not there correlates near 0.
constexpr double kTuneCorrelation = 0.5;
// The longest stretch before a question that it can be about (the ears remember 30 s).
constexpr Nanos kLongestPlayback = 20 * machine::kSecond;

// The playback of test 21 on one channel: from the key before the question (the playback starts
// after it) to the answer (the card's buffers may still play for a moment after the program has
// asked), the project's tune by its waveform, loud enough to hear.
bool channel_plays_tune(Seen& s, int channel) {
  const Nanos from = std::max(s.since, s.asked - kLongestPlayback);
  const std::vector<float> heard = s.ears.samples(channel, from, s.now);
  const Found f = find_signal(heard, tune_waveform(), heard.empty() ? 0 : heard.size() - 1);
  s.note = format("%s channel: the tune's waveform at %.1f dBFS, correlation %.2f",
                  channel == 1 ? "right" : "left", f.level_db, f.correlation);
  return f.level_db > kHeardDb && f.correlation >= kTuneCorrelation;
}

bool right_channel_audio(Seen& s) { return channel_plays_tune(s, 1); }
bool left_channel_audio(Seen& s) { return channel_plays_tune(s, 0); }

// What the speakers played during the recording: the last four seconds before the question.
constexpr Nanos kRecording = 4 * machine::kSecond;
// The part of it the playback is compared with (its last three seconds), and how soon after the
// answer to 220 its playback must start: the recording's first second plays first.
constexpr Nanos kRecordedPiece = 3 * machine::kSecond;
constexpr Nanos kPieceStartsBy = 2500 * machine::kMilli;
// The playback is the same sound when it follows the recording's waveform (a healthy card's
// 8-bit copy: 0.9 and more) at nearly its level (the digitizer's copy is the mean of the two
// channels, as the speakers mixed are here).
constexpr double kSameCorrelation = 0.7;
constexpr double kSameLevelDb = 6.0;

bool line_audio(Seen& s) {
  s.memory.line_heard = s.asked;
  s.memory.line_answered = s.now;
  const double db = level_db(s.ears.samples(2, s.asked - kRecording, s.asked));
  s.note = format("the speakers at %.1f dBFS during the recording", db);
  return db > kHeardDb;
}

bool same_audio(Seen& s) {
  if (s.memory.line_heard < 0) {
    s.note = "no line audio was heard before";
    return false;
  }
  const Nanos heard = s.memory.line_heard, answered = s.memory.line_answered;
  const std::vector<float> before = s.ears.samples(2, heard - kRecordedPiece, heard);
  const std::vector<float> played = s.ears.samples(2, answered, s.asked);
  const std::size_t by = s.ears.samples(2, answered, answered + kPieceStartsBy).size();
  const double recorded_db = level_db(before);
  const Found f = find_signal(played, before, by);
  s.note = format("the recording at %.1f dBFS; in the playback at %.1f dBFS, correlation %.2f",
                  recorded_db, f.level_db, f.correlation);
  return recorded_db > kHeardDb && f.level_db > kHeardDb &&
         f.level_db >= recorded_db - kSameLevelDb && f.correlation >= kSameCorrelation;
}
}  // namespace

// The measures are the README's table too.
std::span<const Rule> rules_audio() {
  static const Rule rules[] = {
    {{210, "Did you hear Right Channel audio? (Y/N)", "",
      "from the key before the question (at most 20 s back) until the answer, the project's tune "
      "found by its waveform in the right channel, sample by sample at the card's rate: "
      "correlation at least 0.5 where it lies, its part louder than -70 dBFS", false},
     right_channel_audio},
    {{211, "Did you hear Left Channel audio?  (Y/N)", "", "as for 210, on the left channel", false},
     left_channel_audio},
    {{220, "Did you hear line audio? (Y/N)", "",
      "the speakers (both channels) louder than -70 dBFS over the 4 s of the recording before "
      "the question", false},
     line_audio},
    {{221, "Did you hear the same audio from the previous step? (Y/N)", "",
      "the last 3 s heard during the recording (louder than -70 dBFS), found by its waveform in "
      "what played from the answer to 220 until the question, starting within 2.5 s: correlation "
      "at least 0.7, its part louder than -70 dBFS and at most 6 dB below the recording", false},
     same_audio},
  };
  return rules;
}

}  // namespace korax::op
