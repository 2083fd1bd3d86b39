// The loader of the card's programmable logic ("INITIALIZING PLA").

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::uint16_t Korax::XILINIT(const char* /*file_name*/) {
  outp(0x96, 0x00);  // every return leaves setup mode
  return 1;          // not built yet: the logic is not loaded ("Adapter not initialized.")
}

}  // namespace korax::diag
