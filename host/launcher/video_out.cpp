/*
 * Samples the monitor on a fixed grid of virtual time and passes picture and sound through FFmpeg
 * encoders into one container file. The calls go open, attach, service at each frame's time, then
 * finish; detach ends the listening early. Pictures go from the monitor to a canvas to the video
 * encoder, while the speakers' samples come through sound_ and its sink into a queue that is cut
 * into audio frames. Both paths end in the same drain step, which writes packets to the muxer. The
 * first failure is kept in the Encoder and stops further encoding, and finish reports it.
 */
#include "host/launcher/video_out.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "machine/excerpt.h"

namespace korax::host {

namespace {

// One container the recorder can write; an unused second codec slot is null, so loops over codecs
// must test for it.
struct Kind {
  const char* extension;
  const char* codecs[2];  // the first is the extension's own
  const char* media_type;
};
constexpr Kind kKinds[] = {
    {".mkv", {"ffv1", "h264"}, "video/x-matroska"},
    {".mp4", {"h264", nullptr}, "video/mp4"},
    {".webm", {"vp9", nullptr}, "video/webm"},
};

// Matches without regard to case, so "run.MKV" finds ".mkv"; a name with no extension gives an
// empty string and so nullptr. The result points into the static table and is never freed. The
// lambda takes unsigned char because tolower is undefined for negative values other than EOF.
const Kind* kind_of(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Kind& k : kKinds)
    if (ext == k.extension) return &k;
  return nullptr;
}

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// Everything that lives as long as one output file. It owns its FFmpeg objects through raw
// pointers that start null, so open can return at any step and the destructor frees just what was
// made.
struct VideoRecorder::Encoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* picture = nullptr;  // the frame handed to the video encoder
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* to_yuv = nullptr;
  bool lossless = false, pcm = false, planar = true, header_written = false;
  std::string codec, media_type;
  int rate = kDefaultRate;
  std::int64_t next_frame = 0;    // the next frame's number
  std::int64_t sound_written = 0; // samples handed to the audio encoder
  std::vector<std::int16_t> pending;  // interleaved samples not yet in a sound frame
  // monitor is the picture as the machine composed it, canvas the full-size frame laid last, and
  // last the frame laid before that, kept for comparison.
  machine::RgbImage monitor, canvas, last;
  std::int64_t last_written = -1;  // the number of the frame written last
  std::uint64_t vga_version = 0, card_version = 0;  // the monitor's versions at the last compose
  bool ok = true;
  std::string why;

