// The card's video path as the diagnostics drive it: where sampling puts the picture and how the
// pattern RAM decimates it, freezing, input protect, cables, the decoder's colour switch and the
// 8444's levels, still pictures from a scenario, and each video fault, visible in the frame buffer
// or on the monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "machine/card/pel_colour.h"
#include "machine/png_file.h"
#include "tests/machine/monitor_fixture.h"

namespace korax::diag::testing {
namespace {

using korax::op::hue;
using korax::op::saturation;
using machine::CardFaults;
using machine::VideoSource;

// The frame-buffer box of the pels that are no longer the 0x001 the buffer was filled with.
struct FbBox {
  int left = 1024, right = -1, top = 512, bottom = -1;
  long pels = 0;
};
FbBox sampled_box(machine::Card& card) {
  FbBox b;
  for (int line = 0; line < 512; ++line)
    for (int column = 0; column < 1024; ++column)
      if (card.fb_word(line, column) != 1) {
        b.left = std::min(b.left, column), b.right = std::max(b.right, column);
        b.top = std::min(b.top, line), b.bottom = std::max(b.bottom, line);
        ++b.pels;
      }
  return b;
}

// Every pel of the buffer 0x001, sampling off.
void fill_all(MonitorRig& rig) {
  Korax& p = rig.program;
  rig.out(p.reg_status, 0);
  rig.out(p.reg_pcxainc, 1);
  for (std::uint16_t line = 0; line < 512; ++line) {
    rig.out(p.reg_pcyaddr, line);
    rig.out(p.reg_pcxaddr, 0);
    p.WRT_QUAD(1, 1, 1, 1, 256);
  }
}

// One frame sampled with the pattern and the window's origin, over a buffer of 0x001.
void sample_once(MonitorRig& rig, std::uint16_t pattern, std::uint16_t x, std::uint16_t y) {
  Korax& p = rig.program;
  fill_all(rig);
  p.load_pattern_ram(pattern);
  rig.out(p.reg_sxa, x);
  rig.out(p.reg_sya, y);
  rig.out(p.reg_status, 1);
  rig.wait(0.1);
  rig.out(p.reg_status, 0);
}

// The layout the diagnostics expect holds for every standard: the columns to 720 and the lines to
// 480, a PAL source's 576 lines included (its lines past 479 are not kept).
TEST(Sampling, ThePatternRamDecimatesAndTheWindowPlacesThePicture) {
  const struct {
    std::uint16_t pattern, x, y;
    int width, height;  // 0: nothing sampled
  } cases[] = {
      {0x0F0F, 0, 0, 720, 480},     // full-screen video
      {0x0404, 90, 22, 180, 120},   // test 7's windows, test 8's small one
      {0x0404, 450, 262, 180, 120}, // test 7's fourth window, inside the grid's bottom line
      {0x0505, 180, 200, 360, 240}, // test 10's
      {0x0F0F, 0, 400, 720, 80},    // nothing past line 479: the audio rows stay
      {0x0F0F, 500, 0, 524, 480},   // nothing past column 1023
      {0x0001, 0, 0, 120, 120},     // the bring-up's pattern: one position in four of 120 words
  };
  const struct {
    const char* name;
    std::array<machine::VideoSource, 3> inputs;
  } sources[] = {
      {"NTSC on V1", {VideoSource::Ntsc, VideoSource::None, VideoSource::None}},
      {"PAL on V1", {VideoSource::Pal, VideoSource::None, VideoSource::None}},
      {"S-VHS on V2", {VideoSource::None, VideoSource::Svhs, VideoSource::None}},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    MonitorRig rig(card_with([&](machine::CardScenario& c) {
      for (std::size_t i = 0; i < 3; ++i) c.inputs[i] = source.inputs[i];
    }));
    ASSERT_NE(rig.card().decoder().selected_source(), VideoSource::None);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.pattern << std::dec << " at " << c.x << "," << c.y);
      sample_once(rig, c.pattern, c.x, c.y);
      const FbBox b = sampled_box(rig.card());
      EXPECT_EQ(b.left, c.x);
      EXPECT_EQ(b.top, c.y);
      EXPECT_EQ(b.right - b.left + 1, c.width);
      EXPECT_EQ(b.bottom - b.top + 1, c.height);
      EXPECT_EQ(b.pels, static_cast<long>(c.width) * c.height);  // a solid block
    }
  }
}

