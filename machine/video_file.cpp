/*
 * Plays a video file as an endless tape by mapping a moment of virtual time to one of the file's
 * frames. Opening reads through the packets to build a sorted table of timestamps, settles the
 * length and field order, and decodes the first frame. After that a request goes from time to
 * frame index, then through the cache of sent pictures, the decoder and the scaler to a finished
 * picture. The decoder's position and both caches are shared, changing state, so requests for
 * frames take the lock; the tables are fixed once opening has finished.
 */
#include "machine/video_file.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "machine/excerpt.h"
#include "machine/ffmpeg_input.h"
#include "machine/source_picture.h"

namespace korax::machine {

using namespace ffmpeg;

namespace {

constexpr AVRational kNanosecond{1, 1'000'000'000};
constexpr std::size_t kKeptFrames = 4;   // decoded frames kept
constexpr std::size_t kKeptSent = 4;     // sent pictures kept
constexpr std::int64_t kAhead = 64;      // frames decoded onwards rather than seeking
constexpr Nanos kLongest = 48LL * 3600 * kSecond;

// The 480-line period is rounded down to whole nanoseconds: 1001 s / 30000 gives 33,366,666.
Nanos frame_period(int lines) { return lines == 576 ? 40 * kMilli : 1001 * kSecond / 30000; }

// The YUVJ formats imply full range by themselves, so they count even when the frame's colour
// range is unset.
bool full_range(const AVFrame& f) {
  const auto fmt = static_cast<AVPixelFormat>(f.format);
  return f.color_range == AVCOL_RANGE_JPEG || fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P ||
         fmt == AV_PIX_FMT_YUVJ444P || fmt == AV_PIX_FMT_YUVJ440P || fmt == AV_PIX_FMT_YUVJ411P;
}

}  // namespace

// Nothing in here takes the mutex; VideoFile's methods hold it around the calls that change the
// decoder, the caches or the counters.
struct VideoFile::State {
  std::mutex mutex;
  std::string name;  // the file's, escaped, for messages
  Format format;
  Codec codec;
  int stream = -1;
  AVRational time_base{1, 1};
  std::vector<std::int64_t> pts;  // every frame's timestamp, in presentation order
  std::vector<Nanos> times;       // the same from the first frame on
  Nanos length = 0;
  bool interlaced = false, top_first = true;

  Packet packet{av_packet_alloc()};
  ffmpeg::Frame frame{av_frame_alloc()};
  // -1 means the position is unknown, which makes the next decode seek first.
  std::int64_t last = -1;  // the frame last decoded since the decoder was last set going
  bool draining = false;   // the file's end reached: the decoder gives what it holds
  std::uint64_t decoded = 0, scaled = 0;

  // Filed under the index that was asked for, which can differ from the decoded frame's own when
  // that one never came out.
  struct Kept {
    std::int64_t index;
    ffmpeg::Frame frame;
  };
  std::deque<Kept> kept;
  struct Sent {
    std::int64_t first, second;  // the frames of the two fields (the same for progressive)
    int first_parity, second_parity, lines;
    std::shared_ptr<const SourcePicture> picture;
  };
  std::deque<Sent> sent;
  SwsContext* scale = nullptr;
  std::shared_ptr<const SourcePicture> black[2];  // 480 and 576 lines

  ~State() { sws_freeContext(scale); }

  // Maps a decoded frame back to its place in `pts`. A frame without a timestamp counts as the one
  // after `last`; a timestamp between two entries takes the later, and one beyond the table takes
  // the last.
  std::int64_t index_of(const AVFrame& f) const {
    const std::int64_t ts = f.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return std::min<std::int64_t>(last + 1, static_cast<std::int64_t>(pts.size()) - 1);
    const auto at = std::lower_bound(pts.begin(), pts.end(), ts);
    return std::min<std::int64_t>(at - pts.begin(), static_cast<std::int64_t>(pts.size()) - 1);
  }
  // The frame showing at `t` (0 ≤ t < length).
  std::int64_t index_at(Nanos t) const {
    // upper_bound finds the first frame starting after `t`, and the one before it is showing: with
    // times 0, 40 and 80 ms, t = 50 ms finds index 2 and gives 1.
    return std::max<std::int64_t>(0, std::upper_bound(times.begin(), times.end(), t) - times.begin() - 1);
  }
  // The last frame has no successor, so it runs up to `length`.
  Nanos duration_of(std::int64_t j) const {
    const auto n = static_cast<std::int64_t>(times.size());
    return (j + 1 < n ? times[static_cast<std::size_t>(j + 1)] : length) - times[static_cast<std::size_t>(j)];
  }

