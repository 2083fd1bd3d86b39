#pragma once
// PNG files of RGB pictures: the monitor's snapshots, and the still pictures a scenario gives a
// video source.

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

// Reads a PNG file of any colour type as 8-bit RGB (alpha dropped). On failure returns nullopt
// and says why in `error`.
std::optional<RgbImage> read_png(const std::filesystem::path& file, std::string& error);

}  // namespace korax::machine
