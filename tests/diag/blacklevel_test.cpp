// Test 5, the black-level sampling, on the simulated card: the search for an input without video
// on each layout of sources, the connector box and the "ALL USED" prompt, the sampled block read
// back against the threshold, and the verdict with its own V500 box.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/diag/screen_expect.h"
#include "tests/diag/video_fixture.h"

namespace korax::diag::testing {
namespace {

using machine::CardFaults;
using machine::VideoSource;

machine::Scenario inputs(VideoSource v1, VideoSource v2, VideoSource v3) {
  return card_with([&](machine::CardScenario& c) { c.inputs = {v1, v2, v3}; });
}

// The healthy card with a frame-buffer bit stuck at 1 in the lines and columns given.
machine::Scenario stuck_at_one(int bit, int first_line, int last_line, int first_column,
                               int last_column) {
  return card_with([&](machine::CardScenario& c) {
    c.faults.stuck_bit =
        CardFaults::StuckBit{bit, 1, first_line, last_line, first_column, last_column};
  });
}

constexpr std::size_t kBlockReads = 1 + 50 * 140;  // the thrown-away pel and the block

void expect_v500_box(const Screen& s) {
  EXPECT_EQ(s.text(11, 21, 25), "              ERROR #V500");
  EXPECT_EQ(s.text(13, 21, 30), "     Error Black level sample.");
}

// The decoder's input-select register (9) each time sampling was turned on.
std::vector<std::uint8_t> inputs_sampled(VideoRig& rig) {
  auto seen = std::make_shared<std::vector<std::uint8_t>>();
  rig.log->after_write = [&rig, seen](std::uint16_t offset, std::uint16_t value) {
    if (offset == cardreg::status && value == 1)
      seen->push_back(rig.card().decoder().registers()[9]);
  };
  EXPECT_EQ(rig.run(&Korax::tst5), 0);
  return *seen;
}

TEST(BlackLevel, OnTheHealthyCardV3IsFreeSampledNearBlackAndPasses) {
  VideoRig rig;
  const machine::Nanos start = rig.pc().now();
  // V3 on composite, programmed for PAL, while it is sampled.
  EXPECT_EQ(inputs_sampled(rig), std::vector<std::uint8_t>{0xEA});
  EXPECT_TRUE(rig.op.looks.empty());

  ExpectedScreen want = ExpectedScreen::filled(' ', 0x17);
  want.put("TEST  #5", 0x17, 0, 36)
      .put("Searching for an input with no video....", 0x17, 4, 15)
      .put("FOUND IT", 0x17, 4, 54)
      .put("TESTING BLACK LEVEL....PASSED", 0x17, 6, 28);
  EXPECT_TRUE(SameScreen(Screen::of(rig.pc()), want));

  // V2 was probed first and found empty but, not being S-VHS, is not marked; V3 was then probed
  // and used.
  EXPECT_EQ(rig.program.mode, (std::array<std::int16_t, 3>{vmode::ntsc, 0, vmode::none}));
  EXPECT_EQ(rig.program.curr, 0);
  EXPECT_EQ(rig.program.discon, 0);
  EXPECT_EQ(rig.log->data_reads, kBlockReads);
  EXPECT_TRUE(InOrder(rig.settings(), {{cardreg::vidfmt, 0},
                                       {cardreg::tvmode, 0x10},
                                       {cardreg::status, 0},
                                       {cardreg::pramcr, 4},
                                       {cardreg::vidoutcr, 0},
                                       {cardreg::status, 1},
                                       {cardreg::status, 0},
                                       {cardreg::pcxainc, 1},
                                       {cardreg::pcyaddr, 100},
                                       {cardreg::pcxaddr, 10},
                                       {cardreg::pcyaddr, 198},
                                       {cardreg::tvmode, 0},
                                       {cardreg::vidfmt, 1}}));
  // The pre-fill is what a dead sampler would leave: 0x0FFF in the block's lines.
  EXPECT_EQ(rig.log->data().size(), 1024u + 480u * 760u);
  // Back on V1: the decoder locked to it again.
  EXPECT_EQ(rig.card().decoder().selected_input(), 0);
  EXPECT_TRUE(rig.card().decoder().locked(rig.pc().now()));
  // Two empty inputs probed in both standards and S-VHS (eight seconds a try) and a second of
  // sampling.
  EXPECT_GT(rig.pc().now() - start, 30 * machine::kSecond);
}

TEST(BlackLevel, OnlyTheLowByteCountsAndTheCheckStopsAtTheFirstBrightPel) {
  const struct {
    const char* name;
    machine::Scenario scenario;
    bool passes;
    std::size_t reads;
  } cases[] = {
      // Luminance 16 to 19 with 8 added: still below 0x20.
      {"bit 3", stuck_at_one(3, 0, 511, 0, 1023), true, kBlockReads},
      // Above the luminance: not looked at.
      {"bit 11", stuck_at_one(11, 0, 511, 0, 1023), true, kBlockReads},
      // 48 to 51 in one pel of line 150 at column 80: the reading stops there.
      {"bit 5 in one pel", stuck_at_one(5, 150, 150, 80, 80), false, 1 + 25 * 140 + 71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRig rig(c.scenario, {kEnter});
    EXPECT_EQ(rig.run(&Korax::tst5), 0);
    EXPECT_EQ(rig.log->data_reads, c.reads);
    if (c.passes) {
      EXPECT_TRUE(rig.op.looks.empty());
      EXPECT_EQ(Screen::of(rig.pc()).text(6, 28, 29), "TESTING BLACK LEVEL....PASSED");
    } else {
      ASSERT_EQ(rig.op.looks.size(), 1u);
      const Screen& s = rig.op.looks[0].screen;
      EXPECT_EQ(s.text(6, 28, 29), "TESTING BLACK LEVEL....FAILED");
      expect_v500_box(s);
      EXPECT_EQ(rig.program.error, 1);
    }
  }
}

TEST(BlackLevel, AnSvhsSourceOnV2AsksForTheConnectorOffV3FirstAndFailsIfItStays) {
  for (const bool unplugged : {true, false}) {
    SCOPED_TRACE(unplugged ? "V3 unplugged at the box" : "V3 left in");
    // Enter at the box; with the chrominance left on V3, Enter at the V500 box too.
    VideoRig rig(inputs(VideoSource::Ntsc, VideoSource::Svhs, VideoSource::None),
                 {kEnter, kEnter});
    if (unplugged)
      rig.op.at_key = [&rig](Pc&, std::size_t k) {
        if (k == 0) rig.card().inputs().unplug(2);
      };
    EXPECT_EQ(rig.run(&Korax::tst5), 0);
    ASSERT_EQ(rig.op.looks.size(), unplugged ? 1u : 2u);

    ExpectedScreen box = ExpectedScreen::filled(' ', 0x17);
    box.put("TEST  #5", 0x17, 0, 36).put("Searching for an input with no video....", 0x17, 4, 15);
    const char* lines[10] = {"",
                             "          CONNECTOR PROBLEM!          ",
                             "",
                             " IF V3 INPUT CONNECTOR IS USED AS THE ",
                             " CHROMANCE  INPUT  FROM  A  SUPER VHS ",
                             " SOURCE, THEN THIS  TEST  WILL  FAIL. ",
                             " REMOVE  THE  CONNECTOR  FROM  V3 AND ",
                             " PRESS ENTER TO CONTINUE  THIS  TEST. ",
                             "",
                             "       Press Enter to Continue.       "};
    box.put("\xDA" + std::string(38, '\xC4') + "\xBF", 0x47, 10, 20);
    for (int i = 0; i < 10; ++i) box.put("\xB3" + padded(lines[i], 38) + "\xB3", 0x47, 11 + i, 20);
    box.put("\xC0" + std::string(38, '\xC4') + "\xD9", 0x47, 21, 20);
    EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, box));

    // The screen drawn again, V3 probed and used; the next reset will ask for the cable back.
    EXPECT_EQ(rig.program.discon, 1);
    EXPECT_EQ(rig.program.mode,
              (std::array<std::int16_t, 3>{vmode::ntsc, vmode::svhs, vmode::none}));
    if (unplugged) {
      const Screen end = Screen::of(rig.pc());
      EXPECT_TRUE(end.blank_row(12));
      EXPECT_EQ(end.text(6, 28, 29), "TESTING BLACK LEVEL....PASSED");
    } else {
      // The chrominance alone samples as bright noise.
      const Screen& failed = rig.op.looks[1].screen;
      EXPECT_EQ(failed.text(6, 28, 29), "TESTING BLACK LEVEL....FAILED");
      expect_v500_box(failed);
    }
  }
}

TEST(BlackLevel, AnSvhsSourceOnV2WithV1KnownEmptyUsesV1AtOnce) {
  VideoRig rig(inputs(VideoSource::None, VideoSource::Svhs, VideoSource::None));
  ASSERT_EQ(rig.program.curr, 1);
  const machine::Nanos start = rig.pc().now();
  EXPECT_EQ(inputs_sampled(rig), std::vector<std::uint8_t>{0xE8});  // V1
  EXPECT_TRUE(rig.op.looks.empty());                                // no box
  EXPECT_EQ(rig.program.mode[2], vmode::unprobed);                  // V3 never probed
  EXPECT_EQ(rig.program.discon, 0);
  EXPECT_EQ(rig.program.curr, 1);
  // No probe but the final one of the current input.
  EXPECT_LT(rig.pc().now() - start, 8 * machine::kSecond);
}

TEST(BlackLevel, WithEveryInputCarryingVideoItAsksOnceThenReportsV500) {
  const struct {
    const char* name;
    machine::Scenario scenario;
    std::array<std::int16_t, 3> mode_after;
  } cases[] = {
      {"three sources",
       inputs(VideoSource::Ntsc, VideoSource::Ntsc, VideoSource::Pal),
       {vmode::ntsc, vmode::ntsc, vmode::pal}},
      // A signal no standard locks to is not an input without video.
      {"unlockable",
       inputs(VideoSource::Ntsc, VideoSource::Unlockable, VideoSource::Unlockable),
       {vmode::ntsc, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // x is ignored by the prompt; Enter goes on; Enter closes the box.
    VideoRig rig(c.scenario, {key('x'), kEnter, kEnter});
    EXPECT_EQ(rig.run(&Korax::tst5), 1);
    ASSERT_EQ(rig.op.looks.size(), 3u);

    ExpectedScreen prompt = ExpectedScreen::filled(' ', 0x17);
    prompt.put("TEST  #5", 0x17, 0, 36)
        .put("Searching for an input with no video....", 0x17, 4, 15)
        .put("ALL USED", 0x17, 4, 54)
        .put("This test requires an inactive video input.", 0x17, 6, 17)
        .put("Disconnect the cable from the Video  Source ", 0x17, 7, 17)
        .put("3 (connector marked V3)  and press ENTER to", 0x17, 8, 17)
        .put("continue.", 0x17, 9, 17);
    EXPECT_TRUE(SameScreen(rig.op.looks[0].screen, prompt));
    EXPECT_TRUE(SameScreen(rig.op.looks[1].screen, prompt));

    // The prompt blanked, V3 probed again, still in use: the box.
    const Screen& box = rig.op.looks[2].screen;
    expect_v500_box(box);
    EXPECT_EQ(box.text(4, 54, 8), "        ");
    EXPECT_EQ(box.text(6, 17, 3), "   ");
    EXPECT_EQ(box.text(9, 17, 3), "   ");
    EXPECT_EQ(rig.program.mode, c.mode_after);
    EXPECT_EQ(rig.program.discon, 1);
    EXPECT_EQ(rig.log->data_reads, 0u);                   // nothing was sampled
    EXPECT_EQ(rig.card().decoder().selected_input(), 0);  // back on the current input
  }
}

}  // namespace
}  // namespace korax::diag::testing
