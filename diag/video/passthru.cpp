// Test 1: VGA pass-through.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst1() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
