// Tests 7, 8 and 9: where sampled video lands and which pels it may overwrite or show through.
// Test 7 leaves a small image in each quarter of a blue screen; test 8 keeps a small window and
// then the picture of KORAX.PIC frozen in front of full-screen live video (input protect); test 9
// clears bit 0 of a rectangle so that the VGA's black shows there through the live video
// (graphics protect), then again larger with the display expanded.

#include <array>
#include <cstdint>
#include <string_view>

#include "diag/korax.h"
#include "diag/video/colour_bars.h"

namespace korax::diag {

namespace {

// Test 7's windows, in the order they are sampled: each freezes when the next one starts.
struct Window {
  std::uint16_t sxa, sya;
};
constexpr std::array<Window, 4> kWindows = {{{90, 22}, {450, 22}, {90, 262}, {450, 262}}};

// Test 8: the protected window, and the picture's place and shape in the frame buffer.
constexpr Window kProtected{200, 140};
constexpr std::uint16_t kPictureRow = 100;
constexpr std::uint16_t kPictureColumn = 200;
constexpr std::uint16_t kPictureRows = 200;
constexpr std::uint16_t kGroupsPerRow = 80;  // 6 bytes, 4 pels each
constexpr std::uint16_t kRowBytes = 480;
constexpr std::uint16_t kHeaderBytes = 16;

constexpr std::string_view kFileBoxRows[] = {
    "", "        ERROR        ", " Could not open File ", "      KORAX.PIC      ", "",
};

// Test 9's rectangles: rows first to last, from a column, so many pels, one value.
struct Rectangle {
  std::uint16_t first_row, last_row, column, pels, value;
};
constexpr Rectangle kPhase1{174, 365, 101, 496, 0x0000};
constexpr Rectangle kPhase1Back{174, 365, 101, 496, 0x0001};
constexpr Rectangle kPhase2{178, 373, 102, 500, 0x0000};

}  // namespace

std::int16_t Korax::tst7() {
  load_pattern_ram(0x0404);  // compressed images
  outpw(reg_ilcr, 0x0004);
  outpw(reg_pcxainc, 0x0001);
  const Quad& blue = kColourBars[kBlue];
  wrt_fbdata(blue[0]);
  outpw(reg_pcyaddr, 0);
  outpw(reg_ilcr, 0x0000);
  outpw(reg_pcxaddr, 0);
  outpw(reg_pcxainc, 0x0001);

  clear(screen::kTest);
  disp_body(70);
  if (advanced != 0) disp_body(71);
  outpw(reg_status, 0x0001);    // sampling on
  outpw(reg_vidoutcr, 0x0000);  // video output on

  outpw(reg_sxa, kWindows[0].sxa);
  outpw(reg_sya, kWindows[0].sya);
  pause(300);
  for (std::size_t w = 1; w < kWindows.size(); ++w) {
    outpw(reg_status, 0x0000);  // the image so far freezes
    if (kWindows[w].sxa != kWindows[w - 1].sxa) outpw(reg_sxa, kWindows[w].sxa);
    if (kWindows[w].sya != kWindows[w - 1].sya) outpw(reg_sya, kWindows[w].sya);
    outpw(reg_status, 0x0001);
    if (w < kWindows.size() - 1) pause(300);  // the last one stays live
  }

  if (advanced != 0) {
    pause(300);
    return 0;  // carries no verdict
  }
  if (query(70) != 0) return 1;
  disp_body(71);
  return query(71) != 0 ? 2 : 0;
}

std::int16_t Korax::tst8() {
  if (loop != 0) reset_vexil();
  clear(screen::kTest);
  disp_body(80);
  load_pattern_ram(0x0404);

  // A small window, sampled and then protected.
  outpw(reg_sxa, kProtected.sxa);
  outpw(reg_sya, kProtected.sya);
  wrt_fbdata(1);
  outpw(reg_status, 0x0001);
  pause(100);
  outpw(reg_ilcr, 0x0003);  // protect the pels being sampled
  outpw(reg_vidoutcr, 0x0000);
  pause(300);

  // Full-screen live video around it.
  outpw(reg_status, 0x0000);
  outpw(reg_ilcr, 0x0000);
  outpw(reg_pcyaddr, 0);
  outpw(reg_pcxaddr, 0);
  outpw(reg_sxa, 0);
  outpw(reg_sya, 0);
  outpw(reg_ilcr, 0x0000);
  load_pattern_ram(0x0F0F);
  outpw(reg_status, 0x0001);

  if (advanced != 0)
    pause(300);
  else if (query(80) != 0)
    return 1;

  outpw(reg_ilcr, 0x0005);  // pels written from now on are protected
  const machine::DosResult opened = pc_.dos_open("KORAX.PIC");
  if (!opened.ok()) {
    draw_box(screen::tst8::kFileBox, screen::kWarning, kFileBoxRows);
    pause(3000);
    return 2;
  }

  // The picture, written while the live video runs around it. Decided: the row buffer starts
  // zeroed, so rows a short or unreadable file leaves without data are written as black.
  outpw(reg_pcxainc, 0x0001);
  std::array<std::uint8_t, kHeaderBytes> header{};
  pc_.dos_read(opened.value, header.data(), kHeaderBytes);  // not interpreted
  // 481 words, the first 240 of which take a row; kept as the file's bytes, little-endian.
  std::array<std::uint8_t, 2 * 481> buff{};
  const auto word = [&buff](std::size_t i) {
    return static_cast<std::uint16_t>(buff[2 * i] | buff[2 * i + 1] << 8);
  };
  for (std::uint16_t r = 0; r < kPictureRows; ++r) {
    // The byte count is not looked at: a row without data keeps what the buffer held.
    pc_.dos_read(opened.value, buff.data(), kRowBytes);
    outpw(reg_pcxaddr, kPictureColumn);
    outpw(reg_pcyaddr, static_cast<std::uint16_t>(kPictureRow + r));
    for (std::uint16_t g = 0; g < kGroupsPerRow; ++g) {
      // Three words carry four 12-bit pels, most significant bits first.
      const std::uint16_t w0 = word(3 * g), w1 = word(3 * g + 1), w2 = word(3 * g + 2);
      const auto pel1 = static_cast<std::uint16_t>((w0 >> 4) | 1);
      const auto pel2 = static_cast<std::uint16_t>(((w0 & 0x000F) << 8) | (w1 >> 8) | 1);
      const auto pel3 = static_cast<std::uint16_t>(((w1 & 0x00FF) << 4) | (w2 >> 12) | 1);
      const auto pel4 = static_cast<std::uint16_t>((w2 & 0x0FFF) | 1);
      const bool last = g == kGroupsPerRow - 1;
      if (last) outpw(reg_ilcr, 0x0000);  // the row's rightmost quad goes in unprotected
      WRT_QUAD(pel1, pel2, pel3, pel4, 1);
      if (last) outpw(reg_ilcr, 0x0005);
    }
  }
  pc_.dos_close(opened.value);

  if (advanced != 0) {
    pause(300);
    return 0;
  }
  return query(81);
}

std::int16_t Korax::tst9() {
  if (loop != 0) reset_vexil();
  clear(screen::kTest);
  load_pattern_ram(0x0F0F);
  outpw(reg_status, 0x0000);
  outpw(reg_olcr, 0x0000);
  outpw(reg_ilcr, 0x0000);

  // One pel a write; the column advances by itself (reset_vexil left the auto-advance on).
  const auto fill = [this](const Rectangle& rect) {
    for (std::uint16_t row = rect.first_row; row <= rect.last_row; ++row) {
      outpw(reg_pcyaddr, row);
      outpw(reg_pcxaddr, rect.column);
      for (std::uint16_t i = 0; i < rect.pels; ++i) outpw(reg_fbdata, rect.value);
    }
  };
  fill(kPhase1);  // bit 0 clear: the VGA shows there

  disp_body(90);
  outpw(reg_vidoutcr, 0x0000);
  outpw(reg_status, 0x0001);  // live video
  if (advanced != 0)
    pause(300);
  else if (query(90) != 0)
    return 1;

  clear(screen::kNormal);
  outpw(reg_status, 0x0000);
  outpw(reg_olcr, 0x0000);
  outpw(reg_ilcr, 0x0000);
  fill(kPhase1Back);
  fill(kPhase2);
  outpw(reg_status, 0x0001);
  outpw(reg_ldxpndx, 0x001F);  // display expanded
  outpw(reg_ldxpndy, 0x001F);
  clear(screen::kTest);
  disp_body(91);

  std::int16_t answer = 0;
  if (advanced != 0)
    pause(300);  // carries no verdict
  else
    answer = query(91);
  clear(screen::kNormal);
  outpw(reg_ldxpndx, 0x0000);
  outpw(reg_ldxpndy, 0x0000);
  return answer;
}

}  // namespace korax::diag
