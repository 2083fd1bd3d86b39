#include "machine/png_file.h"

#include <png.h>

#include <system_error>


namespace korax::machine {

bool write_png(const std::filesystem::path& file, const RgbImage& image, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, file.c_str(), 0, image.rgb.data(), 0, nullptr)) {
    error = "cannot write " + file.string() + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

}  // namespace korax::machine
