#include "host/operator/stored_pictures.h"

namespace korax::op {

namespace {
// The bytes of the diskette's korax.pic, listed by the build (host/disk/bytes_to_cpp.cmake).
constexpr std::uint8_t kParrotFile[] = {
#include "korax_pic.inc"
};
}  // namespace

std::span<const std::uint8_t> stored_parrot_file() { return kParrotFile; }

}  // namespace korax::op
