#pragma once
// The machine's one way into FFmpeg's libraries for reading media files: a file opened with
// libavformat as a plain local file (no network, no playlists or lists of other files, no file
// name patterns), one stream's decoder opened with libavcodec on one thread, and the owners that
// free what they hold. Only the machine's .cpp files include this header; nothing of FFmpeg
// reaches the rest of the machine's interface.
//
// What a hostile file could do is bounded here: its pictures are at most kMaxSide dots a side
// (refused before the decoder allocates a frame), probing reads at most a few MiB, and every loop
// that reads packets is bounded by the caller.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <memory>
#include <string>

namespace korax::machine::ffmpeg {

// The largest picture a source takes from a file, each way.
inline constexpr int kMaxSide = 4096;

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResampleFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Scale = std::unique_ptr<SwsContext, ScaleFreer>;
using Resample = std::unique_ptr<SwrContext, ResampleFreer>;

// FFmpeg's words for an error code.
std::string error_text(int code);

// Opens `path` (a regular file) and reads its streams' parameters. On failure returns null and
// says why in `error`, in words that follow the file's name.
Format open_input(const std::filesystem::path& path, std::string& error);

// The index of the `nth` (from 0) stream of `type` in `f`, or -1.
int nth_stream(const AVFormatContext& f, AVMediaType type, int nth);

// A decoder for stream `index` of `f`, single-threaded, its pictures held to kMaxSide. On failure
// returns null and says why in `error`.
Codec open_decoder(const AVFormatContext& f, int index, std::string& error);

}  // namespace korax::machine::ffmpeg
