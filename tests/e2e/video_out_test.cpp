// --video-out: the run as a video. Lossless, its frames are --snapshot's pictures at the same
// virtual times and its sound is --audio-out's, sample for sample; the ordinary codecs make files
// of the length and streams ffprobe expects; a choice that cannot be written is refused before
// the run; the run report's page carries the video.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "machine/picture_file.h"
#include "tests/support/media_tool.h"

namespace korax {
namespace {

using testsupport::ffprobe_says;
using testsupport::quoted;
using testsupport::run_program;
using testsupport::slurp;
using testsupport::TestFolder;

// Runs the korax binary as a child process with --video-out and judges the files it leaves, with
// ffprobe and ffmpeg as independent readers. Each test makes its own folder, writes what input the
// run needs, builds a command with korax_line and checks the exit status before it trusts any
// output. The lossless test goes deepest: it takes key times from the transcript, finds the frame
// on screen at each one, and compares that frame with the snapshot and the sound track with the
// WAV. The others check codecs and length, refusals, and the video embedded in the report page.
std::string korax_line(const std::string& more) {
  return quoted(KORAX_BINARY) + " --disk " + quoted(KORAX_TEST_DISK_DIR) + more;
}

// The key times of a transcript, in seconds.
std::vector<double> key_times(const std::string& transcript) {
  // One entry for each key header, in transcript order, so entry 0 belongs to key-0001.png. A
  // transcript without headers gives an empty vector.
  std::vector<double> t;
  static const std::regex line(R"(=== key \d+ \S+ t=([0-9.]+))");
  for (std::sregex_iterator m(transcript.begin(), transcript.end(), line), end; m != end; ++m)
    t.push_back(std::stod((*m)[1]));
  return t;
}

TEST(VideoOut, LosslessFramesAreTheSnapshotsAndItsSoundIsTheWav) {
  TestFolder folder("video-out");
  // Keys typed well after the screens they answer are up (the bring-up takes some 6.5 s), so
  // that each screen stands a while before its key is taken: the sign-on, the prerequisites, the
  // card's first screens, with the tune through the speakers.
  folder.file("k.keys", "@1s Enter\n@10s Enter\n@3s Enter\n@3s Enter\n");
  const auto r = run_program(korax_line(" --keys " + quoted(folder / "k.keys") + " --transcript " +
                                        quoted(folder / "t.txt") + " --snapshot " + quoted(folder / "shots") +
                                        " --audio-out " + quoted(folder / "run.wav") + " --video-out " +
                                        quoted(folder / "run.mkv")),
                             folder);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> times = key_times(slurp(folder / "t.txt"));
  ASSERT_EQ(times.size(), 4u);

  // What ffprobe reads: FFV1 at 720 × 480, 70 frames a second; PCM at 48 kHz, two channels; as
  // long as the run.
  const std::string streams = ffprobe_says(folder / "run.mkv", "stream=codec_name,width,height,r_frame_rate,sample_rate,channels");
  // The match needs these fields on consecutive lines, in the order ffprobe prints them, so a
  // wrong value in any of them fails it.
  EXPECT_NE(streams.find("codec_name=ffv1\nwidth=720\nheight=480\nr_frame_rate=70/1"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=pcm_s16le\nsample_rate=48000\nchannels=2"), std::string::npos)
      << streams;
  const std::string format = ffprobe_says(folder / "run.mkv", "format=duration");
  // The text after the equals sign is the number of seconds. The run ends as its last key is
  // taken, so that key's time stands for the run's length.
  EXPECT_NEAR(std::stod(format.substr(format.find('=') + 1)), times.back(), 0.05) << format;

  // The frames written, with their times (each lasts until the next).
  std::vector<long> written;
  {
    std::istringstream pts(testsupport::output_of("ffprobe -v error -select_streams v -show_entries frame=pts -of csv=p=0 " +
                                                  quoted(folder / "run.mkv")));
    // Matroska times here are whole milliseconds, and rounding recovers the frame number at 70 a
    // second: 14 ms gives 0.98, so frame 1, and 29 ms gives 2.03, so frame 2.
    for (long ms; pts >> ms;) written.push_back(std::lround(ms * 70 / 1000.0));
  }
  // The search below starts at entry 0 and needs at least one frame.
  ASSERT_FALSE(written.empty());
  // Passthrough makes ffmpeg put out one picture per stored frame. Repeats added to fill a
  // constant rate would break the match between a picture's position and its entry in written.
  ASSERT_TRUE(testsupport::ffmpeg_writes("-i " + quoted(folder / "run.mkv") +
                                             " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb24",
                                         folder / "frames.rgb"));
  const std::string frames = slurp(folder / "frames.rgb");
  constexpr std::size_t kFrame = 720 * 480 * 3;
  ASSERT_EQ(frames.size(), written.size() * kFrame);
  for (std::size_t key = 0; key < times.size(); ++key) {
    // The number of the frame interval the key's time falls in. The small addition keeps a product
    // just under a whole number in the right interval: 139.9999999 counts as 140, not 139.
    const long k = static_cast<long>(std::floor(times[key] * 70 + 1e-6));
    // Ends at the last stored frame that starts no later than k, the one still showing then. With
    // frames stored at 0, 5 and 12 and k = 9, at becomes 1.
    std::size_t at = 0;
    while (at + 1 < written.size() && written[at + 1] <= k) ++at;
    char name[32];
    std::snprintf(name, sizeof name, "key-%04zu.png", key + 1);
    std::string why;
    const auto shot = machine::read_picture(folder / "shots" / name, why);
    ASSERT_TRUE(shot) << why;
    // The snapshot sits centred in the video frame: a 720 × 400 picture gives x0 = 0 and y0 = 40,
    // with 40 black lines above and below.
    const int x0 = (720 - shot->width) / 2, y0 = (480 - shot->height) / 2;
    long different = 0, black_around = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 720; ++x) {
        // Read as unsigned because plain char may be signed, and a channel value of 200 would then
        // compare as -56.
        const auto* px = reinterpret_cast<const unsigned char*>(&frames[at * kFrame + static_cast<std::size_t>(y * 720 + x) * 3]);
        const bool inside = x >= x0 && x < x0 + shot->width && y >= y0 && y < y0 + shot->height;
        if (!inside) {
          black_around += px[0] == 0 && px[1] == 0 && px[2] == 0;
          continue;
        }
        const machine::Rgb s = shot->at(x - x0, y - y0);
        different += px[0] != s.r || px[1] != s.g || px[2] != s.b;
      }
    EXPECT_EQ(different, 0) << name << " against the frame at " << times[key] << " s";
    // Every dot outside the picture must be black: for 720 × 400 that is 345600 - 288000 = 57600
    // dots.
    EXPECT_EQ(black_around, 720L * 480 - static_cast<long>(shot->width) * shot->height) << name;
  }

  // The sound, sample for sample.
  ASSERT_TRUE(testsupport::ffmpeg_writes("-i " + quoted(folder / "run.mkv") + " -map 0:a -f s16le", folder / "sound.raw"));
  const std::string sound = slurp(folder / "sound.raw");
  SF_INFO info{};
  SNDFILE* wav = sf_open((folder / "run.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  // libsndfile counts frames, and a stereo frame holds two samples.
  std::vector<short> samples(static_cast<std::size_t>(info.frames) * 2);
  ASSERT_EQ(sf_readf_short(wav, samples.data(), info.frames), info.frames);
  sf_close(wav);
  // Equal lengths come first, since memcmp reads sound.size() bytes from both buffers.
  ASSERT_EQ(sound.size(), samples.size() * 2);
  EXPECT_EQ(std::memcmp(sound.data(), samples.data(), sound.size()), 0);
  // Two silent tracks would also compare equal, so the test asks for real sound. Both channels are
  // counted: 48000 nonzero samples are half a second with both sounding.
  long heard = 0;
  for (const short s : samples) heard += s != 0;
  EXPECT_GT(heard, 48000) << "the tune sounds for a while";
}

TEST(VideoOut, TheOrdinaryCodecsFollowTheExtensionOrTheChoice) {
  TestFolder folder("video-out");
  folder.file("k.keys", "@1s Enter\n@1s Enter\n");
  struct Case {
    std::string file, options, video, audio;
  };
  // Empty options leave the codecs to the extension. The last case overrides the .mkv default,
  // which the lossless test shows to be FFV1 with PCM.
  const Case cases[] = {
      {"run.mp4", "", "h264", "aac"},
      {"run.webm", "", "vp9", "opus"},
      {"run-h264.mkv", " --video-codec h264 --video-rate 25", "h264", "aac"},
  };
  for (const Case& c : cases) {
    const auto r = run_program(korax_line(" --keys " + quoted(folder / "k.keys") + " --video-out " +
                                          quoted(folder / c.file) + c.options),
                               folder);
    ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
    const std::string says = ffprobe_says(folder / c.file, "stream=codec_name,width,height:format=duration");
    EXPECT_NE(says.find("codec_name=" + c.video + "\nwidth=720\nheight=480"), std::string::npos) << c.file << "\n" << says;
    EXPECT_NE(says.find("codec_name=" + c.audio), std::string::npos) << c.file << "\n" << says;
    // Only the format section was asked for a duration, so the first match is the file's; 9 is the
    // length of "duration=".
    const double duration = std::stod(says.substr(says.find("duration=") + 9));
    EXPECT_GT(duration, 2.0) << c.file;
    EXPECT_LT(duration, 8.0) << c.file;
  }
}

TEST(VideoOut, AChoiceThatCannotBeWrittenIsRefusedBeforeTheRun) {
  TestFolder folder("video-out");
  folder.file("k.keys", "Enter\n");
  folder.file("s.mkv", "{}");  // a scenario of any name
  const std::string keys = " --keys " + quoted(folder / "k.keys");
  struct Case {
    std::string options, says;
  };
  // Each text is looked for as part of the message, so the cases with a path in it give only the
  // fixed words.
  const Case cases[] = {
      {" --video-out " + quoted(folder / "run.avi"), "korax: --video-out needs a file ending in .mkv, .mp4 or .webm"},
      {" --video-out " + quoted(folder / "run.mp4") + " --video-codec ffv1",
       "korax: --video-codec ffv1 does not go in a mp4 file: h264"},
      {" --video-codec vp9", "korax: --video-codec goes with --video-out"},
      {" --video-out " + quoted(folder / "r.mkv") + " --video-rate 71",
       "korax: --video-rate takes a whole number of frames a second from 1 to 70, not '71'"},
      {" --scenario " + quoted(folder / "s.mkv") + " --video-out " + quoted(folder / "s.mkv"),
       "is the same file as --scenario"},
      {" --video-out " + quoted(folder / "none" / "run.mkv"), "korax: cannot write "},
  };
  for (const Case& c : cases) {
    const auto r = run_program(korax_line(keys + c.options), folder);
    EXPECT_EQ(r.status, 2) << c.options << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.options << ": " << r.err;
    // One line and no more: the refusal comes without a usage text or a second message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << "refused before the run";
  }
  // The refused run must leave the scenario as it was, though its name was also given as the
  // video's.
  EXPECT_EQ(slurp(folder / "s.mkv"), "{}");
}

TEST(VideoOut, TheRunReportsPageCarriesTheVideo) {
  TestFolder folder("video-out");
  const auto r = run_program(korax_line(" --operator auto --max-virtual 20 --report " + quoted(folder / "r.html") +
                                        " --video-out " + quoted(folder / "run.webm")),
                             folder);
  ASSERT_EQ(r.status, 3) << r.err;  // the time limit, with the page written
  const std::string page = slurp(folder / "r.html");
  EXPECT_NE(page.find("<section id=\"video\"><h2>The run as video</h2>"), std::string::npos);
  // The video is inside the page as a data URI, so the page plays without run.webm beside it.
  EXPECT_NE(page.find("<video controls preload=\"metadata\" src=\"data:video/webm;base64,"), std::string::npos);
}

}  // namespace
}  // namespace korax
