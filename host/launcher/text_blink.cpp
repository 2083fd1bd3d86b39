/*
 * Handles blinking text, marked by bit 7 of a cell's attribute. has_blinking() looks for such a
 * cell in text memory; hide_blinking() paints their characters out of a picture already drawn.
 * Only the first checks for graphics mode, so ask it before the second.
 */
#include "host/launcher/text_blink.h"

#include <cstddef>
#include <cstdint>

#include "machine/text_font.h"
#include "machine/vga.h"

namespace korax::host {

bool has_blinking(const machine::Pc& pc) {
  if (pc.vga().graphics()) return false;
  const int cells = pc.text_cols() * machine::Pc::kTextRows;
  // Attributes are the odd bytes, after each character.
  for (int i = 0; i < cells; ++i)
    if (pc.peek_text(static_cast<std::uint32_t>(2 * i + 1)) & 0x80) return true;
  return false;
}

void hide_blinking(const machine::Pc& pc, machine::RgbImage& image) {
  const int cols = pc.text_cols(), rows = machine::Pc::kTextRows;
  if (cols <= 0 || image.width <= 0) return;
  const int cw = image.width / cols, ch = image.height / rows;
  const auto& ega = machine::ega_colours();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const std::uint8_t attr = pc.attr_at(r, c);
      if (!(attr & 0x80)) continue;
      // Bit 7 is left out of the background: 0x9E gives foreground 14 on background 1.
      const machine::Rgb fg = ega[attr & 0x0F], bg = ega[(attr >> 4) & 0x07];
      for (int y = r * ch; y < (r + 1) * ch; ++y)
        for (int x = c * cw; x < (c + 1) * cw; ++x) {
          std::uint8_t* dot = &image.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                          static_cast<std::size_t>(x)) * 3];
          // Exact match only: a dot of another colour stays.
          if (dot[0] == fg.r && dot[1] == fg.g && dot[2] == fg.b) {
            dot[0] = bg.r;
            dot[1] = bg.g;
            dot[2] = bg.b;
          }
        }
    }
}

}  // namespace korax::host
