// A media file's sound track on a line input: read with FFmpeg's libraries when libsndfile does
// not read the file, or by track number; resampled to 48 kHz; a video file's sound laid on its
// picture's time line, so that the two go round together; files without the sound asked for
// refused with one line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "machine/machine.h"
#include "machine/video_file.h"
#include "tests/support/media_tool.h"

namespace korax::machine {
namespace {

using testsupport::ffmpeg_writes;
using testsupport::TestFolder;

AudioInput line_input_of(const TestFolder& folder, const std::string& input) {
  const Scenario s = parse_scenario(R"({"card": {"audio_inputs": [)" + input + R"(, "none"]}})", folder.path());
  return s.card->audio_inputs[0];
}

// The input's level (RMS, left channel) and its frequency (from zero crossings) over 50 ms from
// `at` seconds.
struct Heard {
  double rms = 0, hz = 0;
};
Heard heard(const AudioInput& in, double at, bool right = false) {
  const ToneStage flat;
  double sum = 0, before = 0;
  int crossings = 0;
  constexpr int kSamples = 2400;
  for (int i = 0; i < kSamples; ++i) {
    const Stereo s = line_signal(in, at + i / 48000.0, flat);
    const double v = right ? s.right : s.left;
    sum += v * v;
    if (i > 0 && (v >= 0) != (before >= 0)) ++crossings;
    before = v;
  }
  return {std::sqrt(sum / kSamples), crossings / 2.0 / 0.05};
}

TEST(SoundTrack, AVideoFilesSoundGoesRoundWithItsPicture) {
  TestFolder folder("sound-track");
  // Two seconds of picture, dark then bright at 1 s; a tone sounding while the picture is dark,
  // on a track that runs 0.3 s longer than the picture and, in the second file, starts 0.5 s
  // after it (the tone then from 0.5 to 1.5 s).
  struct Case {
    const char* name;
    double offset;
  };
  for (const Case c : {Case{"tape.mkv", 0.0}, Case{"late.mkv", 0.5}}) {
    const auto file = folder / c.name;
    const std::string late = c.offset > 0 ? "-itsoffset " + std::to_string(c.offset) + " " : "";
    ASSERT_TRUE(ffmpeg_writes(
        "-f lavfi -i \"nullsrc=s=64x48:r=25:d=2,geq=lum='if(lt(T\\,1)\\,40\\,200)':cb=128:cr=128\" " + late +
            "-f lavfi -i \"sine=f=1000:d=2.3,volume='if(lt(t\\,1)\\,0.5\\,0)':eval=frame\" -c:v ffv1 -c:a pcm_s16le",
        file));
    const AudioInput in = line_input_of(folder, std::string(R"({"wav": ")") + c.name + R"("})");
    ASSERT_TRUE(in.wav);
    EXPECT_EQ(in.wav->rate, 48000);
    EXPECT_EQ(in.wav->left.size(), 96000u) << "as long as the picture";
    const auto tape = VideoFile::open(file);
    for (int round = 0; round < 4; ++round)
      for (const double at : {0.2, 0.7, 1.2, 1.7}) {
        const double t = round * 2.0 + at;
        const bool tone = at >= c.offset && at < c.offset + 1.0;
        const Heard h = heard(in, t);
        // (FFmpeg's sine is at an eighth of full scale: here 0.044 RMS.)
        EXPECT_EQ(h.rms > 0.01, tone) << c.name << " at " << t << " s: " << h.rms;
        if (tone) {
          EXPECT_NEAR(h.hz, 1000, 30) << c.name << " at " << t;
        }
        const auto picture = tape->frame_at(static_cast<Nanos>(t * kSecond), 576).picture;
        EXPECT_EQ(picture->y[288 * 720 + 360] < 100, at < 1.0) << c.name << " at " << t;
      }
  }
}

TEST(SoundTrack, TracksFormatsAndChannelsAreTakenAsTheFileHasThem) {
  TestFolder folder("sound-track");
  // Two tracks (440 Hz, then a mono 880 Hz at 44.1 kHz) beside a picture; a compressed sound alone.
  const auto two = folder / "two.mkv";
  ASSERT_TRUE(ffmpeg_writes("-f lavfi -i testsrc=s=64x48:r=25:d=1 -f lavfi -i sine=f=440:d=1 "
                            "-f lavfi -i sine=f=880:d=1:sample_rate=44100 -map 0 -map 1 -map 2 -c:v ffv1 "
                            "-c:a:0 pcm_s16le -ac:a:0 2 -c:a:1 flac -ac:a:1 1",
                            two));
  ASSERT_TRUE(ffmpeg_writes("-f lavfi -i sine=f=660:d=1 -ac 2 -c:a libopus -b:a 96k", folder / "song.opus"));
  struct Case {
    std::string input;
    double hz;
    bool mono;
  };
  const Case cases[] = {
      {R"({"wav": "two.mkv"})", 440, false},
      {R"({"wav": "two.mkv", "track": 1})", 440, false},
      {R"({"wav": "two.mkv", "track": 2})", 880, true},
      {R"({"wav": "song.opus"})", 660, false},
  };
  for (const Case& c : cases) {
    const AudioInput in = line_input_of(folder, c.input);
    ASSERT_TRUE(in.wav) << c.input;
    EXPECT_EQ(in.wav->rate, 48000) << c.input;
    EXPECT_EQ(in.wav->right.empty(), c.mono) << c.input;
    const Heard left = heard(in, 0.5), right = heard(in, 0.5, true);
    EXPECT_NEAR(left.hz, c.hz, 30) << c.input;
    EXPECT_NEAR(right.hz, c.hz, 30) << c.input;
    EXPECT_GT(left.rms, 0.05) << c.input;  // an eighth of full scale: 0.088 RMS
  }
}

TEST(SoundTrack, AFileWithoutTheSoundAskedForIsRefusedWithOneLine) {
  TestFolder folder("sound-track");
  ASSERT_TRUE(ffmpeg_writes("-f lavfi -i testsrc=s=64x48:r=25:d=1 -c:v ffv1", folder / "silent.mkv"));
  ASSERT_TRUE(ffmpeg_writes("-f lavfi -i sine=d=1 -c:a pcm_s16le", folder / "one.wav"));
  folder.file("notes.mkv", "a note, not a tape\n");
  struct Case {
    std::string input, says;
  };
  const Case cases[] = {
      {R"({"wav": "silent.mkv"})", "silent.mkv: it holds no sound"},
      {R"({"wav": "one.wav", "track": 2})", "one.wav: it has no sound track 2"},
      {R"({"wav": "notes.mkv"})", "notes.mkv: it is not a picture, sound or video file FFmpeg reads"},
      {R"({"wav": "one.wav", "track": 0})", "'card.audio_inputs[0].track' must be an integer from 1 to 64"},
  };
  for (const Case& c : cases) {
    try {
      line_input_of(folder, c.input);
      ADD_FAILURE() << c.input << " was taken";
    } catch (const ScenarioError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace korax::machine
