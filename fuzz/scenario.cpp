// The scenario reader on any text, through to the machine it describes: a scenario is read or
// refused with a short, escaped message; a scenario that reads builds its machine, and the
// diagnostics' first file opens on its diskette (or is missing or unreadable as the scenario says).
// Files a scenario names are looked for in the README's pictures and sounds (docs/).

#include <cctype>
#include <string>

#include "fuzz/harness.h"
#include "machine/machine.h"

#ifndef KORAX_FUZZ_DISK
#error "the build names the diskette in KORAX_FUZZ_DISK and the scenario's files in KORAX_FUZZ_FILES"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korax::machine;
  using korax::fuzz::require;
  Scenario scenario;
  try {
    scenario = parse_scenario(std::string(korax::fuzz::text_of(data, size)), KORAX_FUZZ_FILES);
  } catch (const ScenarioError& e) {
    require(korax::fuzz::fit_message(e.what()), "a refusal is one short, printable line", e.what());
    return 0;
  }
  Machine machine(scenario, KORAX_FUZZ_DISK);
  Pc& pc = machine.pc();
  const DosResult opened = pc.dos_open("korax.raw");
  const bool absent = [&] {
    for (const std::string& name : scenario.disk.absent) {
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper == "KORAX.RAW") return true;
    }
    return false;
  }();
  if (absent) require(!opened.ok(), "a file the diskette lacks does not open");
  if (!opened.ok()) return 0;
  std::uint8_t head[64];
  const DosResult got = pc.dos_read(opened.value, head, sizeof head);
  require(!got.ok() || got.value == sizeof head, "the init file reads as far as asked");
  require(pc.dos_close(opened.value).ok(), "an open file closes");
  return 0;
}
