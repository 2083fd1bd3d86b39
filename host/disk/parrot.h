#pragma once
// KORAX.PIC, the picture test 8 writes in front of the live video: a parrot, drawn here, encoded
// for the card and packed as the picture file.
//
// The file: a 16-byte header, then 200 rows of 480 bytes. A row is 80 groups of four 12-bit pels
// packed into three little-endian 16-bit words, most significant bits first: w0 = p0 (12 bits)
// and the top 4 bits of p1, w1 = the low 8 bits of p1 and the top 8 of p2, w2 = the low 4 bits
// of p2 and p3. The header is this project's own: "KORAXPIC", the width and the height (16-bit
// little-endian), a format number (1) and two zero bytes; the diagnostics read it and ignore it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/rgb.h"

namespace korax::host::disk {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;
inline constexpr std::size_t kHeaderBytes = 16;
inline constexpr std::size_t kRowBytes = kPictureWidth / 4 * 6;
inline constexpr std::size_t kPictureFileBytes = kHeaderBytes + kRowBytes * kPictureHeight;

// The parrot: a red macaw with a blue and yellow wing, a pale face, a dark hooked beak and an
// eye, perched on a green branch against a pale sky; 320 × 200, drawn with 4 × 4 samples a
// pixel so its edges are smooth.
machine::RgbImage draw_parrot();

// A 320 × 200 picture as the card's pels: each pel its pixel's luminance, each group of four
// pels (from a column divisible by 4) the average of their colour differences.
std::vector<std::uint16_t> encode_pels(const machine::RgbImage& picture);

// The picture file of 320 × 200 pels, row by row; and the pels of a picture file (what test 8
// decodes from it; a short file gives zero pels where its bytes end).
std::vector<std::uint8_t> pack_picture_file(std::span<const std::uint16_t> pels);
std::vector<std::uint16_t> unpack_picture_file(std::span<const std::uint8_t> file);

// What the card shows for the pels of a picture: each group's colour with each pel's luminance.
machine::RgbImage show_pels(std::span<const std::uint16_t> pels, int width, int height);

// The most of a picture file korax-showpic reads: far more than the 96,016 bytes of a whole
// picture (bytes past its 200 rows are ignored), little enough to read whole.
inline constexpr std::size_t kPictureFileLimit = 1 << 20;

// The picture the card shows of the picture file `path`: a regular file (a link is followed) of
// at most kPictureFileLimit bytes, anything else refused before it is read (a folder, a named
// pipe, a device such as /dev/zero). nullopt, with why in words that follow its name ("is a
// folder, not a file", "is larger than 1 MiB"), otherwise.
std::optional<machine::RgbImage> read_picture_file(const std::filesystem::path& path, std::string& why);

// KORAX.PIC as the diskette carries it.
inline std::vector<std::uint8_t> make_parrot_file() {
  return pack_picture_file(encode_pels(draw_parrot()));
}

}  // namespace korax::host::disk
