// A line input's sound file read with libsndfile. The web page decodes sound files with the
// browser's own decoders instead and has its own Recording::read (host/web/).

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "machine/host_file.h"
#include "machine/sources/line_input.h"

namespace korax::machine {

std::shared_ptr<const Recording> Recording::read(const std::string& path) {
  // Only a regular file: a named pipe would hold the loading of the scenario for ever, a device
  // pour out samples without end.
  if (const std::string why = not_a_regular_file(path); !why.empty()) throw std::runtime_error(why);
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    // In this program's words: the library's own speak of its structures ("SF_INFO struct
    // incomplete" for a WAV whose rate is 0), not of the file.
    const int saved = errno;
    switch (sf_error(nullptr)) {
      case SF_ERR_SYSTEM: throw std::runtime_error(std::string("it cannot be read: ") + std::strerror(saved));
      case SF_ERR_UNRECOGNISED_FORMAT: throw std::runtime_error("it is not a sound file of a kind that can be read (WAV, FLAC, AIFF …)");
      case SF_ERR_UNSUPPORTED_ENCODING: throw std::runtime_error("its samples are in an encoding that cannot be read");
      default: throw std::runtime_error("its header is damaged or incomplete (a rate, a channel count or a length is wrong)");
    }
  }
  if (info.frames <= 0 || info.channels < 1 || info.samplerate <= 0) {
    sf_close(file);
    throw std::runtime_error("it holds no sound");
  }
  // A file's header may claim any length: the samples are kept with their running sums (20 bytes
  // a sample), so a line input's recording is held to a few minutes.
  if (info.frames > kLongestRecording) {
    sf_close(file);
    throw std::runtime_error("it is longer than " + std::to_string(kLongestRecording) +
                             " sample frames");
  }
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> left, right, block(4096 * channels);
  left.reserve(static_cast<std::size_t>(info.frames));
  if (channels >= 2) right.reserve(static_cast<std::size_t>(info.frames));
  // A float file may hold anything: the line input takes it as a sound card's converter would,
  // beyond full scale clipped to it (infinities included), a NaN as silence.
  const auto level = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f); };
  for (;;) {
    const sf_count_t got = sf_readf_float(file, block.data(), 4096);
    if (got <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      left.push_back(level(block[i * channels]));
      if (channels >= 2) right.push_back(level(block[i * channels + 1]));
    }
    if (left.size() >= static_cast<std::size_t>(info.frames)) break;
  }
  sf_close(file);
  if (left.empty()) throw std::runtime_error("it cannot be read");
  return of(info.samplerate, std::move(left), std::move(right));
}

}  // namespace korax::machine
