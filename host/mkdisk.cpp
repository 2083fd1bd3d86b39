// korax-mkdisk: writes the diagnostics diskette's logic image, korax.raw, into a folder. The build
// runs it so that a fresh checkout has a diskette the card's logic loads from.
//
// Usage: korax-mkdisk DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "machine/card/bitstream.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korax-mkdisk DIR\nWrites DIR/korax.raw, the card's logic image.\n");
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
  return 0;
}