// A register written while sampling runs writes the frame in progress with the settings it began
// with. Whether anybody looks at the buffer after each such frame or only after the last, the
// buffer and its marks end the same: moved windows, frames that set marks and frames that leave
// marked pels alone, each over what the one before left.
TEST(Sampling, FramesSampledWhileNobodyLooksLeaveTheBufferAsIfEachWereLookedAt) {
  const auto run = [](bool look_each_frame) {
    MonitorRig rig;
    Korax& p = rig.program;
    fill_all(rig);
    p.load_pattern_ram(0x0404);
    const std::pair<RegWord, std::uint16_t> steps[] = {
        {p.reg_sxa, 90}, {p.reg_sya, 22}, {p.reg_status, 1},
        {p.reg_ilcr, 0}, {p.reg_ilcr, 0},  // the same place: frame after frame over the same pels
        {p.reg_sxa, 100},                  // elsewhere
        {p.reg_ilcr, 3}, {p.reg_sya, 30},  // sampling marks what it writes
        {p.reg_ilcr, 0}, {p.reg_ilcr, 0},  // and then leaves the marked pels alone
        {p.reg_sxa, 96}, {p.reg_ilcr, 0},
        {p.reg_status, 0},  // frozen
    };
    for (const auto& [reg, value] : steps) {
      rig.out(reg, value);
      if (look_each_frame) rig.card().fb_word(0, 0);
      rig.wait(0.04);  // past the next frame's start
    }
    const machine::Card& card = rig.card();
    std::vector<std::uint16_t> words;
    std::vector<bool> marks;
    for (int line = 0; line < 480; ++line)
      for (int column = 0; column < 1024; ++column) {
        words.push_back(card.fb_word(line, column));
        marks.push_back(card.protected_pel(line, column));
      }
    return std::pair{words, marks};
  };
  const auto looked = run(true), not_looked = run(false);
  EXPECT_TRUE(looked.first == not_looked.first);
  EXPECT_TRUE(looked.second == not_looked.second);
  EXPECT_GT(std::count(looked.second.begin(), looked.second.end(), true), 10'000);
}

TEST(Sampling, TheBootDriversPatternsGiveAFullWindow) {
  MonitorRig rig;
  Korax& p = rig.program;
  fill_all(rig);
  // X: 177 bytes of 0x0F (708 positions) in the low bytes of the X bank, Y's 124 in the high bytes;
  // Y: its own 124 in the low bytes of the Y bank.
  rig.out(p.reg_pramcr, 1);
  rig.out(p.reg_pramclr, 1);
  for (int k = 0; k < 256; ++k)
    rig.out(p.reg_prdatr, static_cast<std::uint16_t>((k < 177 ? 0x0F : 0) | (k < 124 ? 0x0F00 : 0)));
  rig.out(p.reg_pramcr, 2);
  rig.out(p.reg_pramclr, 2);
  for (int k = 0; k < 256; ++k)
    rig.out(p.reg_prdatr, static_cast<std::uint16_t>((k < 124 ? 0x0F : 0) | (k + 1 < 177 ? 0x0F00 : 0)));
  rig.out(p.reg_pramcr, 4);
  rig.out(p.reg_sxa, 0);
  rig.out(p.reg_sya, 0);
  rig.out(p.reg_status, 1);
  rig.wait(0.1);
  rig.out(p.reg_status, 0);
  const FbBox b = sampled_box(rig.card());
  EXPECT_EQ(b.right + 1, 708);
  EXPECT_EQ(b.bottom + 1, 480);
}

TEST(Sampling, LiveVideoMovesAndStoppingSamplingFreezesIt) {
  MonitorRig rig;
  Korax& p = rig.program;
  p.clear(0x07);
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_status, 1);
  rig.wait(0.2);
  const RgbImage a = rig.look();
  rig.wait(0.5);
  const RgbImage b = rig.look();
  EXPECT_GT(changed(a, b, 0, 700, 40, 400), 0.9);  // motion at (nearly) every pixel
  EXPECT_GT(saturation(average(b, 100, 110, 100, 110)), 0.05);
  rig.out(p.reg_status, 0);
  const RgbImage frozen = rig.look();
  rig.wait(2);
  EXPECT_EQ(changed(frozen, rig.look(), 0, 720, 0, 400), 0.0);
  // Nothing black in the live picture: luminance 40 and up.
  for (int x = 0; x < 700; x += 7)
    for (int y = 40; y < 400; y += 5) EXPECT_GT(b.at(x, y).r + b.at(x, y).g + b.at(x, y).b, 120);
}

