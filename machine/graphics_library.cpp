// The graphics library on the PC: each operation costs one service call of virtual time and is
// done by the VGA model (machine/vga.cpp, which says how the library places and draws text); in
// text modes the cursor follows the library's text position.

#include "machine/pc.h"
#include "machine/vga.h"

namespace korax::machine {

const Vga& Pc::vga() const { return *vga_; }

void Pc::follow_text_position() {
  if (vga_->graphics()) return;
  cursor_row_ = vga_->text_row();
  cursor_col_ = vga_->text_col();
}

std::int16_t Pc::_setvideomode(std::int16_t mode) {
  if (mode < 0 || mode > 0x7F || !video_mode_info(static_cast<std::uint8_t>(mode), 400)) {
    advance(kServiceCallCost);
    return 0;
  }
  bios_set_mode(static_cast<std::uint8_t>(mode));
  return static_cast<std::int16_t>(vga_->mode().rows);
}

void Pc::_settextwindow(std::int16_t row1, std::int16_t col1, std::int16_t row2,
                        std::int16_t col2) {
  advance(kServiceCallCost);
  vga_->settextwindow(row1, col1, row2, col2);
  follow_text_position();
}

void Pc::_settextposition(std::int16_t row, std::int16_t col) {
  advance(kServiceCallCost);
  vga_->settextposition(row, col);
  follow_text_position();
}

void Pc::_settextcolor(std::int16_t color) {
  advance(kServiceCallCost);
  vga_->settextcolor(color);
}

void Pc::_outtext(std::string_view text) {
  advance(kServiceCallCost);
  vga_->outtext(text);
  follow_text_position();
}

void Pc::_setcolor(std::int16_t color) {
  advance(kServiceCallCost);
  vga_->setcolor(color);
}

void Pc::_moveto(std::int16_t x, std::int16_t y) {
  advance(kServiceCallCost);
  vga_->moveto(x, y);
}

void Pc::_lineto(std::int16_t x, std::int16_t y) {
  advance(kServiceCallCost);
  vga_->lineto(x, y);
}

}  // namespace korax::machine
