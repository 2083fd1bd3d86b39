// Test 24: the audio controls screen.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst24() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
