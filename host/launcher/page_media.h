#pragma once
// What a self-contained page embeds: pictures as PNG, sound as Ogg Vorbis, both as data: URIs
// (base64), so that the page needs nothing beside it.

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

// Stereo samples (-1 … 1) at `rate` a second as an Ogg Vorbis file at 16 kHz. Empty if the
// encoder fails (the page then says so instead of offering a player).
std::string page_ogg(const std::vector<float>& left, const std::vector<float>& right, double rate);

// base64 of bytes, as a data: URI of the given media type.
std::string data_uri(std::string_view media_type, std::string_view bytes);

}  // namespace korax::host
