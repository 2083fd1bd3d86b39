// A tape on the bench: a video file made here with FFmpeg's own encoder on V1 shows on test 6's
// screens frame for frame as the source sends it, and a healthy card passes the whole normal run
// under the automatic operator with a moving scene on V1 and the same file's sound on line input 1.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <string>

#include "machine/card/pel_colour.h"
#include "machine/source_picture.h"
#include "tests/diag/video_fixture.h"
#include "tests/support/media_tool.h"

namespace korax::diag::testing {
namespace {

using testsupport::ffmpeg_writes;
using testsupport::quoted;
using testsupport::TestFolder;

constexpr int kTapeGreys = 12;

// The monitor colour of the source's grey number n (luminance 16 + 16 n in the file), as the card
// shows a sampled grey at the 8444's unity levels.
machine::Rgb tape_grey_shown(int n) {
  machine::RgbImage grey;
  grey.width = grey.height = 1;
  const auto v = static_cast<std::uint8_t>(std::lround(16.0 * n * 255 / 219));
  grey.rgb = {v, v, v};
  const auto sent = machine::source_picture_of(grey, 1);
  return machine::pel::to_rgb(sent->y[0], sent->a[0], sent->b[0]);
}

// The grey number nearest `c`, and how near.
std::pair<int, int> tape_grey_of(machine::Rgb c) {
  int best = -1, distance = 1 << 30;
  for (int n = 0; n < kTapeGreys; ++n) {
    const machine::Rgb g = tape_grey_shown(n);
    const int d = std::abs(c.r - g.r) + std::abs(c.g - g.g) + std::abs(c.b - g.b);
    if (d < distance) best = n, distance = d;
  }
  return {best, distance};
}

TEST(TapeRun, TestSixShowsTheTapeFrameForFrameAsTheSourceSendsIt) {
  TestFolder folder("tape-run");
  // 24 frames a second on NTSC (frames repeated), each frame its own flat grey, 12 round.
  ASSERT_TRUE(ffmpeg_writes("-f lavfi -i \"nullsrc=s=320x240:r=24,trim=end_frame=36,"
                            "geq=lum='16+16*mod(N\\,12)':cb=128:cr=128\" -c:v ffv1",
                            folder / "greys.mkv"));
  const machine::Scenario scenario = machine::parse_scenario(
      R"({"card": {"inputs": [{"standard": "ntsc", "video": "greys.mkv"}, "none", "none"]}})", folder.path());
  const auto tape = scenario.card->inputs[0].tape;
  ASSERT_TRUE(tape);
  VideoRig rig(scenario);
  std::vector<Key> yes(10, key('y'));
  rig.op.keys.assign(yes.begin(), yes.end());
  std::vector<int> shown;
  rig.op.at_key = [&](Pc& pc, std::size_t index) {
    // A person looks a while before answering: at uneven times, so that the looks fall on every
    // part of the tape.
    pc.idle_until(pc.now() + 400 * machine::kMilli + static_cast<machine::Nanos>(index) * 73 * machine::kMilli);
    const machine::RgbImage m = rig.machine.monitor();
    const auto [n, distance] = tape_grey_of(m.at(m.width / 2, m.height / 2));
    // (Neighbouring greys lie 54 apart, summed over red, green and blue.)
    EXPECT_LE(distance, 12) << "look " << index << ": the video is one of the tape's greys";
    // The frame the card sampled last began at most a frame before now: the tape's frame then.
    const machine::Nanos frame = 1001 * machine::kSecond / 30000;
    std::set<int> sent;
    for (int back = 0; back <= 1; ++back) {
      const auto f = tape->frame_at(pc.now() - back * frame - (pc.now() % frame), 480);
      const machine::Ycc c{f.picture->y[240 * 720 + 360], f.picture->a[240 * 720 + 360], f.picture->b[240 * 720 + 360]};
      sent.insert(tape_grey_of(machine::pel::to_rgb(c)).first);
    }
    EXPECT_TRUE(sent.count(n)) << "look " << index << " at " << pc.now() << " ns shows grey " << n;
    shown.push_back(n);
  };
  EXPECT_EQ(rig.run(&Korax::tst6), 0);
  EXPECT_EQ(shown.size(), 10u);
  EXPECT_GE(std::set<int>(shown.begin(), shown.end()).size(), 4u) << "the tape plays on";
}

TEST(TapeRun, ATapeCutShortUnderTheRunShowsBlackAndTheMachinesLogSaysSo) {
  TestFolder folder("tape-run");
  // A tape too large to be read ahead, no frame of it black, cut to a third once the scenario has
  // opened it.
  ASSERT_TRUE(ffmpeg_writes("-f lavfi -i \"nullsrc=s=640x480:r=30,trim=end_frame=60,"
                            "geq=lum='64+16*mod(N\\,8)+floor(random(1)*4)':cb=128:cr=128\" -c:v ffv1",
                            folder / "tape.mkv"));
  const machine::Scenario scenario = machine::parse_scenario(
      R"({"card": {"inputs": [{"standard": "ntsc", "video": "tape.mkv"}, "none", "none"]}})", folder.path());
  std::filesystem::resize_file(folder / "tape.mkv", std::filesystem::file_size(folder / "tape.mkv") / 3);
  VideoRig rig(scenario);
  std::vector<Key> yes(10, key('y'));
  rig.op.keys.assign(yes.begin(), yes.end());
  int black = 0;
  const machine::Rgb shown_black = tape_grey_shown(0);  // the file's black, as the card shows it
  rig.op.at_key = [&](Pc& pc, std::size_t index) {
    pc.idle_until(pc.now() + 400 * machine::kMilli + static_cast<machine::Nanos>(index) * 73 * machine::kMilli);
    const machine::RgbImage m = rig.machine.monitor();
    const machine::Rgb c = m.at(m.width / 2, m.height / 2);
    black += std::abs(c.r - shown_black.r) + std::abs(c.g - shown_black.g) + std::abs(c.b - shown_black.b) < 12;
  };
  EXPECT_EQ(rig.run(&Korax::tst6), 0);
  EXPECT_GT(black, 0) << "frames past the cut show black";
  bool said = false;
  for (const auto& e : rig.pc().log().entries())
    said |= e.device == "card" && e.what.starts_with("tape tape.mkv: frames are sent black: ");
  EXPECT_TRUE(said);
}

TEST(TapeRun, AHealthyCardPassesTheNormalRunWithATapeOnV1AndItsSoundOnLineInput1) {
  TestFolder folder("tape-run");
  // A moving scene, every part of it moving, and a tone, four seconds round.
  ASSERT_TRUE(ffmpeg_writes(
      "-f lavfi -i \"nullsrc=s=320x240:r=25:d=4,geq=r='128+90*sin(X/13+T*5)':g='128+90*sin(Y/11-T*4)':"
      "b='128+90*sin((X+Y)/17+T*3)'\" -f lavfi -i \"sine=f=440:d=4,volume=4\" "
      "-c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac",
      folder / "tape.mp4"));
  folder.file("s.json", R"({"card": {"inputs": [{"standard": "pal", "video": "tape.mp4"}, "none", "none"],
                                 "audio_inputs": [{"wav": "tape.mp4"}, "none"]}})");
  const auto r = testsupport::run_program(quoted(KORAX_BINARY) + " --disk " + quoted(KORAX_TEST_DISK_DIR) +
                                              " --operator auto --scenario " + quoted(folder / "s.json") +
                                              " --report " + quoted(folder / "r.json"),
                                          folder);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(testsupport::slurp(folder / "r.json"));
  EXPECT_EQ(report["verdict"], "passed") << report.dump(1);
  EXPECT_TRUE(report["error_boxes"].empty()) << report["error_boxes"].dump(1);
  std::set<int> tests;
  for (const auto& t : report["tests"]) {
    tests.insert(t["test"].get<int>());
    EXPECT_EQ(t["result"], "passed") << t;
  }
  for (int t : {6, 7, 8, 21, 22}) EXPECT_TRUE(tests.count(t)) << "test " << t;
}

}  // namespace
}  // namespace korax::diag::testing