TEST(InputProtect, MarksKeepSampledAndWrittenPelsInFrontOfTheLiveVideo) {
  MonitorRig rig;
  Korax& p = rig.program;
  auto& card = rig.card();
  p.wrt_fbdata(1);
  // 3: the small window is sampled and marked.
  p.load_pattern_ram(0x0404);
  rig.out(p.reg_sxa, 200);
  rig.out(p.reg_sya, 140);
  rig.out(p.reg_status, 1);
  rig.out(p.reg_ilcr, 3);
  rig.wait(0.2);
  rig.out(p.reg_status, 0);
  rig.out(p.reg_ilcr, 0);
  EXPECT_TRUE(card.protected_pel(200, 300));
  EXPECT_FALSE(card.protected_pel(100, 300));
  // 5: what the processor writes is marked; with 0 around a pel it is not.
  rig.out(p.reg_pcxainc, 1);
  rig.out(p.reg_ilcr, 5);
  rig.out(p.reg_pcyaddr, 300);
  rig.out(p.reg_pcxaddr, 600);
  p.WRT_QUAD(0x0AB, 0x0AB, 0x0AB, 0x0AB, 1);
  rig.out(p.reg_ilcr, 0);
  p.WRT_QUAD(0x0CD, 0x0CD, 0x0CD, 0x0CD, 1);
  EXPECT_TRUE(card.protected_pel(300, 603));
  EXPECT_FALSE(card.protected_pel(300, 604));

  // Full-screen live video around them.
  const std::uint16_t window = card.fb_word(200, 300);
  rig.out(p.reg_sxa, 0);
  rig.out(p.reg_sya, 0);
  p.load_pattern_ram(0x0F0F);
  rig.out(p.reg_status, 1);
  const std::uint16_t outside = card.fb_word(100, 300);
  rig.wait(0.5);
  EXPECT_EQ(card.fb_word(200, 300), window);   // frozen
  EXPECT_NE(card.fb_word(100, 300), outside);  // live
  EXPECT_EQ(card.fb_word(300, 600), 0x0AB);    // the picture stays
  EXPECT_NE(card.fb_word(300, 604), 0x0CD);    // the unmarked pel is video again

  // 4 clears the marks of what the processor writes; 2 those of what is sampled.
  rig.out(p.reg_status, 0);
  rig.out(p.reg_ilcr, 4);
  rig.out(p.reg_pcyaddr, 300);
  rig.out(p.reg_pcxaddr, 600);
  p.WRT_QUAD(1, 1, 1, 1, 1);
  EXPECT_FALSE(card.protected_pel(300, 600));
  rig.out(p.reg_ilcr, 0);
  p.input_lock_reset();
  EXPECT_FALSE(card.protected_pel(200, 300));
}

TEST(Cables, UnpluggingTheInputGivesNearBlackAndTheDecoderSeesIt) {
  MonitorRig rig;
  Korax& p = rig.program;
  auto& card = rig.card();
  p.load_pattern_ram(0x0F0F);
  rig.out(p.reg_status, 1);
  rig.wait(0.2);
  EXPECT_GT(card.fb_word(240, 360) & 0xFF, 31);  // live: bright enough
  card.inputs().unplug(0);
  rig.wait(0.2);
  EXPECT_LE(card.fb_word(240, 360) & 0xFF, 0x13);  // near black
  EXPECT_EQ(card.decoder().status(rig.pc().now()) & 0x80, 0x80);  // no signal
  card.inputs().plug(0);
  EXPECT_EQ(card.decoder().status(rig.pc().now()) & 0x44, 0x40);  // settling again
  rig.wait(1);
  EXPECT_EQ(card.decoder().status(rig.pc().now()) & 0x44, 0x04);  // locked
  EXPECT_GT(card.fb_word(240, 360) & 0xFF, 31);
  // A PAL source where the decoder is set for NTSC: noise, not locked.
  card.inputs().plug(0, machine::InputCable{VideoSource::Pal});
  rig.wait(1);
  EXPECT_EQ(card.decoder().status(rig.pc().now()) & 0x04, 0);
  EXPECT_THROW(card.inputs().plug(2, machine::InputCable{VideoSource::Svhs}), std::invalid_argument);
}

