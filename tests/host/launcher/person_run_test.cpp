// What a person's run is built from, each piece alone: where the window puts the picture, the
// VGA's blink, the key recorder's script (read back by the key-script reader) and the options.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/launcher/key_record.h"
#include "host/launcher/key_script.h"
#include "host/launcher/keys.h"
#include "host/launcher/options.h"
#include "host/launcher/text_blink.h"
#include "host/launcher/window_frontend.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

using machine::kMilli;
using machine::kSecond;

TEST(PictureRect, KeepsTheMonitorsShapeAtWholeMultiplesWithBars) {
  struct Case {
    int win_w, win_h, pic_w, pic_h;
    PictureRect want;
  };
  const int s = kStatusLineHeight;
  const Case cases[] = {
      {720, 540 + s, 720, 400, {0, 0, 720, 540}},          // text: 400 lines shown as 540
      {1440, 1080 + s, 720, 400, {0, 0, 1440, 1080}},      // twice
      {1439, 1080 + s, 720, 400, {359, 270, 720, 540}},    // a dot short of twice: once
      {720, 540 + s, 640, 480, {40, 30, 640, 480}},        // bars all round
      {640, 480 + s, 640, 350, {0, 0, 640, 480}},          // 350 lines shown as 480
      {640, 480 + s, 640, 400, {0, 0, 640, 480}},          // 320 × 200 as the monitor has it
      {1280, 1024, 720, 400, {280, 232, 720, 540}},        // full screen: the largest multiple
      {1000, 500, 720, 400, {180, 0, 640, 480}},           // too small: shrunk, still 4:3
      {2000, 600 + s, 640, 480, {680, 60, 640, 480}},      // a wide window: bars at the sides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture_rect(c.win_w, c.win_h, s, c.pic_w, c.pic_h, Scaling::WholeNumber), c.want)
        << c.win_w << "x" << c.win_h << " for " << c.pic_w << "x" << c.pic_h;
  }
}

TEST(PictureRect, FitsTheWindowAtFourToThree) {
  const int s = kStatusLineHeight;
  EXPECT_EQ(picture_rect(1200, 700 + s, s, 720, 400, Scaling::Fit), (PictureRect{133, 0, 933, 699}));
  EXPECT_EQ(picture_rect(720, 540 + s, s, 720, 400, Scaling::Fit), (PictureRect{0, 0, 720, 540}));
  EXPECT_EQ(picture_rect(800, 1000 + s, s, 640, 400, Scaling::Fit), (PictureRect{0, 200, 800, 600}));
}

TEST(Blink, SixteenFramesShownSixteenHiddenAtSeventyFramesASecond) {
  EXPECT_FALSE(blink_phase_hidden(0));
  EXPECT_FALSE(blink_phase_hidden(228 * kMilli));
  EXPECT_TRUE(blink_phase_hidden(229 * kMilli));
  EXPECT_TRUE(blink_phase_hidden(456 * kMilli));
  EXPECT_FALSE(blink_phase_hidden(457 * kMilli));
}

// Keys typed, taken and flushed as the recorder sees them come back from the key-script reader
// with the delays the script frontend counts.
TEST(KeyRecorder, WritesAScriptThatReadsBackToTheSameKeysAndDelays) {
  testsupport::TestFolder folder("korax-record");
  const auto file = folder / "rec.keys";
  KeyRecorder rec;
  std::string why;
  ASSERT_TRUE(rec.open(file, why)) << why;
  const machine::Key quote = *key_for_char('"'), hash = *key_for_char('#'), enter =
                                 *key_for_token("Enter");
  rec.typed(1500 * kMilli, enter);  // 1.5 s after the start
  rec.taken(1500 * kMilli);
  rec.typed(1500 * kMilli + 7, quote);  // 7 ns after it was taken
  rec.taken(2 * kSecond);
  rec.cable({2, false, std::nullopt});
  rec.cable({1, true, machine::VideoSource::Pal});
  rec.typed(3 * kSecond, hash);     // typed ahead …
  rec.needed(4 * kSecond);          // … and flushed by the next read at 4 s
  rec.typed(4250 * kMilli, *key_for_token("F7"));
  rec.typed(4250 * kMilli, ctrl_key('C'));
  rec.typed(4300 * kMilli, machine::Key{0x82, 0});  // é: no token for it
  ASSERT_TRUE(rec.finish());

  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const KeyScript script = parse_key_script(text.str());
  ASSERT_EQ(script.size(), 5u) << text.str();
  const struct {
    machine::Nanos hold;
    std::string token;
  } want[] = {{1500 * kMilli, "Enter"}, {7, "\""}, {kSecond, "#"}, {250 * kMilli, "F7"},
              {250 * kMilli, "^C"}};
  for (std::size_t i = 0; i < script.size(); ++i) {
    ASSERT_TRUE(script[i].hold) << i;
    EXPECT_EQ(*script[i].hold, want[i].hold) << i << "\n" << text.str();
    EXPECT_EQ(token_for_key(script[i].key), want[i].token) << i;
  }
  ASSERT_EQ(script[2].cables.size(), 2u);
  EXPECT_EQ(script[2].cables[0], (CableAction{2, false, std::nullopt}));
  EXPECT_EQ(script[2].cables[1], (CableAction{1, true, machine::VideoSource::Pal}));
  EXPECT_NE(text.str().find("# not in key-script notation: <82/00>"), std::string::npos);
}

TEST(KeyRecorder, DelaysToTheNanosecond) {
  EXPECT_EQ(KeyRecorder::delay(0), "@0s");
  EXPECT_EQ(KeyRecorder::delay(12 * kSecond), "@12s");
  EXPECT_EQ(KeyRecorder::delay(1500 * kMilli), "@1.5s");
  EXPECT_EQ(KeyRecorder::delay(3 * kSecond + 1), "@3.000000001s");
}

TEST(PersonOptions, DisplayRecordAndSpeed) {
  const auto parse = [](std::vector<std::string> args) { return parse_options(args, "disk"); };
  EXPECT_EQ(parse({}).display, Options::Display::Automatic);
  EXPECT_EQ(parse({"--display", "window"}).display, Options::Display::Window);
  EXPECT_EQ(parse({"--display=terminal"}).display, Options::Display::Terminal);
  EXPECT_EQ(parse({"--record", "r.keys"}).record, std::filesystem::path("r.keys"));
  EXPECT_EQ(parse({"--speed", "20"}).speed, 20);
  EXPECT_FALSE(parse({}).whole_multiples);
  EXPECT_FALSE(parse({"--scaling", "fit"}).whole_multiples);
  EXPECT_TRUE(parse({"--scaling", "whole"}).whole_multiples);
  EXPECT_EQ(parse({"--resume", "s.keys"}).resume, std::filesystem::path("s.keys"));
  const std::vector<std::vector<std::string>> refused{
      {"--display", "tv"},           {"--speed", "0"},
      {"--speed", "101"},            {"--speed", "2.5"},
      {"--speed", "-2"},             {"--display", "window", "--keys", "k"},
      {"--record", "r", "--operator", "auto"}, {"--speed", "2", "--keys", "k"},
      {"--scaling", "sharp"},        {"--scaling", "whole", "--keys", "k"},
      {"--resume", "r", "--keys", "k"},        {"--resume", "r", "--operator", "auto"},
  };
  for (const auto& args : refused) EXPECT_THROW(parse(args), UsageError) << args[0] << " " << args[1];
}

}  // namespace
}  // namespace korax::host
