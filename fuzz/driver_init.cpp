// KORXINIT's INIT on any argument text and init file, on a machine without the card. The input is
// the argument text, a NUL, and the bytes of the file C:\F (no NUL: the text alone, and no file).
// Long inputs reach the limits: the 255 bytes the driver looks at for the text's end, the 64 KiB
// a segment holds, the 64,952 bytes it reads. Whatever the input, the driver answers INIT with
// one of its two status words, writes its banner and one of its verdicts, and leaves no file open.

#include <string>

#include "driver/korxinit.h"
#include "fuzz/harness.h"
#include "machine/kestrel.h"
#include "machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korax::machine;
  using korax::fuzz::require;
  const std::string_view input = korax::fuzz::text_of(data, size);
  const std::size_t nul = input.find('\0');
  const std::string_view arguments = input.substr(0, nul);
  const std::filesystem::path drive = korax::fuzz::scratch_folder() / "init";
  std::filesystem::create_directories(drive);
  std::error_code ec;
  std::filesystem::remove(drive / "F", ec);
  if (nul != std::string_view::npos) korax::fuzz::write_file(drive / "F", input.substr(nul + 1));

  Scenario scenario;
  scenario.card.reset();
  Machine machine(scenario, drive);
  Pc& pc = machine.pc();
  Kestrel os(pc);
  os.map_drive('C', drive);
  korax::driver::Korxinit korxinit(pc, os);
  const std::optional<FarPtr> packet = os.new_request(request_command::kInit, arguments);
  require(packet.has_value(), "a fresh kernel has room for one request");
  pc.set_time_limit(600 * kSecond);
  korxinit.strategy(*packet);
  const std::uint16_t status = os.peek16(*packet + offsetof(RequestPacket, status));
  require(status == 0x810C, "without the card INIT fails", std::to_string(status));
  const std::string& console = os.console();
  using Messages = korax::driver::Messages;
  require(console.starts_with(std::string(Messages::line_break) + Messages::banner),
          "the banner comes first");
  require(console.ends_with(std::string(Messages::failed) + Messages::line_break),
          "a failed INIT ends with its verdict");
  const bool verdict = console.find(Messages::cannot_read) != std::string::npos ||
                       console.find(Messages::wrong_format) != std::string::npos ||
                       console.find(Messages::not_found) != std::string::npos;
  require(verdict, "the console says why", console.substr(0, 2000));
  require(os.open_files() == 0, "every exit closes the init file");
  os.release_request(*packet);
  return 0;
}
