#include "host/launcher/audio_out.h"
#include "host/output_file.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korax::host {

// libsndfile's virtual file for the sink: what it writes goes to the sink, whole frames at a
// time (16-bit stereo: 4 bytes a frame).
struct SinkFile {
  std::function<void(const std::int16_t*, long)>* sink;
  sf_count_t length = 0;
  std::string partial;
};

namespace {

sf_count_t sink_length(void* user) { return static_cast<SinkFile*>(user)->length; }
sf_count_t sink_seek(sf_count_t, int, void* user) { return static_cast<SinkFile*>(user)->length; }
sf_count_t sink_read(void*, sf_count_t, void*) { return 0; }
sf_count_t sink_tell(void* user) { return static_cast<SinkFile*>(user)->length; }
sf_count_t sink_write(const void* bytes, sf_count_t count, void* user) {
  auto* f = static_cast<SinkFile*>(user);
  f->partial.append(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
  const std::size_t whole = f->partial.size() / 4 * 4;
  if (whole > 0) {
    std::vector<std::int16_t> samples(whole / 2);
    std::memcpy(samples.data(), f->partial.data(), whole);
    (*f->sink)(samples.data(), static_cast<long>(whole / 4));
    f->partial.erase(0, whole);
  }
  f->length += count;
  return count;
}

}  // namespace

WavRecorder::WavRecorder(std::uint64_t wav_limit) : wav_limit_(wav_limit), stream_(*this) {}

bool WavRecorder::open_sink(std::function<void(const std::int16_t*, long)> sink, std::string& error) {
  sink_ = std::move(sink);
  to_sink_ = true;
  static SF_VIRTUAL_IO io{sink_length, sink_seek, sink_read, sink_write, sink_tell};
  sink_file_ = std::make_unique<SinkFile>(SinkFile{&sink_, 0, {}});
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  file_ = sf_open_virtual(&io, SFM_WRITE, &info, sink_file_.get());
  if (file_ == nullptr) {
    error = sf_strerror(nullptr);
    return false;
  }
  // Clipped as the WAV's samples are.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return stream_.open(error);
}

WavRecorder::~WavRecorder() {
  if (file_) sf_close(file_);
}

bool WavRecorder::open(const std::filesystem::path& file, std::string& error) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
  path_ = file;
  file_ = sf_open(file.string().c_str(), SFM_WRITE, &info);
  if (file_ == nullptr) {
    // In the system's words: the library's own are about its structures, not the file.
    const int saved = errno;
    error = stream_failure(sf_error(nullptr) == SF_ERR_SYSTEM ? saved : 0);
    return false;
  }
  // Loud stretches (the loop-back test warns of them) are clipped rather than wrapped.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return stream_.open(error);
}

void WavRecorder::write(const float* interleaved, long frames) {
  if (frames <= 0) return;
  errno = 0;
  if (sf_writef_float(file_, interleaved, frames) != frames) {
    if (ok_) failure_ = errno;
    ok_ = false;
  }
  written_ += frames;
}

void WavRecorder::pad_to(std::int64_t frame) {
  static const std::vector<float> zeros(2 * 4096, 0.0f);
  frame -= origin_;
  while (written_ < frame) write(zeros.data(), static_cast<long>(std::min<std::int64_t>(frame - written_, 4096)));
}

void WavRecorder::hear(const machine::SpeakerBlock& block) {
  if (file_ == nullptr) return;
  if (!stream_.add(block)) ok_ = false;
}

bool WavRecorder::finish(machine::Nanos end) {
  if (file_ == nullptr) return false;
  if (!stream_.end_stretch()) ok_ = false;
  pad_to(SpeakerResampler::frame_at(end));
  errno = 0;
  const bool closed = sf_close(file_) == 0;
  if (ok_ && !closed) failure_ = errno;
  const bool ok = ok_ && closed;
  file_ = nullptr;
  if (to_sink_) return ok;
  // A recording that fits a WAV becomes one (an RF64 it cannot be made into stays RF64).
  if (ok) fit_to_wav(path_, wav_limit_);
  return ok;
}

bool fit_to_wav(const std::filesystem::path& path, std::uint64_t wav_limit) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto le32 = [](const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
  };
  const auto put32 = [](unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  };
  bool done = false;
  struct stat st {};
  unsigned char head[12], chunk[36];
  // Only a regular file of libsndfile's RF64 layout is touched: "RF64" with its 64-bit sizes in
  // a "ds64" chunk right after "WAVE", then the chunks up to "data".
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) - 8 <= wav_limit &&
      ::pread(fd, head, 12, 0) == 12 && std::memcmp(head, "RF64", 4) == 0 &&
      std::memcmp(head + 8, "WAVE", 4) == 0 && ::pread(fd, chunk, 36, 12) == 36 &&
      std::memcmp(chunk, "ds64", 4) == 0 && le32(chunk + 4) >= 28) {
    const std::uint64_t data_size = le32(chunk + 16) | std::uint64_t(le32(chunk + 20)) << 32;
    // The "data" chunk: after "ds64" and the chunks that follow it ("fmt " …).
    off_t at = 12 + 8 + static_cast<off_t>(le32(chunk + 4));
    unsigned char header[8];
    while (::pread(fd, header, 8, at) == 8 && std::memcmp(header, "data", 4) != 0)
      at += 8 + static_cast<off_t>(le32(header + 4)) + (le32(header + 4) & 1);
    if (std::memcmp(header, "data", 4) == 0) {
      std::memcpy(head, "RIFF", 4);
      put32(head + 4, static_cast<std::uint64_t>(st.st_size) - 8);
      put32(header + 4, data_size);
      // The data's size first, then "RIFF" (a WAV with a "ds64" chunk is still a whole WAV),
      // then the 64-bit sizes become padding.
      done = ::pwrite(fd, header, 8, at) == 8 && ::pwrite(fd, head, 8, 0) == 8 &&
             ::pwrite(fd, "JUNK", 4, 12) == 4;
    }
  }
  ::close(fd);
  return done;
}

}  // namespace korax::host
