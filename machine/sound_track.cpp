/*
 * Decodes one sound track of a media file through FFmpeg into float samples at 48 kHz, in one
 * channel or two. Packets go to the decoder, its frames to the resampler, and the samples, limited
 * to -1 to 1, to the left and right lists. If the file also has a picture that opens, the lists
 * are then shifted and cut or padded to its start and length. Failures are thrown in words that
 * follow the file's name, which the scenario reader puts before them.
 */
#include "machine/sound_track.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "machine/ffmpeg_input.h"
#include "machine/video_file.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace korax::machine {

using namespace ffmpeg;

namespace {

constexpr int kRate = 48'000;
constexpr AVRational kNanosecond{1, 1'000'000'000};

}  // namespace

std::shared_ptr<const Recording> read_sound_track(const std::filesystem::path& file, int track) {
  std::string why;
  Format f = open_input(file, why);
  if (!f) throw std::runtime_error(why);
  // Tracks count from 1 but streams of a kind from 0, so track 1 asks for index 0.
  const int stream = nth_stream(*f, AVMEDIA_TYPE_AUDIO, track - 1);
  if (stream < 0) {
    throw std::runtime_error(track == 1 ? "it holds no sound"
                                        : "it has no sound track " + std::to_string(track));
  }
  Codec codec = open_decoder(*f, stream, why);
  if (!codec) throw std::runtime_error(why);
  const AVCodecParameters& par = *f->streams[stream]->codecpar;
  if (par.ch_layout.nb_channels < 1 || par.sample_rate <= 0) throw std::runtime_error("its sound has no channels");
  // Mono leaves the right list empty to the end; more than two channels are mixed down to stereo
  // by the resampler.
  const bool mono = par.ch_layout.nb_channels == 1;

  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  if (!packet || !frame) throw std::runtime_error("out of memory");
  Resample resample;
  AVChannelLayout out_layout;
  av_channel_layout_default(&out_layout, mono ? 1 : 2);
  std::vector<float> left, right;
  std::int64_t first = AV_NOPTS_VALUE;  // the track's first timestamp
  // std::clamp would hand a NaN back unchanged, so it is turned to silence first.
  const auto level = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f); };
  std::vector<float> out_l, out_r;
  const auto take = [&](const std::uint8_t** in, int count) {
    // An upper bound for the output, counting what the resampler still holds from earlier calls.
    const int room = swr_get_out_samples(resample.get(), count);
    if (room < 0) throw std::runtime_error("its sound cannot be resampled");
    out_l.resize(static_cast<std::size_t>(room) + 16);
    out_r.resize(static_cast<std::size_t>(room) + 16);
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(out_l.data()), reinterpret_cast<std::uint8_t*>(out_r.data())};
    const int got = swr_convert(resample.get(), out, room + 16, in, count);
    if (got < 0) throw std::runtime_error("its sound cannot be resampled (" + error_text(got) + ")");
    for (int i = 0; i < got; ++i) {
      left.push_back(level(out_l[static_cast<std::size_t>(i)]));
      if (!mono) right.push_back(level(out_r[static_cast<std::size_t>(i)]));
    }
    if (static_cast<long long>(left.size()) > Recording::kLongestRecording)
      throw std::runtime_error("it is longer than " + std::to_string(Recording::kLongestRecording) +
                               " sample frames");
  };
  // Empties the decoder after each packet so that it can accept the next; a need for more input,
  // the end and an error all end the loop alike.
  const auto receive = [&]() {
    for (;;) {
      const int r = avcodec_receive_frame(codec.get(), frame.get());
      if (r != 0) return;
      if (first == AV_NOPTS_VALUE) first = frame->best_effort_timestamp;
      // Set up from the first decoded frame, which tells the sample format, rate and layout the
      // decoder really gives.
      if (!resample) {
        SwrContext* s = nullptr;
        if (swr_alloc_set_opts2(&s, &out_layout, AV_SAMPLE_FMT_FLTP, kRate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(s) < 0) {
          swr_free(&s);
          throw std::runtime_error("its sound cannot be resampled");
        }
        resample.reset(s);
      }
      take(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame.get());
    }
  };
  // Every packet read is progress through the file; its end ends the loop.
  for (;;) {
    const int r = av_read_frame(f.get(), packet.get());
    if (r < 0) break;
    if (packet->stream_index == stream) avcodec_send_packet(codec.get(), packet.get());  // damaged data: on to the next
    av_packet_unref(packet.get());
    receive();
  }
  // A null packet makes the decoder give up the frames it still holds; they must reach the
  // resampler before that is drained in turn.
  avcodec_send_packet(codec.get(), nullptr);
  receive();
  if (resample) take(nullptr, 0);  // what the resampler holds
  if (left.empty()) throw std::runtime_error("its sound cannot be decoded");

  // Beside the file's picture, if it has one: from its first frame, as long as it.
  if (nth_stream(*f, AVMEDIA_TYPE_VIDEO, 0) >= 0) {
    std::shared_ptr<const VideoFile> video;
    try {
      video = VideoFile::open(file);
    } catch (const std::exception&) {
      // A picture that does not play leaves the sound as it is.
    }
    if (video) {
      const Nanos sound_start =
          first == AV_NOPTS_VALUE ? video->start() : av_rescale_q(first, f->streams[stream]->time_base, kNanosecond);
      // Positive when the sound starts after the picture: half a second late gives 24000 sample
      // frames.
      const std::int64_t shift = av_rescale(sound_start - video->start(), kRate, kSecond);
      const std::int64_t length = av_rescale(video->length(), kRate, kSecond);
      if (length > Recording::kLongestRecording)
        throw std::runtime_error("its picture is longer than " + std::to_string(Recording::kLongestRecording) +
                                 " sample frames of sound");
      // With a length of 96000 and a shift of 24000, a list of 96000 grows to 120000 and loses its
      // last 24000; a shift of -24000 drops the first 24000 and adds as many zeros at the end. An
      // empty right list stays empty, or a mono track would gain a silent channel.
      const auto lay = [&](std::vector<float>& v) {
        if (v.empty()) return;
        if (shift > 0) v.insert(v.begin(), static_cast<std::size_t>(std::min(shift, length)), 0.0f);
        if (shift < 0) v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min<std::int64_t>(-shift, static_cast<std::int64_t>(v.size()))));
        v.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 1)), 0.0f);
      };
      lay(left);
      lay(right);
    }
  }
  return Recording::of(kRate, std::move(left), std::move(right));
}

}  // namespace korax::machine