TEST(Cables, AnSvhsSourceSendsItsChrominanceOnV3) {
  machine::Scenario s;
  s.card->inputs = {VideoSource::Ntsc, VideoSource::Svhs, VideoSource::None};
  MonitorRig rig(s);
  Korax& p = rig.program;
  auto& card = rig.card();
  EXPECT_EQ(card.inputs().source(2), VideoSource::SvhsChroma);
  // V3 alone: the decoder never settles, and what it samples is bright noise.
  EXPECT_EQ(p.ck_source(2), 0);
  p.wrt_fbdata(0x0001);
  p.load_pattern_ram(0x0F0F);
  rig.out(p.reg_status, 1);
  rig.wait(0.2);
  rig.out(p.reg_status, 0);
  int bright = 0;
  for (int c = 10; c < 150; ++c) bright += (card.fb_word(100, c) & 0xFF) > 0x1F;
  EXPECT_GT(bright, 100);
  // The S-VHS source on V2 has its colour while V3 is plugged, none without it.
  p.clear(0x07);
  rig.out(p.reg_vidoutcr, 0);
  EXPECT_EQ(p.ck_source(1), 3);
  rig.out(p.reg_status, 1);
  rig.wait(0.5);
  EXPECT_GT(saturation(average(rig.look(), 300, 310, 200, 210)), 0.05);
  card.inputs().unplug(2);
  rig.wait(0.2);
  EXPECT_LT(saturation(average(rig.look(), 300, 310, 200, 210)), 0.02);
  card.inputs().plug(2);
  EXPECT_EQ(card.inputs().source(2), VideoSource::SvhsChroma);
}

TEST(DecoderAndDac, TheColourSwitchAndTheLevelsShapeLiveVideoOnly) {
  MonitorRig rig;
  Korax& p = rig.program;
  auto& card = rig.card();
  p.clear(0x07);
  p.load_pattern_ram(0x0505);
  rig.out(p.reg_sxa, 180);
  rig.out(p.reg_sya, 200);
  rig.out(p.reg_ilcr, 4);
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_status, 1);
  // A colour patch written by the processor above the window, as test 10 does.
  const auto patch = machine::pel::quad(machine::pel::Ycc{129, 40, -40});
  rig.out(p.reg_pcxainc, 1);
  for (std::uint16_t r = 134; r <= 149; ++r) {
    rig.out(p.reg_pcyaddr, r);
    rig.out(p.reg_pcxaddr, 16);
    p.WRT_QUAD(patch[0], patch[1], patch[2], patch[3], 190);
  }
  rig.wait(0.2);
  const auto video_area = [&] { return average(rig.look(), 300, 340, 260, 300); };
  const Rgb colour = video_area();
  const Rgb bar = rig.look().at(300, 120);
  EXPECT_GT(saturation(colour), 0.05);

  // Test 6's colour switch: subaddress 8 without bit 4, black and white; the decoder stays locked.
  std::array<std::uint8_t, 5> bw{3, 0x8A, 0x08, 0x77 & ~0x10, 0};
  EXPECT_EQ(p.iicsend(bw.data()), 0);
  EXPECT_EQ(card.decoder().status(rig.pc().now()) & 0x44, 0x04);
  rig.wait(0.1);
  EXPECT_LT(saturation(video_area()), 0.02);
  bw[3] = 0x77;
  p.iicsend(bw.data());
  rig.wait(0.1);
  EXPECT_GT(saturation(video_area()), 0.05);

  // Test 10's sliders: fade to black (channel 5) at 0 blackens the video, the bar stays.
  const auto dac = [&](int channel, std::uint8_t v) {
    std::array<std::uint8_t, 5> m{3, 0x4C, static_cast<std::uint8_t>(channel), v, 0};
    EXPECT_EQ(p.iicsend(m.data()), 0);
    rig.wait(0.1);
  };
  dac(5, 0);
  const Rgb faded = video_area();
  EXPECT_LE(std::max({faded.r, faded.g, faded.b}), 24);  // video black (luminance 16): no grey window
  EXPECT_EQ(rig.look().at(300, 120), bar);
  dac(5, 0x37);
  dac(1, 0);  // saturation
  EXPECT_LT(saturation(video_area()), 0.02);
  dac(1, 0x32);
  dac(2, 63);  // contrast up: brighter
  const Rgb bright = video_area();
  dac(2, 0x32);
  const Rgb normal = video_area();
  EXPECT_GT(bright.r + bright.g + bright.b, normal.r + normal.g + normal.b);
}

