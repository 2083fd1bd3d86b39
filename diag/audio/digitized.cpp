// Tests 21 and 22: KORAX.DAT played on the right and then the left channel, and line audio
// recorded into memory and played back on both, each followed by the operator's question (or a
// pause in advanced mode).

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "diag/korax.h"

namespace korax::diag {

namespace {

using screen::kNormal;
using namespace screen::tst21;
constexpr std::uint8_t kAlarm = screen::kWarning;
constexpr std::uint8_t kSilence = 0x80; // a sample at mid-scale
constexpr std::int32_t kBoxHundredths = 3000;
constexpr std::int32_t kListenHundredths = 300;

constexpr std::uint16_t kPlayRight = 0x014F, kPlayLeft = 0x024F, kPlayBoth = 0x034F;
constexpr std::uint16_t kRecord = 0x006D, kAfterTransfer = 0x0050, kIdle = 0x0070;

// init_str_6300's bytes: bass, treble, audio source.
constexpr std::size_t kBass = 5, kTreble = 6, kSource = 8;
constexpr std::uint8_t kRecordingTone = 0x0A;

// A red alarm, its lines one under another from `row`.
void alarm(Korax& k, std::int16_t row, std::int16_t col, std::span<const std::string_view> lines) {
  for (std::string_view line : lines) k.printext(line, kAlarm, row++, col);
}

}  // namespace

std::int16_t Korax::audio_pal() const {
  return mode[static_cast<std::size_t>(curr)] == vmode::ntsc ||
                 mode[static_cast<std::size_t>(curr)] == vmode::svhs
             ? 0
             : 1;
}

// The sample buffer from the far heap. Decided: it starts as silence, because the whole buffer
// is played whatever a short or failed read of KORAX.DAT, or a recording, left in it. Without the
// memory the red box stands for 30 seconds and the run is marked failed (decided: the sequence
// stops at the test without a box of its own, and the run must not end as a success).
static std::uint8_t* sample_buffer(Korax& k) {
  std::uint8_t* buffer = k._fmalloc(Korax::kSampleBufferSize);
  if (buffer == nullptr) {
    constexpr std::string_view kNoMemory[] = {"       ERROR        ", " Not enough memory! "};
    alarm(k, kMemoryRow, kMemoryCol, kNoMemory);
    k.pause(kBoxHundredths);
    if (k.error == 0) k.error = 1;
    return nullptr;
  }
  std::fill(buffer, buffer + Korax::kSampleBufferSize, kSilence);
  return buffer;
}

std::int16_t Korax::tst21() {
  clear(kNormal);
  disp_body(210);
  std::uint8_t* buffer = sample_buffer(*this);
  if (buffer == nullptr) return 1;

  const machine::DosResult file = pc_.dos_open("KORAX.DAT");
  if (!file.ok()) {
    constexpr std::string_view kNoFile[] = {"        ERROR        ", " Could not open File ",
                                            "      KORAX.DAT      "};
    alarm(*this, kFileRow, kFileCol, kNoFile);
    pause(kBoxHundredths);
    _ffree(buffer);
    if (error == 0) error = 1;
    return 1;
  }
  pc_.dos_read(file.value, buffer, kSampleBufferSize);  // a short or failed read goes unnoticed

  printext("Playback of Right Channel digitized audio.....", kNormal, kRightRow,
           kLabelCol);
  const std::int16_t pal = audio_pal();
  outpw(reg_tvmode, 0x0010);
  outpw(reg_status, 0x0000);
  outpw(reg_vidoutcr, 0x0002);
  PLAYAUDIO(pal, kPlayRight, buffer);
  outpw(reg_audcnt, kIdle);
  printext("DONE", kNormal, kRightRow, kDoneCol);
  if (advanced != 0) {
    pause(kListenHundredths);
  } else if (query(210) != 0) {
    disp_err(210);
    pc_.dos_close(file.value);
    _ffree(buffer);
    return 1;
  } else {
    printext(std::string(80, ' '), kNormal, screen::kLastRow, 0);
  }

  printext("Playback of Left Channel digitized audio......", kNormal, kLeftRow,
           kLabelCol);
  PLAYAUDIO(pal, kPlayLeft, buffer);
  outpw(reg_audcnt, kIdle);
  printext("DONE", kNormal, kLeftRow, kDoneCol);
  pc_.dos_close(file.value);
  _ffree(buffer);
  if (advanced != 0) {
    pause(kListenHundredths);
  } else if (query(211) != 0) {
    disp_err(211);
    return 1;
  }
  outpw(reg_audcnt, kIdle);
  outpw(reg_tvmode, 0x0000);
  return 0;
}

std::int16_t Korax::tst22() {
  clear(kNormal);
  disp_body(220);
  std::uint8_t* buffer = sample_buffer(*this);
  if (buffer == nullptr) return 1;

  const std::int16_t pal = audio_pal();
  outpw(reg_tvmode, 0x0010);
  outpw(reg_status, 0x0000);
  outpw(reg_vidoutcr, 0x0002);
  disp_body(220);

  // Record with bass and treble raised.
  std::uint8_t bass = init_str_6300[kBass], treble = init_str_6300[kTreble];
  init_str_6300[kBass] = init_str_6300[kTreble] = kRecordingTone;
  iicsend(init_str_6300.data());
  RECAUDIO(pal, kRecord, buffer);
  outpw(reg_audcnt, kAfterTransfer);

  std::int16_t outcome = 0;
  if (advanced != 0) pause(kListenHundredths);
  else if (query(220) != 0) outcome = 220;

  if (outcome == 0) {
    disp_body(221);
    init_str_6300[kBass] = bass;
    init_str_6300[kTreble] = treble;
    iicsend(init_str_6300.data());
    PLAYAUDIO(pal, kPlayBoth, buffer);
    outpw(reg_audcnt, kAfterTransfer);
    if (advanced != 0) pause(kListenHundredths);
    else if (query(221) != 0) outcome = 221;
  }

  if (outcome == 0 && morv != 0) {
    // Once more from the other single input, without a question.
    disp_body(222);
    bass = init_str_6300[kBass];
    treble = init_str_6300[kTreble];
    const std::uint8_t source = init_str_6300[kSource];
    init_str_6300[kSource] = source == 1 ? 2 : 1;
    init_str_6300[kBass] = init_str_6300[kTreble] = kRecordingTone;
    iicsend(init_str_6300.data());
    RECAUDIO(pal, kRecord, buffer);
    outpw(reg_audcnt, kAfterTransfer);
    disp_body(223);
    init_str_6300[kBass] = bass;
    init_str_6300[kTreble] = treble;
    init_str_6300[kSource] = source;
    iicsend(init_str_6300.data());
    PLAYAUDIO(pal, kPlayBoth, buffer);
    outpw(reg_audcnt, kAfterTransfer);
  }

  if (outcome == 220) {
    // Decided: bass and treble go back as they were after a "No" to the line audio too, not
    // only before a playback (otherwise the raised tone would stay for the rest of the run).
    init_str_6300[kBass] = bass;
    init_str_6300[kTreble] = treble;
    iicsend(init_str_6300.data());
  }
  _ffree(buffer);
  outpw(reg_audcnt, kIdle);
  outpw(reg_tvmode, 0x0000);
  if (outcome != 0) {
    disp_err(outcome);
    return 1;
  }
  return 0;
}

}  // namespace korax::diag
