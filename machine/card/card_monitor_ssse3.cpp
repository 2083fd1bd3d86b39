// The line composer built for SSSE3 (this file alone is compiled with -mssse3 on x86-64): its
// byte shuffle stores eight pixels' 24 bytes in two moves, and with its horizontal add works out
// the colour parts of sixteen pels' four groups in lanes. The card's compose calls it only on a
// processor that has SSSE3.

#include "machine/card/compose_line.h"

namespace korax::machine {

void compose_contiguous_line_ssse3(const LineInputs& in, std::uint8_t* out, std::uint8_t* video) {
  compose_line<0, true, true>(in, out, video);
}

}  // namespace korax::machine
