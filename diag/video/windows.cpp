// Tests 7, 8 and 9: window video, input protect and graphics protect.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst7() { return test_not_built(); }  // not built yet

std::int16_t Korax::tst8() { return test_not_built(); }  // not built yet

std::int16_t Korax::tst9() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
