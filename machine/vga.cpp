// The graphics library over the VGA. Placeholder until the VGA model lands: modes are set
// through the BIOS and nothing is drawn.

#include "machine/pc.h"

namespace korax::machine {

std::int16_t Pc::_setvideomode(std::int16_t mode) {
  bios_set_mode(static_cast<std::uint8_t>(mode));
  return 1;
}
void Pc::_settextwindow(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void Pc::_settextposition(std::int16_t, std::int16_t) {}
void Pc::_settextcolor(std::int16_t) {}
void Pc::_outtext(std::string_view) {}
void Pc::_setcolor(std::int16_t) {}
void Pc::_moveto(std::int16_t, std::int16_t) {}
void Pc::_lineto(std::int16_t, std::int16_t) {}

}  // namespace korax::machine
