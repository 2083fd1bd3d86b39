// DOS's memory services for the program's far heap: allocate and release blocks of paragraphs in
// the conventional memory left free. First fit, as DOS's default strategy.

#include <algorithm>

#include "machine/pc.h"

namespace korax::machine {

namespace {

constexpr std::uint16_t kNotEnoughMemory = 8;
constexpr std::uint16_t kBadBlock = 9;

}  // namespace

void Pc::set_dos_free_memory(std::uint32_t bytes) {
  dos_free_bytes_ = bytes;
  dos_arena_.clear();
  dos_blocks_.clear();
}

DosResult Pc::dos_allocate(std::uint16_t paragraphs) {
  advance(kServiceCallCost);
  if (dos_arena_.size() != dos_free_bytes_) {
    // Memory holds what earlier programs left in it.
    dos_arena_.resize(dos_free_bytes_);
    std::uint32_t x = 0x2545F491u;
    for (std::uint8_t& b : dos_arena_) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<std::uint8_t>(x);
    }
  }
  const auto total = static_cast<std::uint32_t>(dos_arena_.size() / 16);
  // The first gap between blocks (or after the last) that is large enough.
  std::uint32_t start = 0, largest = 0;
  bool found = false;
  for (const auto& [segment, size] : dos_blocks_) {
    const std::uint32_t gap = static_cast<std::uint32_t>(segment - kDosArenaSegment) - start;
    if (paragraphs > 0 && gap >= paragraphs) {
      found = true;
      break;
    }
    largest = std::max(largest, gap);
    start = segment - kDosArenaSegment + size;
  }
  if (!found) {
    const std::uint32_t tail = total - start;
    found = paragraphs > 0 && tail >= paragraphs;
    largest = std::max(largest, tail);
  }
  if (!found) return {kNotEnoughMemory, static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF))};
  const auto segment = static_cast<std::uint16_t>(kDosArenaSegment + start);
  dos_blocks_[segment] = paragraphs;
  return {0, segment};
}

DosResult Pc::dos_free(std::uint16_t segment) {
  advance(kServiceCallCost);
  if (dos_blocks_.erase(segment) == 0) return {kBadBlock, 0};
  return {0, 0};
}

std::uint8_t* Pc::dos_block(std::uint16_t segment) {
  if (!dos_blocks_.contains(segment)) return nullptr;
  return dos_arena_.data() + static_cast<std::size_t>(segment - kDosArenaSegment) * 16;
}

std::uint16_t Pc::dos_segment_of(const std::uint8_t* p) const {
  if (dos_arena_.empty() || p < dos_arena_.data() || p >= dos_arena_.data() + dos_arena_.size())
    return 0;
  const auto offset = static_cast<std::size_t>(p - dos_arena_.data());
  if (offset % 16 != 0) return 0;
  const auto segment = static_cast<std::uint16_t>(kDosArenaSegment + offset / 16);
  return dos_blocks_.contains(segment) ? segment : 0;
}

}  // namespace korax::machine
