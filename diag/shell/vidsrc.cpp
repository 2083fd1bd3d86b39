// Finding which video input carries a signal, and in which standard.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::int16_t Korax::vid_chk() {
  return 1;  // not built yet: no input has been found with a signal
}

std::int16_t Korax::ck_source(std::int16_t /*line*/) {
  return 0;  // not built yet: the decoder has not settled on any standard
}

}  // namespace korax::diag
