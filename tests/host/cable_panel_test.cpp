// The cable panel the window and the terminal share: its keys change the card's cables, tell the
// recorder, and a cable that cannot go where it is asked leaves the reason on the panel.

#include "host/launcher/cable_panel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/launcher/key_record.h"
#include "host/launcher/keys.h"
#include "machine/card/card.h"
#include "machine/machine.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

namespace fs = std::filesystem;

// The key a person types for `c`, as the front ends hand it on.
machine::Key ascii(char c) { return *key_for_char(c); }

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.size(), static_cast<std::size_t>(CablePanel::kWidth)) << line;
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

  panel.key(ascii('u'), machine, &recorder);  // V1 out
  EXPECT_FALSE(machine.card()->inputs().plugged(0));
  EXPECT_NE(joined(panel.lines(machine)).find("unplugged"), std::string::npos);

  panel.key(ascii('3'), machine, &recorder);  // V3 chosen, an S-VHS source refused there
  panel.key(ascii('s'), machine, &recorder);
  EXPECT_EQ(machine.card()->inputs().cable(2).source, machine::VideoSource::None);
  const std::string refused = joined(panel.lines(machine));
  EXPECT_NE(refused.find("> V3"), std::string::npos) << refused;
  EXPECT_NE(refused.find("V3"), refused.rfind("V3")) << "the reason names V3:\n" << refused;

  panel.key(ascii('1'), machine, &recorder);  // V1 back as it was
  panel.key(ascii('p'), machine, &recorder);
  EXPECT_TRUE(machine.card()->inputs().plugged(0));

  panel.key(machine::Key{27, 0x01}, machine, &recorder);  // Esc closes
  EXPECT_FALSE(panel.open());
  recorder.typed(0, ascii('y'));
  ASSERT_TRUE(recorder.finish());
  const std::string script = testsupport::slurp(folder / "rec.keys");
  EXPECT_NE(script.find("<unplug V1>"), std::string::npos) << script;
  EXPECT_NE(script.find("<plug V1>"), std::string::npos) << script;
}

}  // namespace
}  // namespace korax::host
