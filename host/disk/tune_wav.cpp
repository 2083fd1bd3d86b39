// The tune as a WAV file (libsndfile), for korax-mkdisk: a native tool only.

#include <sndfile.h>

#include "host/disk/tune.h"

namespace korax::host {

bool write_tune_wav(const std::filesystem::path& file, std::string& error) {
  const std::vector<std::uint8_t> tune = korax_tune();
  SF_INFO info{};
  info.samplerate = kTuneRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  SNDFILE* out = sf_open(file.string().c_str(), SFM_WRITE, &info);
  if (out == nullptr) {
    error = "cannot write " + file.string() + ": " + sf_strerror(nullptr);
    return false;
  }
  // The bytes as they are: unsigned 8-bit is the format's own.
  const sf_count_t written = sf_write_raw(out, tune.data(), static_cast<sf_count_t>(tune.size()));
  sf_close(out);
  if (written != static_cast<sf_count_t>(tune.size())) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace korax::host
