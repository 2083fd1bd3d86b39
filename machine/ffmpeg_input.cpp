#include "machine/ffmpeg_input.h"

#include <cstring>

#include "machine/host_file.h"

namespace korax::machine::ffmpeg {

namespace {

// Demuxers that read other files or addresses named inside the file (playlists, lists of files,
// manifests, session descriptions): a scenario's file is read on its own. (File name patterns
// are turned off where the file is opened.)
bool reads_other_files(const char* name) {
  static constexpr const char* kRefused[] = {"concat", "hls", "dash", "imf", "webm_dash_manifest", "sdp",
                                             "rtsp"};
  for (const char* r : kRefused)
    if (std::strcmp(name, r) == 0) return true;
  return false;
}

// FFmpeg's own messages go nowhere: a file's faults are told in one line by the caller.
struct Quiet {
  Quiet() { av_log_set_level(AV_LOG_QUIET); }
};

}  // namespace

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Format open_input(const std::filesystem::path& path, std::string& error) {
  static const Quiet quiet;
  // Only a regular file: a named pipe would hold the loading for ever, a device pour out bytes.
  if (const std::string why = not_a_regular_file(path); !why.empty()) {
    error = "it " + why;
    return nullptr;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "pattern_type", "none", 0);  // the still-picture reader's name patterns
  av_dict_set(&options, "probesize", "5000000", 0);
  av_dict_set(&options, "analyzeduration", "5000000", 0);
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) {
    av_dict_free(&options);
    error = "out of memory";
    return nullptr;
  }
  raw->max_streams = 64;
  // A relative path with a colon would name a protocol: "file:" names the file itself.
  const std::string url = "file:" + path.string();
  int r = avformat_open_input(&raw, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (r < 0) {  // FFmpeg frees the context itself
    error = "it is not a picture, sound or video file FFmpeg reads (" + error_text(r) + ")";
    return nullptr;
  }
  Format f(raw);
  if (reads_other_files(f->iformat->name)) {
    error = "it names other files (" + std::string(f->iformat->name) + "): give the file itself";
    return nullptr;
  }
  r = avformat_find_stream_info(f.get(), nullptr);
  if (r < 0) {
    error = "its streams cannot be read (" + error_text(r) + ")";
    return nullptr;
  }
  return f;
}

int nth_stream(const AVFormatContext& f, AVMediaType type, int nth) {
  for (unsigned i = 0; i < f.nb_streams; ++i) {
    const AVCodecParameters* p = f.streams[i]->codecpar;
    if (p->codec_type != type) continue;
    // A picture attached to a sound file (a cover) is not a video stream.
    if (type == AVMEDIA_TYPE_VIDEO && (f.streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        f.nb_streams > 1)
      continue;
    if (nth-- == 0) return static_cast<int>(i);
  }
  return -1;
}

Codec open_decoder(const AVFormatContext& f, int index, std::string& error) {
  const AVCodecParameters* par = f.streams[index]->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
      (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide)) {
    error = "its picture is " + std::to_string(par->width) + " × " + std::to_string(par->height) +
            " dots: at most " + std::to_string(kMaxSide) + " × " + std::to_string(kMaxSide) +
            " is taken";
    return nullptr;
  }
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) {
    error = "FFmpeg has no decoder for its " + std::string(avcodec_get_name(par->codec_id)) + " stream";
    return nullptr;
  }
  Codec c(avcodec_alloc_context3(codec));
  if (!c) {
    error = "out of memory";
    return nullptr;
  }
  int r = avcodec_parameters_to_context(c.get(), par);
  if (r < 0) {
    error = "its stream cannot be decoded (" + error_text(r) + ")";
    return nullptr;
  }
  c->thread_count = 1;
  c->pkt_timebase = f.streams[index]->time_base;
  AVDictionary* options = nullptr;
  // No picture in the stream may be larger than the largest the header may claim.
  av_dict_set_int(&options, "max_pixels", static_cast<std::int64_t>(kMaxSide) * kMaxSide, 0);
  r = avcodec_open2(c.get(), codec, &options);
  av_dict_free(&options);
  if (r < 0) {
    error = "its " + std::string(codec->name) + " stream cannot be decoded (" + error_text(r) + ")";
    return nullptr;
  }
  return c;
}

}  // namespace korax::machine::ffmpeg
