#pragma once
// The VGA's character blink as a person's front end shows it: a text cell whose attribute has
// bit 7 set shows its letter for 16 frames and hides it for 16, at the VGA's 70.086 frames a
// second. The window and the page draw the hidden phase the same way.

#include "machine/pc.h"
#include "machine/rgb.h"

namespace korax::host {

// Half a blink period: the letters shown, or hidden.
inline constexpr machine::Nanos kBlinkHalf = static_cast<machine::Nanos>(16 * 1e9 / 70.086);

// Whether blinking letters are hidden at virtual time `now`.
inline bool blink_phase_hidden(machine::Nanos now) { return (now / kBlinkHalf) % 2 == 1; }

// Whether any cell of the text screen blinks (never in a graphics mode).
bool has_blinking(const machine::Pc& pc);

// The hidden phase drawn into `image`, the monitor's picture of the text screen: a blinking
// cell's letter in its background colour (its dots of the foreground colour; where video shows
// through, it stays).
void hide_blinking(const machine::Pc& pc, machine::RgbImage& image);

}  // namespace korax::host
