// Programming the three I2C chips at start-up and telling the two card levels apart.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::ck_card_level() {
  // Reset pulse of the control chip's video timing.
  outpw(reg_tvmode, 4);
  busy_loop(1000);
  outpw(reg_tvmode, 0);

  // The probe is a full write of the NTSC DAC values: first at 0x4C, as the tables hold it.
  if (iicsend(initntsc_8444.data()) == 0) return 0;
  // The other card level has its 8444 at 0x48; the NTSC table keeps 0x48 even if it fails there.
  initntsc_8444[1] = 0x48;
  if (iicsend(initntsc_8444.data()) != 0) return 1;
  initpal_8444[1] = 0x48;
  return 0;
}

std::int16_t Korax::init_iic() {
  // Always the NTSC settings: no input has been classified yet. The first failure stops it.
  std::int16_t result = 0;
  if (iicsend(init_str_6300.data()) != 0) result = 1;
  if (result == 0 && iicsend(initntsc_9051.data()) != 0) result = 2;
  if (result == 0 && iicsend(initntsc_8444.data()) != 0) result = 3;
  return result;
}

}  // namespace korax::diag