  // avformat_free_context does not close the file, so pb is closed first. After a complete finish
  // pb is already null, because avio_closep clears it.
  ~Encoder() {
    sws_freeContext(to_yuv);
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Computed from the frame number each time rather than by adding an interval, so rounding never
  // builds up: at 70 frames a second, frame 70 falls on exactly one second although a single
  // interval is not a whole number of nanoseconds.
  machine::Nanos frame_time(std::int64_t k) const { return k * machine::kSecond / rate; }

  // Keeps the first failure only, since later ones tend to follow from it. FFmpeg's text is added
  // for negative codes. It returns false so that callers can write "return fail(...)".
  bool fail(const std::string& what, int code) {
    if (ok) why = what + (code < 0 ? " (" + error_text(code) + ")" : "");
    ok = false;
    return false;
  }

  // Moves every packet the encoder has ready into the file. EAGAIN means it wants more input and
  // EOF that it is flushed; both are normal ends. The muxer may have changed the stream's time
  // base when the header was written, hence the rescaling: with a millisecond base, frame 1 of 70
  // a second becomes 14. The interleaved write takes over the packet's data and leaves it blank
  // for reuse.
  bool drain(AVCodecContext* c, AVStream* s) {
    for (;;) {
      const int r = avcodec_receive_packet(c, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return fail("the encoder failed", r);
      av_packet_rescale_ts(packet, c->time_base, s->time_base);
      packet->stream_index = s->index;
      const int w = av_interleaved_write_frame(format, packet);
      if (w < 0) return fail("cannot be written", w);
    }
  }

  // Lays the monitor's picture in the middle of the black frame; false when the frame is the
  // one written last (it then lasts on: nothing is written).
  bool lay(const machine::RgbImage& m) {
    // Larger pictures are cropped at the right and bottom, smaller ones centred: 640 × 400 in 720
    // × 480 gives x0 = 40 and y0 = 40.
    const int w = std::min(m.width, kWidth), h = std::min(m.height, kHeight);
    const int x0 = (kWidth - w) / 2, y0 = (kHeight - h) / 2;
    // The swap keeps the previous frame without copying it; canvas then holds an older frame,
    // which is overwritten below.
    std::swap(last, canvas);
    if (canvas.width != kWidth) {
      canvas.width = kWidth;
      canvas.height = kHeight;
      canvas.rgb.assign(static_cast<std::size_t>(kWidth * kHeight * 3), 0);
    }
    // A smaller picture does not cover the older frame left in canvas, so its borders must be
    // blackened first. A full-size one overwrites every dot and needs no clearing.
    if (m.width < kWidth || m.height < kHeight) std::fill(canvas.rgb.begin(), canvas.rgb.end(), std::uint8_t{0});
    for (int y = 0; y < h; ++y)
      std::copy_n(&m.rgb[static_cast<std::size_t>(y * m.width) * 3], static_cast<std::size_t>(w) * 3,
                  &canvas.rgb[static_cast<std::size_t>((y0 + y) * kWidth + x0) * 3]);
    return last_written < 0 || canvas.rgb != last.rgb;
  }

  // Writes the frame laid last as frame `k`.
  bool encode_canvas(std::int64_t k) {
    if (!ok) return false;
    // The encoder may still hold a reference to the frame sent before; this gives the picture a
    // buffer of its own before it is changed.
    const int r = av_frame_make_writable(picture);
    if (r < 0) return fail("out of memory", r);
    if (lossless) {
      for (int y = 0; y < kHeight; ++y) {
        // FFmpeg may pad its rows, so the step from row to row is linesize and not the width times
        // four.
        std::uint8_t* row = picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
        const std::uint8_t* from = &canvas.rgb[static_cast<std::size_t>(y * kWidth) * 3];
        for (int x = 0; x < kWidth; ++x) {  // BGR0
          row[x * 4] = from[x * 3 + 2];
          row[x * 4 + 1] = from[x * 3 + 1];
          row[x * 4 + 2] = from[x * 3];
          row[x * 4 + 3] = 0;
        }
      }
    } else {
      const std::uint8_t* src[1] = {canvas.rgb.data()};
      const int stride[1] = {kWidth * 3};
      sws_scale(to_yuv, src, stride, 0, kHeight, picture->data, picture->linesize);
    }
    // The time stamp is the frame's number in units of 1/rate s. Numbers may skip: when frame 5 is
    // followed by frame 9, frame 5 stays on show for four frame times.
    picture->pts = k;
    last_written = k;
    const int s = avcodec_send_frame(video, picture);
    if (s < 0) return fail("the video encoder failed", s);
    return drain(video, video_stream);
  }

  // Hands the samples waiting to the audio encoder in its frames; with `all`, the last part
  // too (a frame of its own, as short as it is where the encoder takes that, else filled out
  // with silence).
  bool encode_sound(bool all) {
    if (!ok) return false;
    // PCM has no frame size of its own (0), so 1024 is used, which is also the least the sound
    // buffer is allocated for in open.
    const int size = audio->frame_size > 0 ? audio->frame_size : 1024;
    const bool variable = (audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || pcm;
    // pending holds two values for each sample time, left then right, hence the factors of two.
    // With a frame size of 1024 and 300 sample pairs left at the end, n is 300: an encoder that
    // takes any size gets a frame of 300, another gets 1024 with 724 pairs of silence.
    while (pending.size() >= static_cast<std::size_t>(size) * 2 || (all && !pending.empty())) {
      int n = std::min<int>(size, static_cast<int>(pending.size() / 2));
      const int frame_samples = n < size && !variable ? size : n;
      sound->nb_samples = frame_samples;
      const int r = av_frame_make_writable(sound);
      if (r < 0) return fail("out of memory", r);
      if (pcm) {
        std::copy_n(pending.begin(), static_cast<std::size_t>(n) * 2, reinterpret_cast<std::int16_t*>(sound->data[0]));
      } else if (!planar) {
        auto* both = reinterpret_cast<float*>(sound->data[0]);
        for (int i = 0; i < 2 * frame_samples; ++i)
          both[i] = i < 2 * n ? pending[static_cast<std::size_t>(i)] / 32768.0f : 0.0f;
      } else {
        auto* l = reinterpret_cast<float*>(sound->data[0]);
        auto* rr = reinterpret_cast<float*>(sound->data[1]);
        for (int i = 0; i < frame_samples; ++i) {
          l[i] = i < n ? pending[static_cast<std::size_t>(2 * i)] / 32768.0f : 0.0f;
          rr[i] = i < n ? pending[static_cast<std::size_t>(2 * i + 1)] / 32768.0f : 0.0f;
        }
      }
      // Time stamps count samples from the start of the sound, filled-out silence included, so
      // they match the 1/kRate time base.
      sound->pts = sound_written;
      sound_written += frame_samples;
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n) * 2);
      const int s = avcodec_send_frame(audio, sound);
      if (s < 0) return fail("the audio encoder failed", s);
      if (!drain(audio, audio_stream)) return false;
    }
    return true;
  }
};

VideoRecorder::VideoRecorder() = default;
// The speakers were given the address of sound_, so they must let go of it before it is destroyed.
// sound_ is declared after encoder_ and so dies first, which matters because its sink uses
// encoder_.
VideoRecorder::~VideoRecorder() { detach(); }

// An empty result means the pair is accepted; an empty codec stands for the container's default
// and needs only a known extension.
std::string VideoRecorder::check_choice(const std::filesystem::path& file, const std::string& codec) {
  const Kind* k = kind_of(file);
  if (k == nullptr) return "--video-out needs a file ending in .mkv, .mp4 or .webm";
  if (codec.empty()) return {};
  for (const char* c : k->codecs)
    if (c != nullptr && codec == c) return {};
  return "--video-codec " + machine::excerpt(codec) + " does not go in a " + std::string(k->extension + 1) +
         " file: " + (std::string(k->extension) == ".mkv" ? "ffv1 or h264" : k->codecs[0]);
}

// Takes the container from `container` because the temporary file's name need not carry the
// extension. The codec name is not compared with the container here, so check_choice has to come
// first. The output is opened only after both encoders have started, so a missing encoder is
// reported before the file is touched.
bool VideoRecorder::open(const std::filesystem::path& file, const std::filesystem::path& container,
                         const std::string& codec_name, int rate, std::string& error) {
  // This setting holds for the whole process: FFmpeg prints nothing, and its errors reach the user
  // through `error`.
  av_log_set_level(AV_LOG_QUIET);
  const Kind* kind = kind_of(container);
  if (kind == nullptr) {
    error = "it needs the extension .mkv, .mp4 or .webm";
    return false;
  }
  encoder_ = std::make_unique<Encoder>();
  Encoder& e = *encoder_;
  e.codec = codec_name.empty() ? kind->codecs[0] : codec_name;
  e.media_type = kind->media_type;
  e.rate = rate;
  e.lossless = e.codec == "ffv1";
  // FFmpeg's muxer for .mkv is called "matroska"; the others are named as their extension without
  // the dot.
  const char* muxer = std::string(kind->extension) == ".mkv" ? "matroska" : kind->extension + 1;
  int r = avformat_alloc_output_context2(&e.format, nullptr, muxer, nullptr);
  if (r < 0 || e.format == nullptr) {
    error = "FFmpeg cannot write " + std::string(muxer) + " files";
    return false;
  }
  const char* video_encoder = e.lossless ? "ffv1" : e.codec == "h264" ? "libx264" : "libvpx-vp9";
  const char* audio_encoder = e.lossless ? "pcm_s16le" : e.codec == "h264" ? "aac" : "libopus";
  const AVCodec* vc = avcodec_find_encoder_by_name(video_encoder);
  const AVCodec* ac = avcodec_find_encoder_by_name(audio_encoder);
  if (vc == nullptr || ac == nullptr) {
    error = std::string("FFmpeg here has no ") + (vc == nullptr ? video_encoder : audio_encoder) + " encoder";
    return false;
  }
  e.pcm = e.lossless;

  e.video = avcodec_alloc_context3(vc);
  e.video->width = kWidth;
  e.video->height = kHeight;
  e.video->time_base = AVRational{1, rate};
  e.video->framerate = AVRational{rate, 1};
  e.video->pix_fmt = e.lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
  e.video->thread_count = 1;
  if (!e.lossless) {
    // At most two seconds' worth of encoded frames between key frames, 140 at 70 a second.
    // Unchanged frames are not encoded, so the span in virtual time can be longer.
    e.video->gop_size = 2 * rate;
    // These tags tell a player how to turn the YUV back into RGB. They must agree with the
    // conversion set up for to_yuv below, or the colours shift.
    e.video->color_range = AVCOL_RANGE_MPEG;
    e.video->colorspace = AVCOL_SPC_SMPTE170M;
    e.video->color_primaries = AVCOL_PRI_SMPTE170M;
    e.video->color_trc = AVCOL_TRC_SMPTE170M;
  }
  if (e.codec == "h264") {
    av_opt_set(e.video->priv_data, "preset", "veryfast", 0);
    av_opt_set(e.video->priv_data, "crf", "20", 0);
  } else if (e.codec == "vp9") {
    av_opt_set(e.video->priv_data, "deadline", "realtime", 0);
    av_opt_set(e.video->priv_data, "cpu-used", "8", 0);
    av_opt_set(e.video->priv_data, "crf", "32", 0);
    // With a bit rate of zero, libvpx takes crf as a constant quality instead of a limit under a
    // target rate.
    e.video->bit_rate = 0;
  } else {
    // Each FFV1 frame is coded by itself, and each slice carries a checksum.
    e.video->gop_size = 1;
    av_opt_set_int(e.video->priv_data, "slicecrc", 1, 0);
  }
  // Such containers keep the codec's set-up data in their own header. The flag has to be set
  // before avcodec_open2, which produces that data.
  if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((r = avcodec_open2(e.video, vc, nullptr)) < 0) {
    error = "the " + std::string(video_encoder) + " encoder cannot start (" + error_text(r) + ")";
    return false;
  }
  e.audio = avcodec_alloc_context3(ac);
  e.audio->sample_rate = WavRecorder::kRate;
  av_channel_layout_default(&e.audio->ch_layout, 2);
  // Float samples, planar where the encoder takes them so (AAC), else interleaved (Opus).
  e.audio->sample_fmt = AV_SAMPLE_FMT_S16;
  if (!e.pcm) {
    e.audio->sample_fmt = AV_SAMPLE_FMT_FLT;
    for (const AVSampleFormat* f = ac->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_FLTP) e.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // encode_sound reads this to choose between one buffer for each channel and a single
    // interleaved one.
    e.planar = e.audio->sample_fmt == AV_SAMPLE_FMT_FLTP;
  }
  e.audio->time_base = AVRational{1, WavRecorder::kRate};
  e.audio->bit_rate = e.pcm ? 0 : 160'000;
  e.audio->thread_count = 1;
  if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((r = avcodec_open2(e.audio, ac, nullptr)) < 0) {
    error = "the " + std::string(audio_encoder) + " encoder cannot start (" + error_text(r) + ")";
    return false;
  }
  e.video_stream = avformat_new_stream(e.format, nullptr);
  e.audio_stream = avformat_new_stream(e.format, nullptr);
  if (e.video_stream == nullptr || e.audio_stream == nullptr) {
    error = "out of memory";
    return false;
  }
  // Copied only after both encoders are open, since opening fills in the set-up data and the audio
  // frame size.
  avcodec_parameters_from_context(e.video_stream->codecpar, e.video);
  avcodec_parameters_from_context(e.audio_stream->codecpar, e.audio);
  e.video_stream->time_base = e.video->time_base;
  e.video_stream->avg_frame_rate = e.video->framerate;
  e.audio_stream->time_base = e.audio->time_base;

  e.picture = av_frame_alloc();
  e.sound = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (e.picture == nullptr || e.sound == nullptr || e.packet == nullptr) {
    error = "out of memory";
    return false;
  }
  e.picture->format = e.video->pix_fmt;
  e.picture->width = kWidth;
  e.picture->height = kHeight;
  if ((r = av_frame_get_buffer(e.picture, 0)) < 0) {
    error = "out of memory";
    return false;
  }
  e.sound->format = e.audio->sample_fmt;
  av_channel_layout_copy(&e.sound->ch_layout, &e.audio->ch_layout);
  e.sound->sample_rate = e.audio->sample_rate;
  e.sound->nb_samples = std::max(e.audio->frame_size, 1024);
  if ((r = av_frame_get_buffer(e.sound, 0)) < 0) {
    error = "out of memory";
    return false;
  }
  if (!e.lossless) {
    e.to_yuv = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                              SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (e.to_yuv == nullptr) {
      error = "the picture cannot be converted";
      return false;
    }
    // From full-range RGB to limited-range BT.601 YUV, as the stream is tagged. The last three
    // values leave brightness, contrast and saturation alone (1 << 16 is 1.0 in 16.16 fixed
    // point).
    sws_setColorspaceDetails(e.to_yuv, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
  }
  // The temporary file is there already (an output's place is made before): written in place.
  if ((r = avio_open(&e.format->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) {
    error = "it cannot be opened (" + error_text(r) + ")";
    return false;
  }
  AVDictionary* options = nullptr;
  r = avformat_write_header(e.format, &options);
  av_dict_free(&options);
  if (r < 0) {
    error = "its header cannot be written (" + error_text(r) + ")";
    return false;
  }
  e.header_written = true;
  std::string why;
  // The sink is called with sample pairs, so `frames` of them are twice as many values. Whole
  // audio frames are encoded at once; the rest waits in pending. A failure here shows up later
  // through the Encoder's ok.
  if (!sound_.open_sink(
          [this](const std::int16_t* samples, long frames) {
            Encoder& en = *encoder_;
            en.pending.insert(en.pending.end(), samples, samples + 2 * frames);
            en.encode_sound(false);
          },
          why)) {
    error = "its sound cannot be made: " + why;
    return false;
  }
  return true;
}

// Needs a successful open. Frame numbers count from virtual time zero and not from the moment of
// attaching, so frame 0 is what gets scheduled.
void VideoRecorder::attach(machine::Machine& machine, std::ostream* progress) {
  machine_ = &machine;
  progress_ = progress;
  started_ = last_told_ = std::chrono::steady_clock::now();
  machine.speakers().listen(&sound_, machine.pc().now());
  listening_ = true;
  machine.pc().attach_timed(this);
  machine.pc().schedule(encoder_->frame_time(encoder_->next_frame));
}

// Handles every frame due by `now` and returns the time of the next, or kNever once recording is
// over or has failed. One late call may cover several frames: at 70 a second, a call at exactly
// one second goes on through frame 70 and asks for frame 71.
machine::Nanos VideoRecorder::service(machine::Nanos now) {
  if (finished_ || !encoder_ || machine_ == nullptr) return machine::kNever;
  Encoder& e = *encoder_;
  while (e.ok && e.frame_time(e.next_frame) <= now) {
    // The sound as far as the picture, so that the file's streams go on side by side.
    machine_->speakers().catch_up(now);
    // A picture that cannot have changed (neither the VGA's part nor the card's) is not even
    // composed; a frame like the one before is not written again: that one lasts on.
    const std::uint64_t vga = machine_->pc().vga().version(), card = machine_->monitor_video_version();
    // The first frame is composed whatever the versions say, since the stored ones start at zero
    // and could match by chance.
    if (e.last_written < 0 || vga != e.vga_version || card != e.card_version) {
      e.vga_version = vga;
      e.card_version = card;
      machine_->monitor(e.monitor);
      if (e.lay(e.monitor)) e.encode_canvas(e.next_frame);
    }
    ++e.next_frame;
  }
  // The wall clock is read only when the frame count is a multiple of 64, which keeps its cost out
  // of the ordinary frame.
  if (progress_ != nullptr && (e.next_frame & 63) == 0) {
    const auto wall = std::chrono::steady_clock::now();
    if (wall - started_ > std::chrono::seconds(3) && wall - last_told_ > std::chrono::seconds(3)) {
      last_told_ = wall;
      char line[160];
      std::snprintf(line, sizeof line, "korax: --video-out: %lld frames, %.1f s of the run, encoded\n",
                    static_cast<long long>(e.next_frame), static_cast<double>(now) / machine::kSecond);
      *progress_ << line << std::flush;
    }
  }
  return e.ok ? e.frame_time(e.next_frame) : machine::kNever;
}

// The order matters: frames and sound up to `end`, then the rest of the queue, then both encoders
// flushed, then the trailer.
bool VideoRecorder::finish(machine::Nanos end, std::string& error) {
  if (!encoder_ || machine_ == nullptr) {
    error = "it was not begun";
    return false;
  }
  Encoder& e = *encoder_;
  // Every frame up to the end, the sound up to the end.
  service(end);
  // Set only after the service call above, which would otherwise return at once. If a run at 70 a
  // second ends at 10 s and its picture last changed at frame 650, frame 700 is now written from
  // canvas, which still holds that picture.
  finished_ = true;
  // The last picture once more at the last frame, so that the file lasts the whole run.
  if (e.ok && e.last_written >= 0 && e.last_written < e.next_frame - 1) e.encode_canvas(e.next_frame - 1);
  machine_->speakers().catch_up(end);
  // The speakers must have caught up to `end` before they are let go, or the last stretch of sound
  // would be lost.
  detach();
  sound_.finish(end);
  // Comes after sound_.finish, so that samples it still hands to the sink are in the queue when
  // the last, short frame is cut.
  e.encode_sound(true);
  if (e.ok) {
    // A null frame tells an encoder that no more input comes; drain then collects what it held
    // back until EOF.
    avcodec_send_frame(e.video, nullptr);
    e.drain(e.video, e.video_stream);
    avcodec_send_frame(e.audio, nullptr);
    e.drain(e.audio, e.audio_stream);
  }
  if (e.ok) {
    // The muxer may still hold packets for interleaving; the trailer writes those out and
    // completes the file, so no packet can follow it.
    const int r = av_write_trailer(e.format);
    if (r < 0) e.fail("its end cannot be written", r);
  }
  if (e.ok && e.format->pb != nullptr) {
    // Output is buffered, so a full disk may show only now: the flush, the stored error and the
    // close are each checked before success is reported.
    avio_flush(e.format->pb);
    if (e.format->pb->error < 0) e.fail("cannot be written", e.format->pb->error);
    const int r = avio_closep(&e.format->pb);
    if (r < 0) e.fail("cannot be written", r);
  }
  if (!e.ok) error = e.why;
  return e.ok;
}

// May be called again: listening_ guards the removal. Setting finished_ also makes any later
// service call return kNever.
void VideoRecorder::detach() {
  if (listening_ && machine_ != nullptr) machine_->speakers().stop_listening(&sound_);
  listening_ = false;
  finished_ = true;
}

// Counts the frame times passed, including frames not written because the picture stood still.
std::int64_t VideoRecorder::frames() const { return encoder_ ? encoder_->next_frame : 0; }
std::string VideoRecorder::media_type() const { return encoder_ ? encoder_->media_type : ""; }

}  // namespace korax::host
