// Test 6: live video over the VGA's display modes.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst6() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
