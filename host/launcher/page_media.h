#pragma once
// What a self-contained page embeds: pictures as PNG, sound as Ogg Vorbis (the web page's own
// report: WAV), both as data: URIs (base64), so that the page needs nothing beside it.

#include <string>
#include <string_view>
#include <vector>

#include "machine/rgb.h"

namespace korax::host {

// A monitor picture as PNG bytes, small enough to embed by the dozen: a picture of at most 256
// colours (text screens, test patterns) keeps every dot with a palette; one of more colours
// (live video) is halved each way and its colours reduced to a palette of 252 (6 × 7 × 6 levels,
// with a little ordered dither), which a person looking at it hardly tells apart.
std::string page_png(const machine::RgbImage& picture);

// A sound file for a page's player: its bytes and its media type.
struct PageSound {
  std::string bytes;
  std::string media_type;
};
// Stereo samples (-1 … 1) at `rate` a second as a file a browser plays: Ogg Vorbis at 16 kHz
// (audio/ogg); in the web page, which has no Vorbis encoder, 16-bit PCM WAV at the card's rate
// or near 16 kHz (audio/wav). No bytes if the encoder fails (the page then says so instead of
// offering a player).
PageSound page_sound(const std::vector<float>& left, const std::vector<float>& right, double rate);

// base64 of bytes, as a data: URI of the given media type.
std::string data_uri(std::string_view media_type, std::string_view bytes);

}  // namespace korax::host
