/*
 * Hands an RGB picture to libpng's simplified interface, to be written to a file or to bytes in
 * memory. Both functions fill the same header and need image.rgb to hold width times height times
 * three bytes, since libpng is given no length to check.
 */
#include "machine/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "machine/excerpt.h"
#include "machine/host_file.h"

namespace korax::machine {

bool write_png(const std::filesystem::path& file, const RgbImage& image, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // Cleared so that an earlier failure's number is not reported as the reason; the value is saved
  // before path_text can change it.
  errno = 0;
  if (!png_image_write_to_file(&png, file.c_str(), 0, image.rgb.data(), 0, nullptr)) {
    // The system's reason where the failing call left one; the library's words are its own.
    const int saved = errno;
    error = "cannot write " + path_text(file) + (saved != 0 ? std::string(": ") + std::strerror(saved) : "");
    png_image_free(&png);
    return false;
  }
  return true;
}

std::optional<std::string> encode_png(const RgbImage& image, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr)) {
    std::string bytes(size, '\0');
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr)) {
      // The second call sets size to the bytes really written, so spare room is cut off.
      bytes.resize(size);
      return bytes;
    }
  }
  png_image_free(&png);
  error = "cannot be encoded as a PNG picture";
  return std::nullopt;
}

}  // namespace korax::machine
