// KORAX.PIC as test 8 reads it, on the healthy card brought up once: any file (a short one, one
// with the header alone, one of any length) is written into the frame buffer as the diagnostics
// read it, 200 rows of 480 bytes after a 16-byte header, each row's read filling the row buffer as
// far as the file goes and leaving the rest of it as the row before left it. The protected pels of
// the picture must then be the file's pels, read with host/disk's own unpacker, each with bit 0 set.

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "fuzz/brought_up.h"
#include "host/disk/parrot.h"
#include "machine/card/card.h"

namespace {

constexpr std::size_t kHeader = 16, kRow = 480, kRows = 200;
constexpr int kTop = 100, kLeft = 200, kColumns = 320;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::fuzz::require;
  static korax::fuzz::BroughtUp bench("pic");
  korax::fuzz::write_file(bench.disk / "KORAX.PIC", korax::fuzz::text_of(data, size));
  bench.limit_run();
  require(bench.program->tst8() == 0, "with the file there, test 8 runs to its end");

  // The file as the diagnostics saw it: each row read over what the row before left.
  const std::span<const std::uint8_t> file(data, size);
  std::vector<std::uint8_t> seen(kHeader, 0);
  std::array<std::uint8_t, kRow> row{};
  std::size_t at = std::min(size, kHeader);
  for (std::size_t r = 0; r < kRows; ++r) {
    const std::size_t n = std::min(kRow, size - at);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, row.begin());
    at += n;
    seen.insert(seen.end(), row.begin(), row.end());
  }
  const std::vector<std::uint16_t> pels = korax::host::disk::unpack_picture_file(seen);
  require(pels.size() == kRows * kColumns, "the unpacker gives 200 rows of 320 pels");
  const korax::machine::Card& card = *bench.machine->card();
  for (int y = 0; y < static_cast<int>(kRows); ++y) {
    // The rightmost quad of each row is written unprotected: live video may replace it.
    for (int x = 0; x < kColumns - 4; ++x) {
      const std::uint16_t want = pels[static_cast<std::size_t>(y * kColumns + x)] | 1;
      require(card.fb_word(kTop + y, kLeft + x) == want, "the protected pels are the file's",
              std::to_string(y) + "," + std::to_string(x));
    }
  }
  return 0;
}
