// korax-showpic: the picture a KORAX.PIC file holds, as the card shows it, written as a PNG.
//
// Usage: korax-showpic FILE.PIC OUT.PNG

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/disk/parrot.h"
#include "machine/png_file.h"

int main(int argc, char** argv) {
  namespace disk = korax::host::disk;
  if (argc != 3) {
    std::fprintf(stderr, "usage: korax-showpic FILE.PIC OUT.PNG\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "korax-showpic: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  const auto pels = disk::unpack_picture_file(file);
  std::string why;
  if (!korax::machine::write_png(
          argv[2], disk::show_pels(pels, disk::kPictureWidth, disk::kPictureHeight), why)) {
    std::fprintf(stderr, "korax-showpic: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
