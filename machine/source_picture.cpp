/*
 * Resamples an RGB picture to a source's 720 pixels by the given lines, turning it into three
 * planes of luminance and colour difference. Pixels are picked, not blended.
 */
#include "machine/source_picture.h"

#include "machine/card/pel_colour.h"

namespace korax::machine {

std::shared_ptr<SourcePicture> source_picture_of(const RgbImage& image, int lines) {
  auto p = std::make_shared<SourcePicture>();
  p->width = SourceFrame::kWidth;
  p->height = lines;
  const auto n = static_cast<std::size_t>(p->width) * static_cast<std::size_t>(lines);
  p->y.resize(n);
  p->a.resize(n);
  p->b.resize(n);
  const int white = pel::from_rgb({255, 255, 255}).y;  // 180
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < p->width; ++x) {
      // Integer division keeps both indices inside the image: for one 360 pixels wide, x = 719
      // reads column 359, and each column is used twice.
      const Ycc c = at_video_levels(pel::from_rgb(image.at(x * image.width / p->width, y * image.height / lines)), white);
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(p->width) + static_cast<std::size_t>(x);
      p->y[i] = static_cast<std::int16_t>(c.y);
      p->a[i] = static_cast<std::int16_t>(c.a);
      p->b[i] = static_cast<std::int16_t>(c.b);
    }
  }
  return p;
}

}  // namespace korax::machine
