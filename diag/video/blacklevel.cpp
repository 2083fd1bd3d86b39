// Test 5: black-level sampling.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst5() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
