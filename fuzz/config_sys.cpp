// CONFIG.SYS through the boot host, on a machine without the card: every DEVICE= line that names
// KORXINIT.SYS loads the driver and sends it INIT and an open request. Drive C holds an init file
// of the right length (KORAX.RAW) and a short one (SHORT.RAW). However many lines, the boot ends
// with an answer to every request or a clear stop, and never with a crash.

#include <sstream>
#include <string>

#include "fuzz/harness.h"
#include "host/boot/boot.h"

#ifndef KORAX_FUZZ_SCENARIOS
#error "the build names the repository's scenarios in KORAX_FUZZ_SCENARIOS"
#endif

namespace {

const std::filesystem::path& drive_c() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path c = korax::fuzz::scratch_folder() / "c";
    std::filesystem::create_directories(c);
    korax::fuzz::write_file(c / "KORAX.RAW", std::string(64951, '\x55'));
    korax::fuzz::write_file(c / "SHORT.RAW", std::string(100, '\x55'));
    return c;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::fuzz::require;
  namespace boot = korax::boot;
  const std::filesystem::path config = korax::fuzz::scratch_folder() / "CONFIG.SYS";
  korax::fuzz::write_file(config, korax::fuzz::text_of(data, size));

  boot::Options options;
  options.config = config;
  options.drives['C'] = drive_c();
  options.scenario = std::filesystem::path(KORAX_FUZZ_SCENARIOS) / "no-card.json";
  options.requests = {13};
  std::ostringstream out, err;
  const int status = boot::boot(options, out, err);
  const std::size_t lines = boot::korxinit_lines(korax::fuzz::text_of(data, size)).size();
  if (lines == 0) {
    require(status == boot::kExitUsage, "a CONFIG.SYS without the driver's line is refused");
    return 0;
  }
  require(status == boot::kExitOk || status == boot::kExitFailure, "a boot ends with 0 or 1",
          err.str());
  if (status == boot::kExitOk) {
    // Without the card no INIT succeeds: each line gives one failed INIT and one request not sent.
    std::size_t inits = 0, not_sent = 0;
    std::istringstream printed(out.str());
    for (std::string line; std::getline(printed, line);) {
      if (line == "INIT status=0x810C code_end=0x0000 data_end=0x0000") ++inits;
      if (line == "REQ 13 not sent: the driver was not kept") ++not_sent;
    }
    require(inits == lines && not_sent == lines, "every line's INIT fails without the card",
            out.str().substr(0, 2000));
  } else {
    require(korax::fuzz::fit_message(err.str().substr(0, err.str().size() - 1)),
            "a stop is one short, printable line", err.str());
  }
  return 0;
}
