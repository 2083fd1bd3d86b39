// KORAX.DAT as test 21 reads it, on the healthy card brought up once: any file (empty, short, one
// of any length) is read into the sample buffer as far as it goes and played on each channel.
// The test must run to its end and give its buffer back to DOS.

#include "fuzz/brought_up.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::fuzz::require;
  static korax::fuzz::BroughtUp bench("dat");
  korax::fuzz::write_file(bench.disk / "KORAX.DAT", korax::fuzz::text_of(data, size));
  bench.limit_run();
  require(bench.program->tst21() == 0, "with the file there, test 21 runs to its end");
  require(bench.machine->pc().dos_blocks_allocated() == 0, "the sample buffer goes back to DOS");
  return 0;
}
