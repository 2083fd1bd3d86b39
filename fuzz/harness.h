#pragma once
// What the fuzz harnesses share. Each harness is one source file with libFuzzer's entry point,
// built two ways: with clang and libFuzzer (the fuzz preset), and with the ordinary compiler
// beside replay.cpp, a main that feeds it every file of its seed corpus (a test of every preset).
//
// A harness states what must hold for every input with require(): a broken rule aborts, which
// libFuzzer reports as a finding with the input that broke it, and the replay as a failed test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace korax::fuzz {

inline void require(bool holds, const char* rule, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n%s\n", rule, std::string(detail).c_str());
  std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A one-line message as a user sees it: short, and nothing in it that a terminal would act on.
inline bool fit_message(std::string_view message, std::size_t longest = 400) {
  if (message.size() > longest) return false;
  for (const char c : message) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

// A folder of this process's own for the files a harness writes (a CONFIG.SYS, an init file),
// made once and emptied at exit.
inline const std::filesystem::path& scratch_folder() {
  static const struct Folder {
    std::filesystem::path path;
    Folder()
        : path(std::filesystem::temp_directory_path() /
               ("korax-fuzz." + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } folder;
  return folder.path;
}

inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(out.flush()), "the harness can write its scratch files");
}

}  // namespace korax::fuzz
