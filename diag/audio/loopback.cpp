// Test 23: the audio loop-back.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst23() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
