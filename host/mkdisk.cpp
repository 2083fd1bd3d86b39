// korax-mkdisk: writes the diagnostics diskette's data files into a folder: the logic image
// korax.raw, test 8's picture korax.pic and the recording KORAX.DAT. The build runs it so that a
// fresh checkout has a complete diskette.
//
// Usage: korax-mkdisk DIR
//        korax-mkdisk --tune-wav FILE   (KORAX.DAT's tune as a WAV file, to listen to)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/disk/parrot.h"
#include "host/disk/tune.h"
#include "machine/card_formats.h"

namespace {

// Written beside the target and renamed over it, so a reader never sees half a file.
bool write_file(const std::filesystem::path& dir, const std::string& name,
                const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path target = dir / name;
  const std::filesystem::path temp = dir / (name + ".new");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "korax-mkdisk: cannot write %s\n", temp.string().c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::fprintf(stderr, "korax-mkdisk: cannot write %s: %s\n", target.string().c_str(),
                 ec.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--tune-wav") {
    std::string error;
    if (!korax::host::write_tune_wav(argv[2], error)) {
      std::fprintf(stderr, "korax-mkdisk: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: korax-mkdisk DIR\n"
                 "Writes DIR/korax.raw, the card's logic image, DIR/korax.pic, test 8's picture, and\n"
                 "DIR/KORAX.DAT, the recording.\n"
                 "       korax-mkdisk --tune-wav FILE\n"
                 "Writes KORAX.DAT's tune as a WAV file.\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!write_file(dir, "korax.raw", korax::machine::logic_image())) return 1;
  if (!write_file(dir, "korax.pic", korax::host::disk::make_parrot_file())) return 1;
  std::string error;
  if (!korax::host::write_tune(dir, error)) {
    std::fprintf(stderr, "korax-mkdisk: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
