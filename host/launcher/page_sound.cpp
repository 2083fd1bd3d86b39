// The run report page's sound as Ogg Vorbis with libsamplerate and libsndfile (the web page
// writes WAV of its own, host/web/media_web.cpp).

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "host/launcher/page_media.h"

namespace korax::host {

namespace {

// ---- Ogg Vorbis into memory ---------------------------------------------------------------------

struct Memory {
  // The encoded file so far; libsndfile reaches it through the mem_ callbacks, which receive this
  // struct as their user pointer.
  std::string bytes;
  // One position shared by reading, writing and seeking, kept between 0 and the size of bytes.
  sf_count_t at = 0;
};
sf_count_t mem_length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<Memory*>(user);
  const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : size + offset;
  // A seek past either end stops at that end, so a later write cannot leave a gap.
  m->at = std::clamp<sf_count_t>(to, 0, size);
  return m->at;
}
sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  const sf_count_t n = std::min<sf_count_t>(count, static_cast<sf_count_t>(m->bytes.size()) - m->at);
  if (n <= 0) return 0;
  std::memcpy(ptr, m->bytes.data() + m->at, static_cast<std::size_t>(n));
  m->at += n;
  return n;
}
sf_count_t mem_write(const void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  const auto at = static_cast<std::size_t>(m->at);
  // Grows only when the write passes the end: 5 bytes at position 10 of 12 make 15, the first two
  // overwritten.
  if (m->bytes.size() < at + static_cast<std::size_t>(count)) m->bytes.resize(at + static_cast<std::size_t>(count));
  std::memcpy(m->bytes.data() + at, ptr, static_cast<std::size_t>(count));
  m->at += count;
  return count;
}
sf_count_t mem_tell(void* user) { return static_cast<Memory*>(user)->at; }

constexpr int kPageRate = 16000;

}  // namespace

namespace {

std::string ogg_vorbis(const std::vector<float>& left, const std::vector<float>& right, double rate) {
  // The shorter channel sets the length, so neither is read past its end.
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0 || rate <= 0) return {};
  std::vector<float> in(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) in[2 * i] = left[i], in[2 * i + 1] = right[i];
  const double ratio = kPageRate / rate;
  // Room for the resampled frames plus 32 spare ones for rounding: 32,000 frames at 32 kHz give
  // 16,000 × 2 + 64 = 32,064 floats.
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(frames) * ratio) * 2 + 64);
  SRC_DATA src{};
  src.data_in = in.data();
  src.input_frames = static_cast<long>(frames);
  src.data_out = out.data();
  src.output_frames = static_cast<long>(out.size() / 2);
  src.src_ratio = ratio;
  if (src_simple(&src, SRC_SINC_FASTEST, 2) != 0) return {};
  // Drops the unused tail, going by the frames the converter really made.
  out.resize(static_cast<std::size_t>(src.output_frames_gen) * 2);
  // The filter can overshoot the range of its input near sharp edges.
  for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);

  Memory memory;
  SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
  SF_INFO info{};
  info.samplerate = kPageRate;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (file == nullptr) return {};
  double quality = 0.3;  // of 0 (lowest) … 1 (highest): a small file that still sounds right
  // Has to come before the first samples are written, as the encoder is set up by then.
  sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  const sf_count_t written = sf_writef_float(file, out.data(), static_cast<sf_count_t>(out.size() / 2));
  const bool ok = written == static_cast<sf_count_t>(out.size() / 2);
  // Closing writes out what the encoder still holds through the callbacks, so the bytes are
  // complete only after this and memory must outlive the file.
  sf_close(file);
  return ok ? memory.bytes : std::string();
}

}  // namespace

PageSound page_sound(const std::vector<float>& left, const std::vector<float>& right, double rate) {
  // The media type is set even on failure; empty bytes are the only sign of it.
  return {ogg_vorbis(left, right, rate), "audio/ogg"};
}

}  // namespace korax::host
