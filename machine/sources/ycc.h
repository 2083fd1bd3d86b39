#pragma once
// The colour a video source's picture is made of, pixel by pixel: luminance and two colour
// differences, as the decoder delivers them to the card and as the card's pels store them.

namespace korax::machine {

// Luminance and the two colour differences of one colour.
struct Ycc {
  int y = 0;  // 0 to 255
  int a = 0;  // -128 to 127, behaves as R - Y
  int b = 0;  // -128 to 127, behaves as B - Y
  bool operator==(const Ycc&) const = default;
};

}  // namespace korax::machine
