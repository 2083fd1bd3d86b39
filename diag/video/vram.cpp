// Tests 2 and 3: the video RAM and the colour bars.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst2() { return test_not_built(); }  // not built yet

std::int16_t Korax::tst3() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
