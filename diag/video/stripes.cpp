// Test 4: PEL switching, the stripes.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst4() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
