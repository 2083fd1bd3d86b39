// Each video fault of the card breaks exactly what it should, seen where a person would see it:
// the same scene on the healthy card and on the faulty one, measured in the monitor's pixels (or,
// for the input side, in the frame buffer the picture is sampled into). The shipped scenario of
// each fault is the one loaded.

#include <gtest/gtest.h>

#include <functional>

#include "machine/card/pel_colour.h"
#include "tests/machine/monitor_fixture.h"

namespace korax::diag::testing {
namespace {

using korax::op::hue;
using korax::op::saturation;
using machine::pel::Ycc;

// The name is the file's stem, so "sampling-dead" loads sampling-dead.json from the scenarios
// directory; renaming a file there breaks the test that names it.
machine::Scenario shipped(const std::string& name) {
  return machine::load_scenario(std::filesystem::path(KORAX_SCENARIOS_DIR) / (name + ".json"));
}

// Test 3's bars, 25 or 21 quads wide.
void bars(MonitorRig& rig, std::uint16_t width) {
  Korax& p = rig.program;
  // Sampling stops first, otherwise live video would overwrite the bars while they are being
  // written.
  rig.out(p.reg_status, 0);
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_pcxainc, 1);
  for (std::uint16_t row = 0; row < 500; ++row) {
    // The column address advances with the writes, so each row sets it back to 0. One call writes
    // `width` quads of four pels: at 25 each bar is 100 pels wide and the second covers columns
    // 100 to 199.
    rig.out(p.reg_pcyaddr, row);
    rig.out(p.reg_pcxaddr, 0);
    for (const Quad& b : kBarQuads) p.WRT_QUAD(b[0], b[1], b[2], b[3], width);
  }
}

// Full-screen live video in a graphics mode (the mode cleared to colour 0, the key).
RgbImage live_in_mode(MonitorRig& rig, std::uint8_t mode) {
  Korax& p = rig.program;
  p.pc()._setvideomode(mode);
  p.load_pattern_ram(0x0F0F);
  rig.out(p.reg_vidoutcr, 0);
  rig.out(p.reg_status, 1);
  // About six frames at 33.4 ms each, so the buffer holds sampled video before the monitor is
  // read.
  rig.wait(0.2);
  return rig.look();
}

// The comparison is exact on purpose: video black has luminance 16 and shows as (24, 24, 24), so
// only a pixel that is not showing video can be (0, 0, 0). video_at depends on this difference.
bool black(Rgb c) { return c == Rgb{0, 0, 0}; }
bool video_at(const RgbImage& m, int x, int y) { return !black(m.at(x, y)); }

// The longest run of pure black along scan line y.
int longest_black_run(const RgbImage& m, int y) {
  int best = 0, run = 0;
  for (int x = 0; x < m.width; ++x) {
    run = black(m.at(x, y)) ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// Runs `scene` on the healthy card and on the card of the shipped fault scenario.
template <class Scene>
auto healthy_and(const std::string& fault, Scene scene) {
  // Each call builds two fresh rigs, so no register or buffer content passes between scenes. The
  // rigs die on return, so a scene must return plain values and not references into its rig.
  MonitorRig good;
  MonitorRig bad(shipped(fault));
  return std::pair{scene(good), scene(bad)};
}

TEST(VideoFaults, OutputSide) {
  {
    SCOPED_TRACE("a VGA channel stuck: red off");
    const auto [good, bad] = healthy_and("vga-red-stuck-off", [](MonitorRig& r) {
      r.program.clear(0x47);  // light grey on red
      return r.look().at(5, 5);
    });
    // This background has only a red component, so losing red leaves pure black.
    EXPECT_EQ(good, (Rgb{0xAA, 0, 0}));
    EXPECT_EQ(bad, (Rgb{0, 0, 0}));
  }
  {
    SCOPED_TRACE("the output's colour dead");
    const auto [good, bad] = healthy_and("output-chroma-dead", [](MonitorRig& r) {
      r.program.clear(0x07);
      // 60 quads from column 400 cover columns 400 to 639. The screen starts 15 columns into the
      // buffer, so the pixel at x = 500 shows column 515, inside the band.
      fill(r, 150, 170, 400, {0x709, 0xB09, 0x709, 0x009}, 60);  // test 1's blue band
      r.out(r.program.reg_vidoutcr, 0);
      return saturation(r.look().at(500, 140));
    });
    EXPECT_GT(good, 0.5);
    EXPECT_LT(bad, 0.05);
  }
  {
    SCOPED_TRACE("two black pels at every switch between the VGA and video");
    const auto [good, bad] = healthy_and("switch-black-pels", [](MonitorRig& r) {
      r.program.clear(0x07);
      fill(r, 0, 399, 0, {0x0BF, 0x0BF, 0x0BF, 0x0BF}, 256);  // white everywhere
      r.program.disp_body(40);
      r.out(r.program.reg_vidoutcr, 0);
      return longest_black_run(r.look(), 100);
    });
    // The healthy line must hold no black at all; any run on the faulty card then comes from the
    // switches and not from the scene.
    EXPECT_EQ(good, 0);
    EXPECT_GE(bad, 2);
  }
  {
    SCOPED_TRACE("a stuck bit of the display's column address");
    const auto [good, bad] = healthy_and("display-column-stuck", [](MonitorRig& r) {
      r.program.clear(0x07);
      bars(r, 25);
      return hue(r.look().at(100, 200));  // the yellow bar, pel column 115
    });
    EXPECT_NEAR(good, 60, 30);
    // std::remainder brings the difference into -180 to 180, so hues on either side of 0 compare
    // properly: 350 against 60 gives 290, which becomes -70, a distance of 70.
    EXPECT_GT(std::abs(std::remainder(bad - 60, 360.0)), 30);
  }
  {
    SCOPED_TRACE("the 320-pixel pel clock ignored");
    const auto [good, bad] = healthy_and("pel-clock-320-ignored", [](MonitorRig& r) {
      r.program.wrt_fbdata(1);
      r.out(r.program.reg_ldhrcnt, 0x2E);
      r.out(r.program.reg_tvmode, 8);
      r.program.pc()._setvideomode(0x13);
      bars(r, 21);
      return hue(r.look().at(320, 200));  // the magenta bar, in the middle of the screen
    });
    EXPECT_NEAR(good, 300, 30);
    EXPECT_GT(std::abs(std::remainder(bad - 300, 360.0)), 30);
  }
  {
    SCOPED_TRACE("double scan broken");
    const auto [good, bad] = healthy_and("double-scan-broken",
                                         [](MonitorRig& r) { return live_in_mode(r, 0x13); });
    EXPECT_TRUE(video_at(good, 320, 100) && video_at(good, 320, 300));
    EXPECT_TRUE(video_at(bad, 320, 100) && !video_at(bad, 320, 300));  // the upper half only
  }
  {
    SCOPED_TRACE("keying broken in the 2-colour modes");
    const auto [good, bad] = healthy_and("two-colour-keying-broken",
                                         [](MonitorRig& r) { return live_in_mode(r, 0x06); });
    EXPECT_TRUE(video_at(good, 320, 200));
    EXPECT_FALSE(video_at(bad, 320, 200));
  }
  {
    SCOPED_TRACE("350-line modes broken");
    const auto [good, bad] = healthy_and("lines-350-broken",
                                         [](MonitorRig& r) { return live_in_mode(r, 0x10); });
    // The mode has 350 lines, so y = 300 is still inside the picture and the healthy card must
    // show video there.
    EXPECT_TRUE(video_at(good, 320, 300));
    EXPECT_TRUE(video_at(bad, 320, 100) && !video_at(bad, 320, 300));
  }
  {
    SCOPED_TRACE("expansion dead and graphics protect dead: test 9's rectangles");
    const auto rectangle = [](MonitorRig& r, bool expanded) {
      Korax& p = r.program;
      p.clear(0x07);
      p.load_pattern_ram(0x0F0F);
      r.out(p.reg_status, 0);
      fill(r, 178, 373, 102, {0, 0, 0, 0}, 125);  // 500 pels of 0x000
      r.out(p.reg_vidoutcr, 0);
      r.out(p.reg_status, 1);
      r.out(p.reg_ldxpndx, expanded ? 0x1F : 0);
      r.out(p.reg_ldxpndy, expanded ? 0x1F : 0);
      r.wait(0.2);
      const RgbImage m = r.look();
      int right = -1;
      for (int x = 0; x < m.width; ++x)
        if (black(m.at(x, 260))) right = x;
      return right;
    };
    const auto [good, bad] = healthy_and("expansion-dead", [&](MonitorRig& r) { return rectangle(r, true); });
    EXPECT_NEAR(good, 623, 2);  // (601 - 15) × 17 / 16
    // The rectangle's last column is 102 + 4 × 125 - 1 = 601, shown at 601 - 15 = 586. Expanded by
    // 17/16 that is 622.6, hence the 623 above; a dead expansion leaves 586.
    EXPECT_NEAR(bad, 586, 2);
    const auto [shown, gone] =
        healthy_and("graphics-protect-dead", [&](MonitorRig& r) { return rectangle(r, false); });
    EXPECT_NEAR(shown, 586, 2);
    EXPECT_EQ(gone, -1);  // no black rectangle in the live video
  }
}

TEST(VideoFaults, InputSide) {
  {
    SCOPED_TRACE("sampling dead");
    const auto [good, bad] = healthy_and("sampling-dead", [](MonitorRig& r) {
      r.program.wrt_fbdata(1);
      r.program.load_pattern_ram(0x0F0F);
      r.out(r.program.reg_status, 1);
      r.wait(0.2);
      // The middle of the 720 by 480 picture. The word keeps its fill value of 1 unless sampling
      // has written it.
      return r.card().fb_word(240, 360);
    });
    EXPECT_NE(good, 1);
    EXPECT_EQ(bad, 1);
  }
  {
    SCOPED_TRACE("a black-level offset");
    const auto [good, bad] = healthy_and("black-level-offset", [](MonitorRig& r) {
      r.card().inputs().unplug(0);
      // The fill's low byte is 0xFF, well above the limit, so the healthy card passes only if the
      // near-black of the unplugged input was really sampled over it.
      r.program.wrt_fbdata(0x0FFF);
      r.program.load_pattern_ram(0x0F0F);
      r.out(r.program.reg_status, 1);
      r.wait(0.2);
      r.out(r.program.reg_status, 0);
      return r.card().fb_word(150, 100) & 0xFF;
    });
    EXPECT_LE(good, 0x1F);  // test 5's limit
    EXPECT_GT(bad, 0x1F);
  }
  for (const char* fault : {"decoder-colour-stuck-on", "decoder-colour-stuck-off"}) {
    SCOPED_TRACE(fault);
    // Test 6's two looks: black and white, then colour.
    const auto [good, bad] = healthy_and(fault, [](MonitorRig& r) {
      Korax& p = r.program;
      p.clear(0x07);
      p.load_pattern_ram(0x0F0F);
      r.out(p.reg_vidoutcr, 0);
      r.out(p.reg_status, 1);
      // 0x67 is 0x77 without bit 4, the decoder's colour switch: the first message selects black
      // and white, and setting the byte to 0x77 below brings colour back.
      std::array<std::uint8_t, 5> msg{3, 0x8A, 0x08, 0x67, 0};
      p.iicsend(msg.data());
      r.wait(0.2);
      const double bw = saturation(average(r.look(), 300, 320, 200, 220));
      msg[3] = 0x77;
      p.iicsend(msg.data());
      r.wait(0.2);
      return std::pair{bw, saturation(average(r.look(), 300, 320, 200, 220))};
    });
    EXPECT_LT(good.first, 0.02);
    EXPECT_GT(good.second, 0.05);
    // Each fault shows in only one of the two looks: colour stuck on spoils the black and white
    // one, colour stuck off the colour one.
    if (std::string(fault).ends_with("on")) {
      EXPECT_GT(bad.first, 0.05);
    } else {
      EXPECT_LT(bad.second, 0.02);
    }
  }
  {
    SCOPED_TRACE("input protect dead: test 8's window is not frozen");
    const auto [good, bad] = healthy_and("input-protect-dead", [](MonitorRig& r) {
      Korax& p = r.program;
      p.load_pattern_ram(0x0404);
      r.out(p.reg_sxa, 200);
      r.out(p.reg_sya, 140);
      p.wrt_fbdata(1);
      r.out(p.reg_status, 1);
      r.wait(1);
      // With 3, sampling marks the pels it writes. Sampling must run on for a while afterwards, as
      // the marks are set by the frames that follow.
      r.out(p.reg_ilcr, 3);
      r.wait(0.5);
      r.out(p.reg_status, 0);
      r.out(p.reg_ilcr, 0);
      // The window goes back to the origin and the full pattern is loaded, so that live video
      // covers the marked pels; only the marks can then keep the probed word unchanged.
      r.out(p.reg_sxa, 0);
      r.out(p.reg_sya, 0);
      p.load_pattern_ram(0x0F0F);
      r.out(p.reg_status, 1);
      const std::uint16_t before = r.card().fb_word(200, 300);
      r.wait(0.5);
      return r.card().fb_word(200, 300) != before;  // changed: live
    });
    EXPECT_FALSE(good);
    EXPECT_TRUE(bad);
  }
  {
    SCOPED_TRACE("input protect deaf to the processor: test 8's picture is overwritten");
    const auto [good, bad] = healthy_and("input-protect-deaf", [](MonitorRig& r) {
      Korax& p = r.program;
      p.load_pattern_ram(0x0F0F);
      r.out(p.reg_status, 1);
      // With 5, pels written by the processor are marked, so this must come before the fill.
      // Sampling stays on, and without marks the next frames replace the quad at columns 300 to
      // 303.
      r.out(p.reg_ilcr, 5);
      fill(r, 150, 150, 300, {0x0AB, 0x0AB, 0x0AB, 0x0AB}, 1);
      r.wait(0.5);
      return r.card().fb_word(150, 301);
    });
    EXPECT_EQ(good, 0x0AB);
    EXPECT_NE(bad, 0x0AB);
  }
  const auto window = [](MonitorRig& r, std::uint16_t pattern, std::uint16_t x, std::uint16_t y) {
    Korax& p = r.program;
    p.wrt_fbdata(1);
    p.load_pattern_ram(pattern);
    r.out(p.reg_sxa, x);
    r.out(p.reg_sya, y);
    r.out(p.reg_status, 1);
    r.wait(0.1);
    r.out(p.reg_status, 0);
    // The limits start beyond the scanned area; if nothing was sampled they stay at 1024, -1 and
    // 512.
    int left = 1024, right = -1, top = 512;
    // Only even lines are scanned, so `top` is exact only for an even window line, as 262 and 22
    // are; an odd one would read one too high.
    for (int line = 0; line < 480; line += 2)
      for (int c = 0; c < 760; ++c)
        if (r.card().fb_word(line, c) != 1) left = std::min(left, c), right = std::max(right, c), top = std::min(top, line);
    return std::array{left, right, top};
  };
  {
    SCOPED_TRACE("the window position ignored: test 7's fourth image lands in the corner");
    const auto [good, bad] = healthy_and("window-position-ignored",
                                         [&](MonitorRig& r) { return window(r, 0x0404, 450, 262); });
    // 180 columns from 450 end at 629.
    EXPECT_EQ(good, (std::array{450, 629, 262}));
    EXPECT_EQ(bad, (std::array{0, 179, 0}));
  }
  {
    SCOPED_TRACE("a pattern RAM bit stuck: the compressed image twice as wide");
    const auto [good, bad] = healthy_and("pattern-ram-stuck-bit",
                                         [&](MonitorRig& r) { return window(r, 0x0404, 90, 22); });
    EXPECT_EQ(good[1] - good[0] + 1, 180);
    // Each byte of 0x0404 has one of the four bits of 0x0F and keeps 720 / 4 = 180 columns; a
    // second bit set, as in 0x0505, keeps 360.
    EXPECT_EQ(bad[1] - bad[0] + 1, 360);
  }
}

}  // namespace
}  // namespace korax::diag::testing
