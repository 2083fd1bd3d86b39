// The scenario reader on any text, through to the machine it describes: a scenario is read or
// refused with a short, escaped message; a scenario that reads builds its machine, and the
// diagnostics' first file opens on its diskette (or is missing or unreadable as the scenario says).
// Files a scenario names are looked for in the README's pictures and sounds (docs/).

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/harness.h"
#include "machine/machine.h"

#ifndef KORAX_FUZZ_DISK
#error "the build names the diskette in KORAX_FUZZ_DISK and the scenario's files in KORAX_FUZZ_FILES"
#endif

namespace {

// Whether the text has an object with a key twice, told by the JSON library's event reader
// (not the scenario reader's own way of reading).
struct KeysTwice : nlohmann::json_sax<nlohmann::json> {
  std::vector<std::set<std::string>> open;
  bool twice = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    open.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    twice = twice || !open.back().insert(k).second;
    return true;
  }
  bool end_object() override {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

}  // namespace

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
  // What was read is what the whole text says: no byte after a NUL goes unread, and no key's
  // value is overridden by the same key given again.
  const std::string_view text = korax::fuzz::text_of(data, size);
  require(text.find('\0') == std::string_view::npos, "a text with a NUL byte is refused");
  KeysTwice keys;
  nlohmann::json::sax_parse(text, &keys);
  require(!keys.twice, "a scenario with a key given twice in one object is refused");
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
