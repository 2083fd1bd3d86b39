// The line composer built for AVX2 (this file alone is compiled with -mavx2 on x86-64): the
// SSSE3 build's arithmetic in 256-bit lanes, thirty-two dots at a time. The card's compose calls
// it only on a processor that has AVX2.

#include "machine/card/compose_line.h"

namespace korax::machine {

void compose_contiguous_line_avx2(const LineInputs& in, std::uint8_t* out, std::uint8_t* video) {
  compose_line<0, true, true>(in, out, video);
}

}  // namespace korax::machine