  // Sets the decoder going from the key frame at or before frame `j` (from the start when
  // `from_start`).
  bool seek(std::int64_t j, bool from_start, std::string& problem) {
    const std::int64_t target = pts[static_cast<std::size_t>(from_start ? 0 : j)];
    int r = av_seek_frame(format.get(), stream, target, AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = avformat_seek_file(format.get(), stream, INT64_MIN, pts[0], pts[0], 0);
    // The flush drops frames held from the old position, which would otherwise come out as if they
    // followed the seek. The state is reset even when the seek failed, so the next decode seeks
    // again.
    avcodec_flush_buffers(codec.get());
    last = -1;
    draining = false;
    if (r < 0) problem = "it cannot be wound to a frame (" + error_text(r) + ")";
    return r >= 0;
  }

  // Frame `j` decoded, or null with the reason in `problem`.
  const AVFrame* decode(std::int64_t j, std::string& problem) {
    for (const Kept& k : kept)
      if (k.index == j) return k.frame.get();
    // With `last` at 100, frames 101 to 164 are reached by decoding on; 165, or anything at or
    // before 100, needs a seek. A drained decoder takes no more packets until it is flushed, so it
    // needs one too.
    const bool onwards = last >= 0 && !draining && j > last && j - last <= kAhead;
    if (!onwards && !seek(j, false, problem)) return nullptr;
    bool from_start = false;
    // Every turn reads a packet or takes a frame: bounded by the file's packets and then some.
    const std::size_t turns = pts.size() * 4 + 4096;
    for (std::size_t turn = 0; turn < turns; ++turn) {
      int r = avcodec_receive_frame(codec.get(), frame.get());
      if (r == 0) {
        ++decoded;
        const std::int64_t i = index_of(*frame);
        // Must be read before `last` is overwritten, since -1 there is the only sign that this is
        // the first frame after a seek.
        const bool first_since_seek = last < 0;
        last = i;
        if (i < j) {
          av_frame_unref(frame.get());
          continue;
        }
        if (i > j && first_since_seek && !from_start && j > 0) {
          // The seek landed past the frame: from the start instead.
          av_frame_unref(frame.get());
          if (!seek(j, true, problem)) return nullptr;
          from_start = true;
          continue;
        }
        // A later frame can arrive here when `j` itself gave no picture: if 7 is lost, 8 is kept
        // as 7 and stands in for it. The clone is a new reference, so `frame` can be reused.
        kept.push_back(Kept{j, ffmpeg::Frame(av_frame_clone(frame.get()))});
        av_frame_unref(frame.get());
        // The empty entry has to go, or the search at the top would later return null for this
        // index with no reason given.
        if (!kept.back().frame) {
          kept.pop_back();
          problem = "out of memory";
          return nullptr;
        }
        if (kept.size() > kKeptFrames) kept.pop_front();
        return kept.back().frame.get();
      }
      if (r == AVERROR_EOF) {
        problem = "the recording ends before the frame";
        draining = true;
        return nullptr;
      }
      // The decoder's state is unknown after an error, so it is emptied and the position
      // forgotten.
      if (r != AVERROR(EAGAIN)) {
        problem = "a frame does not decode (" + error_text(r) + ")";
        avcodec_flush_buffers(codec.get());
        last = -1;
        return nullptr;
      }
      // The decoder asks for input, but the file has none left to give.
      if (draining) {
        problem = "the recording ends before the frame";
        return nullptr;
      }
      r = av_read_frame(format.get(), packet.get());
      if (r < 0) {
        if (r != AVERROR_EOF) {
          problem = "it cannot be read (" + error_text(r) + ")";
          draining = true;
          return nullptr;
        }
        // A null packet tells the decoder that no more input comes, so it hands out the frames it
        // was holding back for reordering.
        avcodec_send_packet(codec.get(), nullptr);
        draining = true;
        continue;
      }
      if (packet->stream_index == stream) {
        // Damaged data in one packet: the decoder goes on with the next.
        avcodec_send_packet(codec.get(), packet.get());
      }
      av_packet_unref(packet.get());
    }
    problem = "no frame comes out of it";
    return nullptr;
  }

  // Scales the rows of `parity` (every row for -1) of `f` into those of `out` (720 wide).
  bool scale_into(const AVFrame& f, int parity, RgbImage& out, int out_parity) {
    const int step = parity < 0 ? 1 : 2;
    const int first = parity < 0 ? 0 : parity;
    // Rounds up so that an odd height gives its extra row to the even field: 481 rows make 241 for
    // parity 0 and 240 for parity 1.
    const int src_h = (f.height - first + step - 1) / step;
    const int dst_first = parity < 0 ? 0 : out_parity;
    const int dst_h = (out.height - dst_first + step - 1) / step;
    if (src_h <= 0 || dst_h <= 0) return false;
    const auto fmt = static_cast<AVPixelFormat>(f.format);
    // The cached context is reused while sizes and formats match and replaced otherwise, so the
    // old pointer must not be used after this call.
    scale = sws_getCachedContext(scale, f.width, src_h, fmt, out.width, dst_h, AV_PIX_FMT_RGB24,
                                 SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (scale == nullptr) return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
      // YUV data without a usable matrix is judged by height: above 576 lines it is taken as
      // BT.709, otherwise as SMPTE 170M.
      int space = f.colorspace;
      if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB)
        space = f.height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
      sws_setColorspaceDetails(scale, sws_getCoefficients(space), full_range(f) ? 1 : 0,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    const std::uint8_t* src[4] = {};
    int src_stride[4] = {};
    for (int p = 0; p < 4 && f.data[p] != nullptr; ++p) {
      // A field is picked without copying: start one row down for parity 1 and double the stride,
      // in each plane alike. The output does the same, so at 720 wide the odd rows start at byte
      // 2160 and lie 4320 apart.
      src[p] = f.data[p] + static_cast<std::ptrdiff_t>(first) * f.linesize[p];
      src_stride[p] = f.linesize[p] * step;
    }
    std::uint8_t* dst[1] = {out.rgb.data() + static_cast<std::size_t>(dst_first) * static_cast<std::size_t>(out.width) * 3};
    const int dst_stride[1] = {out.width * 3 * step};
    return sws_scale(scale, src, src_stride, 0, src_h, dst, dst_stride) == dst_h;
  }

  // Made on first use for each line count, then shared by every failed frame.
  const std::shared_ptr<const SourcePicture>& black_picture(int lines) {
    auto& b = black[lines == 576 ? 1 : 0];
    if (!b) {
      RgbImage dark;
      dark.width = dark.height = 1;
      dark.rgb.assign(3, 0);
      b = source_picture_of(dark, lines);
    }
    return b;
  }

  Tape::Frame frame_at(Nanos t, int lines) {
    // Times before zero show the start; later ones wrap round, so with a length of 10 s, t = 23 s
    // shows what stands at 3 s.
    const Nanos tm = t <= 0 ? 0 : t % length;
    Sent want{index_at(tm), 0, -1, -1, lines, nullptr};
    want.second = want.first;
    if (interlaced) {
      // Each of the standard's fields takes the file's field showing at its own time.
      const auto field = [&](Nanos u, std::int64_t& j, int& parity) {
        j = index_at(u);
        // The second half of a frame's duration belongs to its later field. For a 40 ms frame with
        // the top field first, 25 ms in gives parity 1; with the bottom field first it gives
        // parity 0.
        const bool later = (u - times[static_cast<std::size_t>(j)]) * 2 >= duration_of(j);
        parity = (later ? 1 : 0) ^ (top_first ? 0 : 1);
      };
      field(tm, want.first, want.first_parity);
      // Half a period on may pass the end of the file, hence the second wrap to its beginning.
      field((tm + frame_period(lines) / 2) % length, want.second, want.second_parity);
    }
    // The line count and both fields' frames and parities identify a picture, so a repeated frame
    // of a slow file is found here without decoding or scaling.
    for (const Sent& s : sent)
      if (s.first == want.first && s.second == want.second && s.first_parity == want.first_parity &&
          s.second_parity == want.second_parity && s.lines == lines)
        return {s.picture, {}};

    std::string problem;
    RgbImage rgb;
    rgb.width = SourceFrame::kWidth;
    rgb.height = lines;
    rgb.rgb.assign(static_cast<std::size_t>(rgb.width) * static_cast<std::size_t>(lines) * 3, 0);
    bool ok = true;
    if (!interlaced) {
      const AVFrame* f = decode(want.first, problem);
      ok = f != nullptr && scale_into(*f, -1, rgb, 0);
    } else {
      for (int out_parity = 0; out_parity < 2 && ok; ++out_parity) {
        const std::int64_t j = out_parity == 0 ? want.first : want.second;
        const int parity = out_parity == 0 ? want.first_parity : want.second_parity;
        // When both fields come from the same frame, the second call finds it in `kept` and
        // decodes nothing.
        const AVFrame* f = decode(j, problem);
        ok = f != nullptr && scale_into(*f, parity, rgb, out_parity);
      }
    }
    // The black picture is not put into `sent`, so the next request for this moment tries the file
    // again.
    if (!ok) {
      if (problem.empty()) problem = "a frame cannot be scaled";
      return {black_picture(lines), "tape " + name + ": frames are sent black: " + problem};
    }
    ++scaled;
    want.picture = source_picture_of(rgb, lines);
    sent.push_back(want);
    if (sent.size() > kKeptSent) sent.pop_front();
    return {want.picture, {}};
  }
};

VideoFile::VideoFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State.
VideoFile::~VideoFile() = default;

std::shared_ptr<const VideoFile> VideoFile::open(const std::filesystem::path& file) {
  auto s = std::make_unique<State>();
  s->name = excerpt(file.filename().string(), 80);
  std::string why;
  s->format = open_input(file, why);
  if (!s->format) throw std::runtime_error(why);
  s->stream = nth_stream(*s->format, AVMEDIA_TYPE_VIDEO, 0);
  if (s->stream < 0) throw std::runtime_error("it holds no video");
  s->codec = open_decoder(*s->format, s->stream, why);
  if (!s->codec) throw std::runtime_error(why);
  if (!s->packet || !s->frame) throw std::runtime_error("out of memory");
  const AVStream& st = *s->format->streams[s->stream];
  s->time_base = st.time_base;
  if (s->time_base.num <= 0 || s->time_base.den <= 0) throw std::runtime_error("its video has no time base");

  // The frames' times, from the packets alone (nothing decoded), every one of them.
  std::int64_t last_pts = AV_NOPTS_VALUE, last_duration = 0, packets = 0;
  for (;;) {
    const int r = av_read_frame(s->format.get(), s->packet.get());
    if (r < 0) break;  // the end, or as far as the file can be read
    // Counts the packets of every stream, so a file with few video packets among many others still
    // ends this loop.
    if (++packets > 8 * kMostFrames) {
      av_packet_unref(s->packet.get());
      throw std::runtime_error("it holds more than " + std::to_string(8 * kMostFrames) + " packets");
    }
    if (s->packet->stream_index == s->stream) {
      std::int64_t ts = s->packet->pts != AV_NOPTS_VALUE ? s->packet->pts : s->packet->dts;
      // With neither timestamp present, the frame is placed one duration, or at least one tick,
      // after the packet read before it.
      if (ts == AV_NOPTS_VALUE) ts = s->pts.empty() ? 0 : s->pts.back() + std::max<std::int64_t>(1, last_duration);
      s->pts.push_back(ts);
      // Packets come in decoding order, so the last one read need not be shown last; this keeps
      // the duration of the one with the greatest timestamp.
      if (last_pts == AV_NOPTS_VALUE || ts >= last_pts) {
        last_pts = ts;
        last_duration = s->packet->duration;
      }
      if (static_cast<std::int64_t>(s->pts.size()) > kMostFrames) {
        av_packet_unref(s->packet.get());
        throw std::runtime_error("its video has more than " + std::to_string(kMostFrames) + " frames");
      }
    }
    av_packet_unref(s->packet.get());
  }
  if (s->pts.empty()) throw std::runtime_error("its video has no frames");
  // Indices mean presentation order, and the binary searches need it sorted. Packets sharing a
  // timestamp become one frame, so none is left with the same start as another.
  std::sort(s->pts.begin(), s->pts.end());
  s->pts.erase(std::unique(s->pts.begin(), s->pts.end()), s->pts.end());
  // Measured from the first frame, so the tape starts at 0. At a time base of 1/90000, a timestamp
  // 3600 ticks on becomes 40,000,000 ns.
  for (const std::int64_t p : s->pts) s->times.push_back(av_rescale_q(p - s->pts[0], s->time_base, kNanosecond));
  const auto n = static_cast<std::int64_t>(s->times.size());
  Nanos last_frame = last_duration > 0 ? av_rescale_q(last_duration, s->time_base, kNanosecond) : 0;
  // Without a packet duration the last frame gets the mean spacing: 11 frames with the last at 400
  // ms give 40 ms. After that the stream's average rate is tried, then a fixed 40 ms.
  if (last_frame <= 0 && n > 1) last_frame = s->times.back() / (n - 1);
  if (last_frame <= 0 && st.avg_frame_rate.num > 0 && st.avg_frame_rate.den > 0)
    last_frame = av_rescale_q(1, av_inv_q(st.avg_frame_rate), kNanosecond);
  if (last_frame <= 0) last_frame = 40 * kMilli;
  s->length = s->times.back() + last_frame;
  // A positive length also keeps the wrap in frame_at from dividing by zero.
  if (s->times.back() < 0 || s->length <= 0 || s->length > kLongest)
    throw std::runtime_error("its timestamps give it no length of at most 48 hours");

  std::string problem;
  // The scan left the file at its end; `last` is still -1, so this seeks back before it reads.
  const AVFrame* first = s->decode(0, problem);
  if (first == nullptr) throw std::runtime_error("its first frame does not decode: " + problem);
  switch (st.codecpar->field_order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB:
      s->interlaced = true;
      s->top_first = true;
      break;
    case AV_FIELD_BB:
    case AV_FIELD_BT:
      s->interlaced = true;
      s->top_first = false;
      break;
    // Where the stream names no interlaced order, the first frame's own flags decide for the whole
    // file.
    default:
      s->interlaced = first->interlaced_frame != 0;
      s->top_first = first->top_field_first != 0 || !s->interlaced;
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<const VideoFile>(new VideoFile(std::move(s)));
}

// Const to callers, yet it moves the decoder and changes the caches, so callers on several threads
// take turns.
Tape::Frame VideoFile::frame_at(Nanos t, int lines) const {
  std::lock_guard lock(state_->mutex);
  return state_->frame_at(t, lines);
}

// This and the next three read without the lock, because what they use is not changed after open
// returns.
Nanos VideoFile::length() const { return state_->length; }
Nanos VideoFile::start() const { return av_rescale_q(state_->pts[0], state_->time_base, kNanosecond); }
std::int64_t VideoFile::frames() const { return static_cast<std::int64_t>(state_->times.size()); }
bool VideoFile::interlaced() const { return state_->interlaced; }
std::uint64_t VideoFile::decoded() const {
  std::lock_guard lock(state_->mutex);
  return state_->decoded;
}
std::uint64_t VideoFile::scaled() const {
  std::lock_guard lock(state_->mutex);
  return state_->scaled;
}

}  // namespace korax::machine
