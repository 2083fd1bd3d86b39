// korax-mkdisk: writes the diagnostics diskette's data files into a folder: the logic image
// korax.raw and the recording KORAX.DAT. The build runs it so that a fresh checkout has a
// diskette the card's logic loads from and test 21 plays.
//
// Usage: korax-mkdisk DIR
//        korax-mkdisk --tune-wav FILE   (KORAX.DAT's tune as a WAV file, to listen to)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "host/disk/tune.h"
#include "machine/card/bitstream.h"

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
                 "Writes DIR/korax.raw, the card's logic image, and DIR/KORAX.DAT, the recording.\n"
                 "       korax-mkdisk --tune-wav FILE\n"
                 "Writes KORAX.DAT's tune as a WAV file.\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::vector<std::uint8_t> image = korax::machine::bitstream::make_image();
  // Written beside the target and renamed over it, so a reader never sees half an image.
  const std::filesystem::path target = dir / "korax.raw";
  const std::filesystem::path temp = dir / "korax.raw.new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::fprintf(stderr, "korax-mkdisk: cannot write %s\n", temp.string().c_str());
      return 1;
    }
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::fprintf(stderr, "korax-mkdisk: cannot write %s: %s\n", target.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::string error;
  if (!korax::host::write_tune(dir, error)) {
    std::fprintf(stderr, "korax-mkdisk: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
