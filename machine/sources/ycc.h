#pragma once
// The colour a video source's picture is made of, pixel by pixel: luminance and two colour
// differences, as the decoder delivers them to the card and as the card's pels store them; and
// video's levels, at which a source sends them.

namespace korax::machine {

// Luminance and the two colour differences of one colour.
struct Ycc {
  int y = 0;  // 0 to 255
  int a = 0;  // -128 to 127, behaves as R - Y
  int b = 0;  // -128 to 127, behaves as B - Y
  bool operator==(const Ycc&) const = default;
};

// Video black, as a camera and the decoder send it: luminance 16. (What the decoder gives for an
// input without a signal is 16 to 19.)
inline constexpr int kVideoBlack = 16;

// A colour whose luminance runs from 0 for black to `white` for white, as a video signal sends
// it: black lifted to video black, white kept, the luminance between and the colour differences
// scaled by (white - 16) / white, so that a colour keeps its hue and its strength against its
// brightness above black.
constexpr Ycc at_video_levels(Ycc full, int white) {
  const auto scaled = [white](int v) {  // v × (white - 16) / white, rounded half away from 0
    const int twice = 2 * v * (white - kVideoBlack);
    return (twice + (twice < 0 ? -white : white)) / (2 * white);
  };
  const auto difference = [](int v) { return v < -128 ? -128 : v > 127 ? 127 : v; };
  return {kVideoBlack + scaled(full.y), difference(scaled(full.a)), difference(scaled(full.b))};
}

}  // namespace korax::machine