TEST(StillPicture, AScenarioCanGiveAnInputAPictureFromAFile) {
  ScratchDisk dir("still");
  machine::RgbImage png;
  png.width = 64;
  png.height = 48;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool left = x < 32;
      png.rgb.insert(png.rgb.end(), {static_cast<std::uint8_t>(left ? 220 : 30), 40,
                                     static_cast<std::uint8_t>(left ? 40 : 220)});
    }
  std::string why;
  ASSERT_TRUE(machine::write_png(dir.path() / "two.png", png, why)) << why;
  std::ofstream(dir.path() / "still.json")
      << R"({"card": {"inputs": [{"standard": "ntsc", "picture": "two.png"}, "none", "none"]}})";
  MonitorRig rig(machine::load_scenario(dir.path() / "still.json"));
  Korax& p = rig.program;
  p.clear(0x07);
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_status, 1);
  rig.wait(0.2);
  const RgbImage a = rig.look();
  EXPECT_LE(std::abs(std::remainder(hue(average(a, 100, 200, 150, 250)), 360.0)), 30);  // red
  EXPECT_NEAR(hue(average(a, 500, 600, 150, 250)), 240, 30);                          // blue
  rig.wait(0.5);
  EXPECT_LT(changed(a, rig.look(), 0, 720, 40, 400), 0.01);  // a still picture stays still
}

// A still picture is a video signal: its black comes to the card as video black, as an input
// without a signal does, and shows so on the monitor; its white stays white, and the greys
// between keep their order.
TEST(StillPicture, ItsBlackIsVideoBlackAndItsWhiteStaysWhite) {
  static_assert(machine::at_video_levels({0, 0, 0}, 180) == machine::Ycc{16, 0, 0});
  static_assert(machine::at_video_levels({180, 0, 0}, 180) == machine::Ycc{180, 0, 0});
  static_assert(machine::at_video_levels({90, 40, -40}, 180) == machine::Ycc{98, 36, -36});
  ScratchDisk dir("levels");
  machine::RgbImage png;
  png.width = 64;
  png.height = 48;
  const std::uint8_t greys[4] = {0, 64, 160, 255};  // four bands of 16 columns
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) png.rgb.insert(png.rgb.end(), 3, greys[x / 16]);
  std::string why;
  ASSERT_TRUE(machine::write_png(dir.path() / "greys.png", png, why)) << why;
  std::ofstream(dir.path() / "still.json")
      << R"({"card": {"inputs": [{"standard": "ntsc", "picture": "greys.png"}, "none", "none"]}})";
  MonitorRig rig(machine::load_scenario(dir.path() / "still.json"));
  Korax& p = rig.program;
  p.clear(0x07);
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_status, 1);
  rig.wait(0.2);
  const RgbImage a = rig.look();
  // Luminance 16 in a pel whose bit 0 (the processor's: shown as video) is set.
  const machine::Rgb video_black =
      machine::pel::to_rgb(machine::Ycc{machine::kVideoBlack | 1, 0, 0});
  EXPECT_EQ(video_black, (machine::Rgb{24, 24, 24}));
  std::array<machine::Rgb, 4> shown{};
  for (int band = 0; band < 4; ++band)
    shown[static_cast<std::size_t>(band)] = average(a, 180 * band + 40, 180 * band + 140, 150, 250);
  EXPECT_EQ(shown[0], video_black);
  EXPECT_GE(shown[3].r, 250);
  for (int band = 1; band < 4; ++band)
    EXPECT_GT(shown[static_cast<std::size_t>(band)].g, shown[static_cast<std::size_t>(band - 1)].g + 40);
}

}  // namespace
}  // namespace korax::diag::testing
