// The check that the card interrupts the processor on the level its option byte selects.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::SET_INTRP_HDLR(std::int16_t /*level*/) {
  return 1;  // not built yet: no interrupt has been seen
}

}  // namespace korax::diag
