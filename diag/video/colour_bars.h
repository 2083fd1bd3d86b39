#pragma once
// The colour bars of the video tests: the quads of the eight bars, in the order they stand on
// the screen, shared by the vertical bars of test 3, the horizontal bands of test 4 and the blue
// background of test 7.

#include <array>
#include <cstdint>

namespace korax::diag {

using Quad = std::array<std::uint16_t, 4>;

enum Bar : std::uint8_t { kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlack };

inline constexpr std::array<Quad, 8> kColourBars = {{
    {0x0BF, 0x0BF, 0x0BF, 0x0BF},  // WHITE
    {0xBBF, 0xBBF, 0xBBF, 0xBBF},  // YELLOW
    {0x2B3, 0xAB3, 0x5B3, 0xAB3},  // CYAN
    {0xA97, 0xF97, 0x597, 0x097},  // GREEN
    {0x569, 0x069, 0xF69, 0x069},  // MAGENTA
    {0xD4D, 0x54D, 0xA4D, 0xA4D},  // RED
    {0x63F, 0x63F, 0x63F, 0x63F},  // BLUE
    {0x001, 0x001, 0x001, 0x001},  // BLK
}};

}  // namespace korax::diag
