// The cable panel the window and the terminal share: its keys change the card's cables, tell the
// recorder, and a cable that cannot go where it is asked leaves the reason on the panel. Its
// second page lists the set-ups, each described in a line from what its scenario changes.

#include "host/launcher/cable_panel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/launcher/key_record.h"
#include "host/launcher/key_script.h"
#include "host/launcher/keys.h"
#include "machine/machine.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

namespace fs = std::filesystem;

// The key a person types for `c`, as the front ends hand it on.
machine::Key ascii(char c) { return *key_for_char(c); }

std::string joined(const std::vector<std::string>& lines, int width = CablePanel::kWidth) {
  std::string all;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.size(), static_cast<std::size_t>(width) + 2) << line;
    EXPECT_EQ(line.front(), ' ') << line;  // a margin: no text touches the panel's edges
    EXPECT_EQ(line.back(), ' ') << line;
    all += line + '\n';
  }
  return all;
}

TEST(CablePanel, UnplugsPlugsAndRefusesWhatCannotGoThere) {
  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  testsupport::TestFolder folder("korax-panel");
  KeyRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.open(folder / "rec.keys", error)) << error;

  CablePanel panel;
  panel.toggle();
  ASSERT_TRUE(panel.open());
  EXPECT_NE(joined(panel.lines(machine)).find("> V1  NTSC"), std::string::npos);
  const std::vector<std::string> first = panel.lines(machine);
  EXPECT_EQ(first.front().find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(first.back().find_first_not_of(' '), std::string::npos);
  // The empty input has no cable: neither plugged nor unplugged.
  const std::string all = joined(first);
  const std::size_t v2 = all.find("V2  no source");
  ASSERT_NE(v2, std::string::npos) << all;
  EXPECT_EQ(all.substr(v2, all.find('\n', v2) - v2).find("plugged"), std::string::npos) << all;

  panel.key(ascii('u'), machine, &recorder);  // V1 out
  EXPECT_FALSE(machine.video_inputs()->plugged(0));
  EXPECT_NE(joined(panel.lines(machine)).find("unplugged"), std::string::npos);

  panel.key(ascii('3'), machine, &recorder);  // V3 chosen, an S-VHS source refused there
  panel.key(ascii('s'), machine, &recorder);
  EXPECT_EQ(machine.video_inputs()->cable(2).source, machine::VideoSource::None);
  const std::string refused = joined(panel.lines(machine));
  EXPECT_NE(refused.find("> V3"), std::string::npos) << refused;
  EXPECT_NE(refused.find("V3"), refused.rfind("V3")) << "the reason names V3:\n" << refused;

  panel.key(ascii('1'), machine, &recorder);  // V1 back as it was
  panel.key(ascii('p'), machine, &recorder);
  EXPECT_TRUE(machine.video_inputs()->plugged(0));

  panel.key(machine::Key{27, 0x01}, machine, &recorder);  // Esc closes
  EXPECT_FALSE(panel.open());
  recorder.typed(0, ascii('y'));
  ASSERT_TRUE(recorder.finish());
  const std::string script = testsupport::slurp(folder / "rec.keys");
  EXPECT_NE(script.find("<unplug V1>"), std::string::npos) << script;
  EXPECT_NE(script.find("<plug V1>"), std::string::npos) << script;
}

// Without a card there are no connectors: the panel says so, its keys change nothing, and the
// machine's bench has nothing plugged, no video on the monitor and no probe to clip on.
TEST(CablePanel, AMachineWithoutACardHasNoConnectors) {
  machine::Scenario no_card;
  no_card.card.reset();
  machine::Machine machine(no_card, KORAX_TEST_DISK_DIR);
  CablePanel panel;
  panel.toggle();
  EXPECT_NE(joined(panel.lines(machine)).find("This machine has no card."), std::string::npos);
  for (char c : {'u', 'p', 'n', 's'}) panel.key(ascii(c), machine, nullptr);
  EXPECT_TRUE(panel.open());
  EXPECT_FALSE(machine.has_inputs());
  EXPECT_EQ(machine.video_inputs(), nullptr);
  EXPECT_EQ(machine.line_input(0), nullptr);
  EXPECT_FALSE(machine.monitor_shows_video());
  EXPECT_EQ(machine.monitor_video_version(), 0u);
  EXPECT_NO_THROW(machine.unplug(0));
  EXPECT_NO_THROW(machine.plug(2, machine::InputCable{machine::VideoSource::Svhs}));
  EXPECT_NO_THROW(machine.set_loop_probe([](machine::Nanos, const std::vector<std::uint16_t>&) {}));
}

