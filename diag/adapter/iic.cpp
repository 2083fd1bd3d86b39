// The software I2C bus master on the card's two line registers.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::iicsend(std::uint8_t* /*data*/) {
  return 1;  // not built yet: nothing is driven on the bus, as for a busy bus
}

}  // namespace korax::diag
