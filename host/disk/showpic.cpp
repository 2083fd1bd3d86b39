// korax-showpic: the picture a KORAX.PIC file holds, as the card shows it, written as a PNG.
//
// Usage: korax-showpic FILE.PIC OUT.PNG
//
// It keeps the host programs' file rules: the picture file is a regular file of at most 1 MiB
// (a folder, a named pipe or a device is refused with one line before it is read), the PNG never
// writes over the picture file, and it is written beside its place and put there whole, so that
// one that cannot be written leaves what stood at its name as it was (a device is written in
// place). Exit status: 0 written, 1 the PNG could not be written, 2 a bad command line or
// picture file, or a PNG that cannot be begun (a missing folder, a named pipe nobody reads).

#include <iostream>
#include <string>
#include <vector>

#include "host/cli.h"
#include "host/disk/parrot.h"
#include "host/output_file.h"
#include "machine/excerpt.h"
#include "machine/png_file.h"

int main(int argc, char** argv) {
  namespace disk = korax::host::disk;
  namespace host = korax::host;
  korax::host::ignore_broken_pipes();
  const std::string usage = "usage: korax-showpic FILE.PIC OUT.PNG";
  std::vector<std::string> files;
  bool help = false;
  try {
    host::cli::Parser parser;
    help = parser.arguments(files).parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const host::cli::UsageError& e) {
    std::cerr << "korax-showpic: " << e.what() << " (" << usage << ")\n";
    return 2;
  }
  if (help) {
    std::cout << usage << "\n\nWrites the picture a KORAX.PIC file holds, as the card shows it, "
                          "as a PNG file.\n";
    return std::cout.flush() ? 0 : 1;
  }
  if (files.size() != 2) {
    std::cerr << "korax-showpic: " << (files.size() < 2 ? "two files are needed" : "more than two files given")
              << " (" << usage << ")\n";
    return 2;
  }
  const std::filesystem::path in = files[0], out = files[1];
  if (const std::string conflict =
          host::output_conflict({{"the picture file", in}}, {{"the PNG", out}});
      !conflict.empty()) {
    std::cerr << "korax-showpic: " << conflict << "\n";
    return 2;
  }
  std::string why;
  const auto picture = disk::read_picture_file(in, why);
  if (!picture) {
    std::cerr << "korax-showpic: the picture file " << korax::machine::path_text(in) << " " << why
              << "\n";
    return 2;
  }
  // A signal that ends the program takes the unfinished PNG away, leaving the old file.
  host::remove_outputs_on_signal();
  // Begun first, as every program begins its outputs: one that cannot be made (a missing
  // folder, a named pipe nobody reads) is refused like a bad command line.
  host::OutputFile file;
  if (!file.begin(out, why)) {
    std::cerr << "korax-showpic: " << host::cannot_write(out, why) << "\n";
    return 2;
  }
  const auto png = korax::machine::encode_png(*picture, why);
  if (!png || !file.write_whole(*png, why)) {
    std::cerr << "korax-showpic: " << host::cannot_write(out, why) << "\n";
    return 1;
  }
  return 0;
}
