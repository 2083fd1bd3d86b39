// Tests 21 and 22: digitized playback, and record and play.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::tst21() { return test_not_built(); }  // not built yet

std::int16_t Korax::tst22() { return test_not_built(); }  // not built yet

}  // namespace korax::diag
