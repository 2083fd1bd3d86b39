// The rules of tests 21 and 22: the tune on each channel, the line audio and its playback.

#include "host/operator/rules.h"

#include <algorithm>

#include "host/operator/measures.h"

namespace korax::op {
namespace {

using machine::Rgb;
using machine::RgbImage;

// ---- Tests 21 and 22 -------------------------------------------------------------------------

// How much of a channel the known signal must explain where it lies: a healthy card's playback is
// the signal itself (0.99 and more); a signal that is not there correlates near 0 (the channels
// swapped: what leaks of the other channel's playback, 0.17).
constexpr double kTuneCorrelation = 0.5;
// The longest stretch before a question that it can be about (the ears remember 30 s).
constexpr Nanos kLongestPlayback = 20 * machine::kSecond;

// The playback of test 21 on one channel: from the key before the question (the playback starts
// after it) to the answer (the card's buffers may still play for a moment after the program has
// asked), the project's tune by its waveform, loud enough to hear.
bool channel_plays_tune(Seen& s, int channel) {
  const Recognised tune =
      tune_in_channel(s.ears, channel, std::max(s.since, s.asked - kLongestPlayback), s.now);
  const char* const name = channel == 1 ? "right" : "left";
  const bool yes = tune.lufs > kHeardLufs && tune.correlation >= kTuneCorrelation;
  // A channel that carried no sound at all has nothing to correlate the tune with: said so in
  // place of a correlation of -1, which reads like the tune inverted.
  const std::string found =
      tune.correlation <= -1
          ? format("silent (-120 dBFS), the tune's waveform at %.1f LUFS", tune.lufs)
          : format("the tune's waveform at %.1f LUFS, correlation %.2f", tune.lufs, tune.correlation);
  // In plain words first when the tune is not heard.
  const char* const plainly = yes                                   ? "%s channel: "
                              : tune.correlation < kTuneCorrelation ? "no tune in the %s channel: "
                                                                    : "the tune too quiet in the %s channel: ";
  s.note = format(plainly, name) + found;
  return yes;
}

bool right_channel_audio(Seen& s) { return channel_plays_tune(s, 1); }
bool left_channel_audio(Seen& s) { return channel_plays_tune(s, 0); }

// What the speakers played during the recording: the last four seconds before the question.
constexpr Nanos kRecording = 4 * machine::kSecond;
// The part of it the playback is compared with (its last three seconds), and how soon after the
// answer to 220 its playback must start: the recording's first second plays first.
constexpr Nanos kRecordedPiece = 3 * machine::kSecond;
constexpr Nanos kPieceStartsBy = 2500 * machine::kMilli;
// The playback is the same sound when it follows the recording's waveform, as no other sound
// does: a healthy card's 8-bit copy 0.95 and more, of a sound a few of the digitizer's steps
// high (grainy, plainly the same) 0.66; a dead digitizer's 0.06. Quieter or not, it is the same
// sound if it is heard.
constexpr double kSameCorrelation = 0.4;

// Line audio is heard when the recording's loudest moment is: a steady level (DC on an input)
// or a drift below hearing is not, a faint sound in bursts is.
bool line_audio(Seen& s) {
  s.memory.line_heard = s.asked;
  s.memory.line_answered = s.now;
  const double lufs = loudest_lufs(s.ears, s.asked - kRecording, s.asked);
  const bool heard = lufs > kHeardLufs;
  s.note = format("%sthe speakers at %.1f LUFS (the loudest 400 ms) during the recording",
                  heard ? "" : "no line audio heard: ", lufs);
  return heard;
}

bool same_audio(Seen& s) {
  if (s.memory.line_heard < 0) {
    s.note = "no line audio was heard before";
    return false;
  }
  const Nanos heard = s.memory.line_heard, answered = s.memory.line_answered;
  const Nanos piece = heard - kRecordedPiece;
  const double recorded = loudest_lufs(s.ears, piece, heard);
  const Recognised r = piece_in(s.ears, piece, heard, answered, s.asked, kPieceStartsBy);
  const bool same = recorded > kHeardLufs && r.lufs > kHeardLufs && r.correlation >= kSameCorrelation;
  // In plain words first when it is not the same sound: what was missing.
  const char* why = same                               ? ""
                    : recorded <= kHeardLufs               ? "nothing heard to record: "
                    : r.correlation <= -1                  ? "no playback: "
                    : r.correlation < kSameCorrelation     ? "the playback is not the recording: "
                                                           : "the playback too quiet to hear: ";
  // Silence has nothing to correlate the recording with (no correlation of -1, which would read
  // like the recording inverted).
  s.note = r.correlation <= -1
               ? format("%sthe recording at %.1f LUFS; in the playback at %.1f LUFS, silent", why,
                        recorded, r.lufs)
               : format("%sthe recording at %.1f LUFS; in the playback at %.1f LUFS (%.1f dB), "
                        "correlation %.2f",
                        why, recorded, r.lufs, r.gain_db, r.correlation);
  return same;
}
}  // namespace

// The measures are the README's table too.
std::span<const Rule> rules_audio() {
  static const Rule rules[] = {
    {{210, "Did you hear Right Channel audio? (Y/N)", "",
      "from the key before the question (at most 20 s back) until the answer, the project's tune "
      "found by its waveform in the right channel, sample by sample at the card's rate: "
      "correlation at least 0.5 where it lies, its part heard (louder than -74 LUFS)", false},
     right_channel_audio},
    {{211, "Did you hear Left Channel audio?  (Y/N)", "", "as for 210, on the left channel", false},
     left_channel_audio},
    {{220, "Did you hear line audio? (Y/N)", "",
      "the speakers (both channels) heard during the 4 s of the recording before the question: "
      "the loudest 400 ms louder than -74 LUFS, of what is audible (below 20 Hz taken out)", false},
     line_audio},
    {{221, "Did you hear the same audio from the previous step? (Y/N)", "",
      "the last 3 s heard during the recording (louder than -74 LUFS), found by its waveform in "
      "what played from the answer to 220 until the question, starting within 2.5 s, both as "
      "heard (below 20 Hz taken out): correlation at least 0.4, its part louder than -74 LUFS",
      false},
     same_audio},
  };
  return rules;
}

}  // namespace korax::op
