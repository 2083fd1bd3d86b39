// korax-showpic's reader on any file: a picture file of any bytes (short, the header alone, longer
// than a picture) reads as the 320 × 200 picture the card shows of its pels, the same as the
// unpacker gives for those bytes; a file past the size limit, a folder, a named pipe and a device
// are refused with a short line, before anything is read.

#include <sys/stat.h>

#include <string>

#include "fuzz/harness.h"
#include "host/disk/parrot.h"

namespace {

namespace disk = korax::host::disk;
using korax::fuzz::require;

// The files that are no picture file, tried once: each is refused with a fit message, a file
// past the limit with the limit's words.
void refuses_what_is_no_file() {
  const std::filesystem::path& folder = korax::fuzz::scratch_folder();
  const std::filesystem::path large = folder / "LARGE.PIC";
  korax::fuzz::write_file(large, std::string(disk::kPictureFileLimit + 1, '\0'));
  std::string why;
  require(!disk::read_picture_file(large, why), "a file past the limit is refused");
  require(why == "is larger than 1 MiB", "the refusal says the limit", why);
  const std::filesystem::path fifo = folder / "fifo.pic";
  ::mkfifo(fifo.c_str(), 0600);
  for (const std::filesystem::path& p : {folder, fifo, std::filesystem::path("/dev/zero"),
                                         folder / "missing.pic"}) {
    require(!disk::read_picture_file(p, why), "what is no regular file is refused", p.string());
    require(korax::fuzz::fit_message(why) && !why.empty(), "a refusal is one short line", why);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = (refuses_what_is_no_file(), true);
  (void)once;
  const std::filesystem::path file = korax::fuzz::scratch_folder() / "KORAX.PIC";
  const std::string_view bytes = korax::fuzz::text_of(data, size);
  korax::fuzz::write_file(file, bytes);
  std::string why;
  const auto picture = disk::read_picture_file(file, why);
  require(picture.has_value(), "a regular file within the limit reads", why);
  require(picture->width == disk::kPictureWidth && picture->height == disk::kPictureHeight &&
              picture->rgb.size() == 3u * disk::kPictureWidth * disk::kPictureHeight,
          "the picture is 320 x 200");
  const auto want = disk::show_pels(disk::unpack_picture_file({data, size}), disk::kPictureWidth,
                                    disk::kPictureHeight);
  require(picture->rgb == want.rgb, "the picture is what the card shows of the file's pels");
  return 0;
}
