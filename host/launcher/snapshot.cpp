#include "host/launcher/snapshot.h"

#include <png.h>

#include <cstdio>
#include <fstream>

namespace korax::host {

machine::RgbImage screen_picture(const machine::Machine& machine) {
  const machine::VgaPicture vga = machine.pc().vga().picture();
  // The card's overlay (its frame buffer shown in place of the overlay colour key) is the
  // PictureOverlay to pass here once the card offers one.
  return machine::compose_picture(vga, nullptr);
}

bool write_png(const std::filesystem::path& file, const machine::RgbImage& image,
               std::string& error) {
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

bool prepare_snapshot_dir(const std::filesystem::path& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    error = "--snapshot " + dir.string() + ": cannot make the folder";
    return false;
  }
  // Permissions alone do not say it (root passes them; a read-only file system does not):
  // write a file and take it away again.
  const std::filesystem::path probe = dir / ".korax-snapshot-probe";
  bool written = static_cast<bool>(std::ofstream(probe, std::ios::binary) << 'x');
  std::filesystem::remove(probe, ec);
  if (!written) {
    error = "--snapshot " + dir.string() + ": cannot write in the folder";
    return false;
  }
  return true;
}

void Snapshots::key_taken() {
  ++count_;
  char name[32];
  std::snprintf(name, sizeof name, "key-%04d.png", count_);
  std::string why;
  if (!write_png(dir_ / name, screen_picture(machine_), why) && error_.empty()) error_ = why;
}

}  // namespace korax::host