// With a card, a cable changed on the bench changes what the monitor's card part may show, and the
// line inputs are the scenario's (music on L1 unless it says otherwise).
TEST(CablePanel, ACableChangedOnTheBenchIsAChangeOfTheMonitor) {
  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  ASSERT_TRUE(machine.has_inputs());
  const std::uint64_t before = machine.monitor_video_version();
  change_cable(machine, CableAction{1, false, std::nullopt});
  EXPECT_FALSE(machine.video_inputs()->plugged(1));
  EXPECT_NE(machine.monitor_video_version(), before);
  EXPECT_THROW(change_cable(machine, CableAction{2, true, machine::VideoSource::Svhs}),
               std::invalid_argument);
  ASSERT_NE(machine.line_input(0), nullptr);
  EXPECT_EQ(machine.line_input(0), &machine.scenario().card->audio_inputs[0]);
  EXPECT_EQ(machine.line_input(2), nullptr);
}

TEST(SetUps, EachIsDescribedByWhatItChangesFromTheHealthyCard) {
  const struct {
    const char* json;
    const char* line;
  } cases[] = {
      {R"({})", "the healthy card"},
      {R"({"card": null})", "no card"},
      {R"({"card": {"faults": {"audio_channels_swapped": true}}, "expected": {"codes": ["A1000"]}})",
       "audio channels swapped; shows A1000"},
      {R"({"card": {"faults": {"clock_stretch": {"chip": "9051", "polls": 150}}}})",
       "clock stretch chip 9051 polls 150"},
      {R"({"card": {"inputs": ["ntsc", {"standard": "pal", "picture": "p.png"}, "none"]}})",
       "inputs ntsc pal picture none"},
      {R"({"dos_version": [10, 0], "disk": {"absent": ["KORAX.PIC"]}, "expected": {"codes": []}})",
       "DOS 10.0; diskette lacks KORAX.PIC; passes"},
      {"not json", "not a scenario"},
      {R"({"card": {"faults": {"x\u001b[2J": true}}})", "x?[2J"},  // nothing reaches the terminal
  };
  for (const auto& c : cases) EXPECT_EQ(describe_setup(c.json), c.line) << c.json;
}

TEST(SetUps, ThePanelListsThemAPageAtATimeAndEnterChoosesOne) {
  testsupport::TestFolder folder("korax-setups");
  fs::create_directories(folder / "more");
  for (int i = 0; i < CablePanel::kSetUpRows + 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "bench-%02d.json", i);
    folder.file(name, i == 0 ? R"({"card": null})" : "{}");
  }
  folder.file("notes.txt", "not a set-up");
  folder.file("more/z.json", R"({"card": {"faults": {"a_very_long_fault_name_that_goes_on": true, "and_another_one_beside_it": true}}})");
  const std::vector<BenchSetUp> setups = find_setups({{"", folder.path()}, {"more/", folder / "more"}, {"gone/", folder / "gone"}});
  ASSERT_EQ(setups.size(), static_cast<std::size_t>(CablePanel::kSetUpRows) + 4);
  EXPECT_EQ(setups[0].name, "bench-00");
  EXPECT_EQ(setups[0].description, "no card");
  EXPECT_EQ(setups.back().name, "more/z");

  machine::Machine machine(machine::Scenario{}, KORAX_TEST_DISK_DIR);
  CablePanel panel;
  panel.set_setups(setups);
  panel.toggle();
  const machine::Key tab = *key_for_token("Tab"), enter = *key_for_token("Enter"),
                     down = *key_for_token("Down"), end = *key_for_token("End"),
                     up = *key_for_token("Up"), esc = *key_for_token("Esc");
  EXPECT_EQ(panel.key(tab, machine, nullptr), nullptr);
  std::string page = joined(panel.lines(machine), CablePanel::kSetUpsWidth);
  EXPECT_NE(page.find("> bench-00"), std::string::npos) << page;
  EXPECT_EQ(page.find("more/z"), std::string::npos) << page;  // on the next page
  EXPECT_EQ(panel.key(up, machine, nullptr), nullptr);  // the first stays chosen
  EXPECT_EQ(panel.key(end, machine, nullptr), nullptr);
  page = joined(panel.lines(machine), CablePanel::kSetUpsWidth);
  EXPECT_NE(page.find("> more/z"), std::string::npos) << page;  // a long line is cut at the edge
  EXPECT_NE(page.find("(16 of 16)"), std::string::npos) << page;
  EXPECT_EQ(panel.key(down, machine, nullptr), nullptr);  // the last stays chosen
  const BenchSetUp* chosen = panel.key(enter, machine, nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->file, folder / "more" / "z.json");
  EXPECT_FALSE(panel.open());
  // Refused, the page opens again with the reason; Tab is back to the cables, whose keys work.
  panel.refuse("z.json: no such key");
  EXPECT_TRUE(panel.open());
  EXPECT_NE(joined(panel.lines(machine), CablePanel::kSetUpsWidth).find("z.json: no such key"),
            std::string::npos);
  panel.key(tab, machine, nullptr);
  EXPECT_NE(joined(panel.lines(machine)).find("Video inputs"), std::string::npos);
  panel.key(ascii('u'), machine, nullptr);
  EXPECT_FALSE(machine.video_inputs()->plugged(0));
  panel.key(esc, machine, nullptr);
  EXPECT_FALSE(panel.open());
}

}  // namespace
}  // namespace korax::host
