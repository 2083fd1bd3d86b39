// Test 10: the video controls.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst10() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
