#pragma once
// PNG files of RGB pictures: the monitor's snapshots (pictures are read by picture_file.h, for
// every format alike).

#include <filesystem>
#include <optional>
#include <string>

#include "machine/vga.h"

namespace korax::machine {

// Writes `image` as an 8-bit RGB PNG. On failure returns false and says why in `error`.
bool write_png(const std::filesystem::path& file, const RgbImage& image, std::string& error);

// `image` as the bytes of an 8-bit RGB PNG file; nullopt, with why in `error`, when it cannot
// be encoded.
std::optional<std::string> encode_png(const RgbImage& image, std::string& error);

}  // namespace korax::machine
