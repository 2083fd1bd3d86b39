/*
 * Derives the decoder's lock and status on demand from its registers, the selected source and the
 * given time; register writes affect timing only by restarting the settling deadline.
 */
#include "machine/card/chips.h"

namespace korax::machine {

bool Decoder9051::matches_source() const {
  const bool lines625 = (registers()[8] & 0x08) != 0;
  const bool composite = (registers()[9] & 0x08) != 0;
  switch (selected_source()) {
    case VideoSource::Ntsc: return !lines625 && composite;
    case VideoSource::Svhs: return !lines625 && !composite;
    case VideoSource::Pal: return lines625 && composite;
    case VideoSource::None:
    case VideoSource::Unlockable:
    case VideoSource::SvhsChroma: return false;
  }
  return false;
}

void Decoder9051::stored(int reg, std::uint8_t old, Nanos now) {
  // What it locks to: the input and its kind (register 9 bits 3, 1-0), the standard (register 8
  // bit 3).
  const std::uint8_t mask = reg == 9 ? 0x0B : reg == 8 ? 0x08 : 0;
  // The register already holds the new value here, so the XOR yields the changed bits: register 9
  // going from 0x08 to 0x09 gives 0x01, within mask 0x0B, and settling restarts.
  if (((old ^ registers()[static_cast<std::size_t>(reg)]) & mask) != 0) settle_until_ = now + settle_;
}

std::uint8_t Decoder9051::status(Nanos now) const {
  std::uint8_t s = kValid;
  if (!settled(now)) s |= kUnsettled;
  if (locked(now)) s |= kLocked;
  // An empty input never settles either, so with no status fault it reads 0xE0, against 0x24 for a
  // locked source.
  if (selected_source() == VideoSource::None) s |= kNoSignal;
  if (fault_ == CardFaults::Decoder::InvalidStatus) s |= kFault;
  return s;
}

}  // namespace korax::machine
