#pragma once
// The pictures the operator knows by heart, as the build stored them: the parrot of the
// diskette's KORAX.PIC, which korax-mkdisk draws once when it writes the diskette, carried here as
// the picture file's bytes rather than drawn again at every run.

#include <cstdint>
#include <span>

namespace korax::op {

// KORAX.PIC as the build's diskette carries it (host/disk/parrot.h reads its pels).
std::span<const std::uint8_t> stored_parrot_file();

}  // namespace korax::op
