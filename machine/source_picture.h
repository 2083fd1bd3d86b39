#pragma once
// The picture a video source sends of an RGB picture (a still picture's file, a video file's
// frame): the source's 720 pixels by its standard's lines, as a video signal, in the colours the
// card shows as the picture's, its black sent as video black (ycc.h) and its white as the
// sources' white, the luminance the card shows as full white (where the live picture peaks).

#include <memory>

#include "machine/rgb.h"
#include "machine/sources/video_inputs.h"

namespace korax::machine {

// `image` scaled to 720 pixels by `lines` (each source pixel the image's pixel under it) and
// converted to the source's colour.
std::shared_ptr<SourcePicture> source_picture_of(const RgbImage& image, int lines);

}  // namespace korax::machine
