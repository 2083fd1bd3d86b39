// The audio transfer primitives: samples between memory and the card's audio rows 500-503, one
// block per rising edge of the frame bit. They address the card as iobase plus the register
// offset; inside a block there is one memory access and one port access per sample, the column
// advanced by the card.

#include <cstdint>

#include "diag/korax.h"

namespace korax::diag {

namespace {

constexpr std::uint16_t kFrameToggle = 0x04;  // reg_status bit 2: one period per frame
// Decided: each rising edge must come within 12 ticks (about 0.66 s, twenty frames), as WAIT_SCAN
// allows; the clock is looked at every 16 polls of the bit.
constexpr std::uint16_t kEdgeTicks = 12;
constexpr unsigned kPollsPerClockCheck = 16;
// The idle value, with the line input heard: where the primitives leave reg_audcnt on a time-out
// (decided: the card then neither plays nor records a stale block).
constexpr std::uint16_t kAudioIdle = 0x0070;

constexpr std::uint16_t kPlayRow = 500;
constexpr std::uint16_t kTailRow = 502;   // the 26 signal words after row 500's
constexpr std::uint16_t kSecondRow = 501;
constexpr std::uint16_t kSecondTailRow = 503;  // the 26 after row 501's (written only)
constexpr std::uint16_t kLoopFrames = 30;

// A rising edge of the frame bit; when none comes, reg_audcnt goes to `idle` and false.
bool edge_or_idle(Korax& k, std::uint16_t status, std::uint16_t audcnt, std::uint16_t idle) {
  if (k.frame_rise(status)) return true;
  k.outpw(audcnt, idle);
  return false;
}

}  // namespace

bool Korax::frame_rise(std::uint16_t s) {
  machine::Pc& bus = pc_;
  const std::uint16_t start = bus.bios_tick_count();
  const auto wait_for = [&](bool high) {
    for (unsigned polls = 0;; ++polls) {
      if (((bus.inpw(s) & kFrameToggle) != 0) == high) return true;
      if (polls % kPollsPerClockCheck == kPollsPerClockCheck - 1 &&
          ticks_since(start, bus.bios_tick_count()) > kEdgeTicks)
        return false;
    }
  };
  return wait_for(false) && wait_for(true);
}

std::int16_t Korax::PLAYAUDIO(std::int16_t pal, std::uint16_t audcnt, const std::uint8_t* buffer) {
  const std::uint16_t status = card_port(regoff::status), fbdata = card_port(regoff::fbdata);
  const std::uint16_t block = pal == 1 ? 625 : 525;
  machine::Pc& bus = pc_;

  outpw(card_port(regoff::audcnt), audcnt);
  outpw(card_port(regoff::pcxainc), 1);
  if (!edge_or_idle(*this, status, card_port(regoff::audcnt), kAudioIdle)) return 1;
  const std::uint8_t* next = buffer;
  const std::uint8_t* const end = buffer + kSampleBufferSize;
  for (;;) {
    // The block written after an edge goes out from the next one.
    if (!edge_or_idle(*this, status, card_port(regoff::audcnt), kAudioIdle)) return 1;
    outpw(card_port(regoff::pcyaddr), kPlayRow);
    outpw(card_port(regoff::pcxaddr), 0);
    for (std::uint16_t i = 0; i < block; ++i) {
      bus.outpw(fbdata, static_cast<std::uint16_t>(*next++ << 4));
      if (next == end) return 0;
    }
  }
}

std::int16_t Korax::RECAUDIO(std::int16_t pal, std::uint16_t audcnt, std::uint8_t* buffer) {
  const std::uint16_t status = card_port(regoff::status), fbdata = card_port(regoff::fbdata);
  const std::uint16_t block = pal == 1 ? 625 : 525;
  machine::Pc& bus = pc_;

  outpw(card_port(regoff::audcnt), audcnt);
  outpw(card_port(regoff::pcxainc), 1);
  if (!edge_or_idle(*this, status, card_port(regoff::audcnt), kAudioIdle)) return 1;
  std::uint8_t* next = buffer;
  const std::uint8_t* const stop = buffer + kRecordEnd;
  for (;;) {
    // Each edge leaves the frame that ended in row 500.
    if (!edge_or_idle(*this, status, card_port(regoff::audcnt), kAudioIdle)) return 1;
    outpw(card_port(regoff::pcxaddr), 0);
    outpw(card_port(regoff::pcyaddr), kPlayRow);
    for (std::uint16_t i = 0; i < block; ++i) *next++ = static_cast<std::uint8_t>(bus.inpw(fbdata) >> 4);
    if (next >= stop) return 0;
  }
}

std::int16_t* Korax::PACK(std::int16_t* result) {
  const std::uint16_t fbdata = card_port(regoff::fbdata);
  machine::Pc& bus = pc_;
  for (std::uint16_t i = 0; i < 1024; ++i) *result++ = static_cast<std::int16_t>(bus.inpw(fbdata) & 0x0FFF);
  outpw(card_port(regoff::pcyaddr), kTailRow);
  outpw(card_port(regoff::pcxaddr), 0);
  for (std::uint16_t i = 0; i < 26; ++i) *result++ = static_cast<std::int16_t>(bus.inpw(fbdata) & 0x0FFF);
  return result;
}

std::int16_t Korax::LOOPTST(const std::int16_t* source, std::int16_t* result) {
  const std::uint16_t status = card_port(regoff::status), fbdata = card_port(regoff::fbdata);
  const std::uint16_t audcnt = card_port(regoff::audcnt);
  machine::Pc& bus = pc_;

  outpw(audcnt, 0x0004);  // the rows are the host's
  outpw(card_port(regoff::wecr), 3);
  outpw(card_port(regoff::pcxainc), 1);
  outpw(status, 0x0010);
  if (!edge_or_idle(*this, status, audcnt, 0)) return 1;

  // Every source word twice, in two neighbouring columns: rows 500, 502 (26), 501, 503 (26).
  const auto load = [&](std::uint16_t row, std::uint16_t first, std::uint16_t count) {
    outpw(card_port(regoff::pcyaddr), row);
    outpw(card_port(regoff::pcxaddr), 0);
    for (std::uint16_t k = first; k < first + count; ++k) {
      const auto w = static_cast<std::uint16_t>(source[k]);
      bus.outpw(fbdata, w);
      bus.outpw(fbdata, w);
    }
  };
  load(kPlayRow, 0, 512);
  load(kTailRow, 512, 13);
  load(kSecondRow, 525, 512);
  load(kSecondTailRow, 1037, 13);

  outpw(audcnt, 0x038E);  // the loop-back runs from the next edge
  outpw(card_port(regoff::pcxainc), 1);
  for (std::uint16_t frame = 0; frame < kLoopFrames; ++frame) {
    if (!edge_or_idle(*this, status, audcnt, 0)) return 1;
  }
  outpw(audcnt, 0x0004);

  // Row 502 is read twice: the last 26 result words repeat result words 1024 to 1049.
  outpw(card_port(regoff::pcyaddr), kPlayRow);
  outpw(card_port(regoff::pcxaddr), 0);
  result = PACK(result);
  outpw(card_port(regoff::pcyaddr), kSecondRow);
  outpw(card_port(regoff::pcxaddr), 0);
  PACK(result);
  outpw(audcnt, 0);
  return 0;
}

}  // namespace korax::diag
