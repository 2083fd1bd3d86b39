// Test 24: the audio controls screen.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst24() {
  return 1;  // not built yet: the controls have not been shown
}

}  // namespace korax::diag
