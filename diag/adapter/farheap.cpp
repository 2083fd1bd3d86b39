// The C library's far heap, on DOS's memory services: each block is a DOS memory block of whole
// paragraphs, and a far pointer to it is its segment.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

std::uint8_t* Korax::_fmalloc(std::uint32_t size) {
  const std::uint32_t paragraphs = (size + 15) / 16;
  if (paragraphs == 0 || paragraphs > 0xFFFF) return nullptr;
  const machine::DosResult block = pc_.dos_allocate(static_cast<std::uint16_t>(paragraphs));
  return block.ok() ? pc_.dos_block(block.value) : nullptr;
}

void Korax::_ffree(std::uint8_t* block) {
  if (block != nullptr) pc_.dos_free(pc_.dos_segment_of(block));
}

}  // namespace korax::diag
