// Programming the three I2C chips at start-up and telling the two card levels apart.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::ck_card_level() {
  return 1;  // not built yet: the 8444 DAC has not answered
}

std::int16_t Korax::init_iic() {
  return 1;  // not built yet: the first chip (6300) has not acknowledged
}

}  // namespace korax::diag
