#pragma once
// A diskette folder holding the card's logic image, for benchmarks that bring the card up with
// the program's own loader. Made in the temporary folder and removed again.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "machine/card/bitstream.h"

namespace korax::bench {

class LogicDisk {
 public:
  LogicDisk()
      : dir_(std::filesystem::temp_directory_path() /
             ("korax_bench_disk_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    const std::vector<std::uint8_t> image = machine::bitstream::make_image();
    std::ofstream(dir_ / "korax.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  ~LogicDisk() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LogicDisk(const LogicDisk&) = delete;
  LogicDisk& operator=(const LogicDisk&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace korax::bench
