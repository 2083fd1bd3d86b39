// korax-mkdisk: writes the diagnostics diskette's data files into a folder: the logic image
// korax.raw and test 8's picture korax.pic. The build runs it so that a fresh checkout has a
// complete diskette.
//
// Usage: korax-mkdisk DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/disk/parrot.h"
#include "machine/card/bitstream.h"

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
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: korax-mkdisk DIR\nWrites DIR/korax.raw, the card's logic image, and "
                 "DIR/korax.pic, test 8's picture.\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!write_file(dir, "korax.raw", korax::machine::bitstream::make_image())) return 1;
  if (!write_file(dir, "korax.pic", korax::host::disk::make_parrot_file())) return 1;
  return 0;
}
