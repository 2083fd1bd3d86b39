#pragma once
// Still pictures read from files: any format FFmpeg's libraries decode (PNG of every depth and
// colour type, JPEG, WebP, BMP, TIFF, GIF …), as the 8-bit RGB a monitor would show of them.
//
// What the numbers mean is taken once, here, as each format means it: samples are gamma-encoded
// as sRGB unless the file says otherwise (a PNG's gAMA of 1.0 or a format's linear transfer is
// encoded to sRGB; gAMA 1/2.2 is sRGB's own), a 16-bit picture keeps its encoding (its high
// bits, rounded), a YUV picture is converted at the range its file gives (a JPEG's full range,
// a video frame's 16-235). A picture with transparency is shown over black: each pixel's colour
// times its opacity, in linear light, so that a half-transparent white is the grey a monitor
// shows halfway between black and white in light, not in numbers. The first picture of a
// multi-picture file (an animated GIF or WebP, a video) is the one taken.

#include <filesystem>
#include <optional>
#include <string>

#include "machine/rgb.h"

namespace korax::machine {

// Reads the picture of at most 4096 × 4096 dots in `file`. On failure returns nullopt and says
// why in `error` (the file's name in it escaped).
std::optional<RgbImage> read_picture(const std::filesystem::path& file, std::string& error);

}  // namespace korax::machine
