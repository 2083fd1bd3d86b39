// A video file on a video input: the file's frames at their own times mapped onto the standard's
// frames (repeated or dropped), looping; an interlaced file's fields sent apart; frames decoded
// only when asked for; files that cannot be played refused with one line; a file that breaks
// under the run sends black and says why. The clips are made here with FFmpeg's own tool, each
// frame a flat grey of its own (frame N at luminance 16 + 16 N), so that the frame a picture shows
// can be read from any pixel of it.

#include "machine/video_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "machine/machine.h"
#include "machine/source_picture.h"
#include "tests/support/media_tool.h"

namespace korax::machine {
namespace {

using testsupport::ffmpeg_writes;
using testsupport::TestFolder;

constexpr int kGreys = 12;  // frames of distinct grey a clip has

// A clip of `frames` frames at `rate` a second, frame N grey 16 + 16 (N mod 12), in `options`'
// codec (lossless FFV1 by default).
// With `grain`, each pixel's luminance a little off at random (0 to 3 up), so that the file
// cannot be small.
std::filesystem::path numbered_clip(const TestFolder& folder, const std::string& name, int rate, int frames,
                                    const std::string& options = "-c:v ffv1", const std::string& size = "160x120",
                                    bool grain = false) {
  const auto file = folder / name;
  const std::string source = "nullsrc=s=" + size + ":r=" + std::to_string(rate) + ",trim=end_frame=" +
                             std::to_string(frames) + ",geq=lum='16+16*mod(N\\," + std::to_string(kGreys) +
                             ")" + (grain ? "+floor(random(1)*4)" : "") + "':cb=128:cr=128";
  EXPECT_TRUE(ffmpeg_writes("-f lavfi -i \"" + source + "\" " + options, file)) << name;
  return file;
}

// The source's luminance of a frame of each grey number, as it sends it.
const std::array<int, kGreys>& luminance_of_greys() {
  static const std::array<int, kGreys> greys = [] {
    std::array<int, kGreys> y{};
    for (int n = 0; n < kGreys; ++n) {
      RgbImage grey;
      grey.width = grey.height = 1;
      const auto v = static_cast<std::uint8_t>(std::lround((16.0 * n) * 255 / 219));
      grey.rgb = {v, v, v};
      y[static_cast<std::size_t>(n)] = source_picture_of(grey, 1)->y[0];
    }
    return y;
  }();
  return greys;
}

// Which grey (frame number mod 12) line `y` of a picture shows, or -1 for none within half a
// step.
int grey_of(const SourcePicture& p, int y) {
  const int got = p.y[static_cast<std::size_t>(y * p.width + p.width / 2)];
  for (int n = 0; n < kGreys; ++n)
    if (std::abs(got - luminance_of_greys()[static_cast<std::size_t>(n)]) <= 4) return n;
  return -1;
}

constexpr Nanos kNtscFrame = 1001 * kSecond / 30000, kPalFrame = 40 * kMilli;

TEST(VideoFile, EachStandardFrameShowsTheFilesFrameOfItsTimeRoundAndRound) {
  TestFolder folder("video-file");
  struct Case {
    int rate, lines;
  };
  // Slower than the standard (frames repeated), the same, faster (frames dropped).
  for (const Case c : {Case{24, 480}, Case{25, 576}, Case{50, 576}, Case{60, 480}, Case{15, 576}}) {
    const int frames = 2 * kGreys;
    const auto file = numbered_clip(folder, "n" + std::to_string(c.rate) + ".mkv", c.rate, frames);
    const auto tape = VideoFile::open(file);
    const std::string what = std::to_string(c.rate) + " a second on " + std::to_string(c.lines) + " lines";
    EXPECT_EQ(tape->frames(), frames) << what;
    EXPECT_NEAR(static_cast<double>(tape->length()) / kSecond, static_cast<double>(frames) / c.rate, 0.002) << what;
    EXPECT_FALSE(tape->interlaced()) << what;
    // Halfway through each of the file's frames, in the first and the third time round.
    for (int round : {0, 2})
      for (int n = 0; n < frames; ++n) {
        const Nanos t = round * tape->length() + (2 * n + 1) * kSecond / (2 * c.rate);
        const Tape::Frame f = tape->frame_at(t, c.lines);
        ASSERT_TRUE(f.picture) << what;
        EXPECT_TRUE(f.problem.empty()) << f.problem;
        EXPECT_EQ(f.picture->height, c.lines);
        EXPECT_EQ(grey_of(*f.picture, 10), n % kGreys) << what << ", frame " << n << ", round " << round;
        EXPECT_EQ(grey_of(*f.picture, c.lines - 10), n % kGreys) << what;
      }
    // At the standard's frames: never back, and as many steps as the file's rate makes.
    const Nanos period = c.lines == 576 ? kPalFrame : kNtscFrame;
    int before = grey_of(*tape->frame_at(0, c.lines).picture, 100), steps = 0, repeats = 0;
    const int standard_frames = static_cast<int>(tape->length() / period) - 1;
    for (int k = 1; k < standard_frames; ++k) {
      const int now = grey_of(*tape->frame_at(k * period, c.lines).picture, 100);
      const int step = (now - before + kGreys) % kGreys;
      EXPECT_LE(step, (c.rate * period + kSecond - 1) / kSecond) << what << " at frame " << k;
      steps += step;
      repeats += step == 0;
      before = now;
    }
    EXPECT_NEAR(steps, static_cast<double>(standard_frames - 1) * period * c.rate / kSecond, 1.5) << what;
    EXPECT_EQ(repeats > 0, c.rate * period < kSecond) << what;
  }
}

TEST(VideoFile, AnInterlacedFilesFieldsAreSentApartAtTheirOwnTimes) {
  TestFolder folder("video-file");
  // Fifty pictures a second woven into 25 interlaced frames, top field first: frame k's even lines
  // are picture 2k, its odd lines picture 2k + 1, 20 ms later.
  const auto file = folder / "woven.mkv";
  ASSERT_TRUE(ffmpeg_writes(
      "-f lavfi -i \"nullsrc=s=160x120:r=50,trim=end_frame=24,geq=lum='16+16*mod(N\\,12)':cb=128:cr=128,"
      "tinterlace=mode=interleave_top\" -c:v ffv1 -field_order tt",
      file));
  const auto tape = VideoFile::open(file);
  EXPECT_TRUE(tape->interlaced());
  EXPECT_EQ(tape->frames(), 12);
  for (int k = 0; k < 12; ++k) {
    // PAL: the standard's first field at the frame's start, its second 20 ms later.
    const Tape::Frame pal = tape->frame_at(k * kPalFrame + kMilli, 576);
    for (int y : {100, 300})
      EXPECT_EQ(grey_of(*pal.picture, y), (2 * k) % kGreys) << "frame " << k << " line " << y;
    for (int y : {101, 301})
      EXPECT_EQ(grey_of(*pal.picture, y), (2 * k + 1) % kGreys) << "frame " << k << " line " << y;
  }
  // NTSC's fields come every 16.7 ms: each takes the file's field showing at its own time.
  for (int k = 0; k < 12; ++k) {
    const Nanos t = k * kNtscFrame;
    const Tape::Frame ntsc = tape->frame_at(t, 480);
    const auto field_at = [&](Nanos u) { return static_cast<int>((u % tape->length()) / (20 * kMilli)) % kGreys; };
    EXPECT_EQ(grey_of(*ntsc.picture, 200), field_at(t)) << "frame " << k;
    EXPECT_EQ(grey_of(*ntsc.picture, 201), field_at(t + kNtscFrame / 2)) << "frame " << k;
  }
}

TEST(VideoFile, OnlyTheFramesAskedForAreDecodedAndAFewKept) {
  TestFolder folder("video-file");
  // An ordinary compressed clip, a key frame every 12: frames between are decoded from the key
  // frame before them.
  const auto file = numbered_clip(folder, "long.mkv", 25, 240, "-c:v libx264 -g 12 -pix_fmt yuv420p");
  const auto tape = VideoFile::open(file);
  EXPECT_EQ(tape->decoded(), 1u);  // the first, to know that the file plays
  EXPECT_EQ(tape->scaled(), 0u);
  const Tape::Frame a = tape->frame_at(100 * kPalFrame + kMilli, 576);
  EXPECT_EQ(grey_of(*a.picture, 50), 100 % kGreys);
  const std::uint64_t after_one = tape->decoded();
  EXPECT_LE(after_one, 1u + 12u);  // from the key frame at 96 at most
  // The same frame again costs nothing; the next ones a frame each.
  tape->frame_at(100 * kPalFrame + 2 * kMilli, 576);
  EXPECT_EQ(tape->decoded(), after_one);
  EXPECT_EQ(tape->scaled(), 1u);
  for (int k = 101; k < 106; ++k) EXPECT_EQ(grey_of(*tape->frame_at(k * kPalFrame, 576).picture, 50), k % kGreys);
  EXPECT_EQ(tape->decoded(), after_one + 5);
  // Back to an early frame, and far ahead: a seek each, not a decoding of all between.
  EXPECT_EQ(grey_of(*tape->frame_at(3 * kPalFrame, 576).picture, 50), 3);
  EXPECT_EQ(grey_of(*tape->frame_at(230 * kPalFrame, 576).picture, 50), 230 % kGreys);
  EXPECT_LE(tape->decoded(), after_one + 5 + 2 * 13);
}

TEST(VideoFile, AFileThatCannotBePlayedIsRefusedWithOneLine) {
  TestFolder folder("video-file");
  const auto good = numbered_clip(folder, "good.mkv", 25, 12);
  const auto cut = folder / "cut.mkv";
  std::filesystem::copy_file(good, cut);
  std::filesystem::resize_file(cut, 200);
  folder.file("notes.mkv", "this is a note about a tape, not a tape\n");
  ASSERT_TRUE(ffmpeg_writes("-f lavfi -i sine=d=0.2", folder / "sound.wav"));
  numbered_clip(folder, "huge.mkv", 25, 2, "-c:v ffv1", "4112x16");
  // Files that name other files: a playlist and a list of files, each naming the good tape.
  folder.file("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\ngood.mkv\n#EXT-X-ENDLIST\n");
  folder.file("list.ffconcat", "ffconcat version 1.0\nfile good.mkv\n");
  struct Case {
    std::string file, says;
  };
  const Case cases[] = {
      {"absent.mkv", "absent.mkv: it does not exist"},
      {"notes.mkv", "notes.mkv: it is not a picture, sound or video file FFmpeg reads"},
      {"cut.mkv", "cut.mkv: "},
      {"sound.wav", "sound.wav: it holds no video"},
      {"huge.mkv", "huge.mkv: its picture is 4112 × 16 dots: at most 4096 × 4096 is taken"},
      {"list.m3u8", "list.m3u8: it names other files (hls): give the file itself"},
      {"list.ffconcat", "list.ffconcat: it names other files (concat): give the file itself"},
  };
  for (const Case& c : cases) {
    const std::string scenario =
        R"({"card": {"inputs": [{"standard": "pal", "video": ")" + c.file + R"("}, "none", "none"]}})";
    try {
      parse_scenario(scenario, folder.path());
      ADD_FAILURE() << c.file << " was taken";
    } catch (const ScenarioError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("'card.inputs[0].video' cannot be played: "), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
  // A tape and a picture at once are one source too many.
  EXPECT_THROW(parse_scenario(R"({"card": {"inputs": [{"standard": "pal", "video": "good.mkv", "picture": "a.png"},
                                 "none", "none"]}})",
                              folder.path()),
               ScenarioError);
}

TEST(VideoFile, AFileCutShortUnderTheRunSendsBlackAndSaysWhy) {
  TestFolder folder("video-file");
  const auto file = numbered_clip(folder, "tape.mkv", 25, 48, "-c:v ffv1", "640x480", true);
  const auto tape = VideoFile::open(file);
  ASSERT_GT(std::filesystem::file_size(file), 1u << 20);  // far more than is read ahead
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 3);
  const Tape::Frame early = tape->frame_at(kMilli, 576);  // decoded when it was opened
  EXPECT_EQ(grey_of(*early.picture, 10), 0);
  const Tape::Frame late = tape->frame_at(45 * kPalFrame + kMilli, 576);
  ASSERT_TRUE(late.picture);
  EXPECT_NE(late.problem.find("tape tape.mkv: frames are sent black: "), std::string::npos) << late.problem;
  RgbImage black;
  black.width = black.height = 1;
  black.rgb = {0, 0, 0};
  const auto dark = source_picture_of(black, 576);
  EXPECT_EQ(late.picture->y[100 * 720 + 360], dark->y[0]);
  EXPECT_EQ(late.picture->a[100 * 720 + 360], dark->a[0]);
}

}  // namespace
}  // namespace korax::machine
