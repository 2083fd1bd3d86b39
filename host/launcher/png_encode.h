#pragma once
// A picture as PNG bytes in memory, for the run report's page.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/rgb.h"

namespace korax::host {

// Writes indexed rows (one palette index a dot, `palette` given) or RGB rows (`palette` null);
// empty on failure.
std::string encode_png(int width, int height, const std::vector<std::uint8_t>& data,
                       const std::vector<machine::Rgb>* palette);

}  // namespace korax::host
