// The test catalogue: the standard sequence of normal mode and the test menu.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::run_tests() {
  // Not built yet: no test has run, so the run cannot be reported as a success.
  if (error == 0) error = 1;
  return 1;
}

void Korax::run_atests() {
  // Not built yet: no test has run, so the run cannot be reported as a success.
  if (error == 0) error = 1;
}

}  // namespace korax::diag
