#include "machine/picture_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/excerpt.h"
#include "machine/ffmpeg_input.h"

namespace korax::machine {

namespace {

using namespace ffmpeg;

double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The power that takes the file's samples to linear light, or 0 where they are sRGB's own.
double decoding_power(const AVFrame& frame) {
  switch (frame.color_trc) {
    case AVCOL_TRC_LINEAR:
      return 1.0;
    case AVCOL_TRC_GAMMA28:
      return 2.8;
    case AVCOL_TRC_IEC61966_2_1:
    case AVCOL_TRC_GAMMA22:
      return 0;
    default:
      break;
  }
  // A PNG's gAMA chunk, as the decoder hands it on: the encoding power in 1/100000.
  if (const AVDictionaryEntry* g = av_dict_get(frame.metadata, "gamma", nullptr, 0)) {
    const long num = std::strtol(g->value, nullptr, 10);
    const char* slash = std::strchr(g->value, '/');
    const long den = slash != nullptr ? std::strtol(slash + 1, nullptr, 10) : 100000;
    if (num > 0 && den > 0) {
      const double power = static_cast<double>(den) / static_cast<double>(num);
      // 1/2.2 (45455) and near it is what sRGB itself approximates.
      if (power > 0.2 && power < 10 && std::abs(power - 2.2) > 0.05) return power;
    }
  }
  return 0;
}

// The first picture of the file's first video stream.
Frame first_picture(AVFormatContext& f, int stream, AVCodecContext& codec, std::string& error) {
  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  if (!packet || !frame) {
    error = "out of memory";
    return nullptr;
  }
  // A picture's first frame comes within a few packets; a file that never gives one is given up
  // after a bounded number.
  bool flushed = false;
  for (int read = 0; read < 4096 && !flushed; ++read) {
    const int r = av_read_frame(&f, packet.get());
    if (r < 0) {
      avcodec_send_packet(&codec, nullptr);  // the end: what the decoder holds
      flushed = true;
    } else if (packet->stream_index != stream) {
      av_packet_unref(packet.get());
      continue;
    } else {
      const int sent = avcodec_send_packet(&codec, packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        error = "its picture cannot be decoded (" + error_text(sent) + ")";
        return nullptr;
      }
    }
    const int got = avcodec_receive_frame(&codec, frame.get());
    if (got == 0) return frame;
    if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) {
      error = "its picture cannot be decoded (" + error_text(got) + ")";
      return nullptr;
    }
  }
  error = "it holds no picture that decodes";
  return nullptr;
}

}  // namespace

std::optional<RgbImage> read_picture(const std::filesystem::path& file, std::string& error) {
  // The file's name is what a user wrote: escaped; the words around it are the project's own.
  const std::string name = excerpt(file.string(), 200);
  std::string why;
  const auto refused = [&](const std::string& reason) {
    error = "cannot read " + name + ": " + reason;
    return std::nullopt;
  };
  Format f = open_input(file, why);
  if (!f) return refused(why);
  const int stream = nth_stream(*f, AVMEDIA_TYPE_VIDEO, 0);
  if (stream < 0) return refused("it holds no picture");
  const AVCodecParameters* par = f->streams[stream]->codecpar;
  if (par->width <= 0 || par->height <= 0) return refused("it holds no picture that decodes");
  if (par->width > kMaxSide || par->height > kMaxSide) {
    error = name + ": a picture of at most 4096 × 4096 pixels is needed";
    return std::nullopt;
  }
  Codec codec = open_decoder(*f, stream, why);
  if (!codec) return refused(why);
  Frame frame = first_picture(*f, stream, *codec, why);
  if (!frame) return refused(why);
  const int w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    error = name + ": a picture of at most 4096 × 4096 pixels is needed";
    return std::nullopt;
  }

  // Sixteen bits a channel with opacity, whatever the file holds: nothing is lost before the
  // gamma and the opacity are taken.
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr) return refused("its picture's pixel format is unknown");
  const bool alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  // (Eight bits where the file has no more: the 16-bit conversion of 8-bit RGB is not exact.)
  const bool deep = desc->comp[0].depth > 8;
  Scale scale(sws_getContext(w, h, format, w, h, deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA,
                             SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (!scale) return refused("its picture's pixel format cannot be converted");
  if ((desc->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
    // YUV at the range and matrix the file gives (FFmpeg's own full-range formats say so already).
    int* table = nullptr;
    int* dst_table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(scale.get(), &table, &src_range, &dst_table, &dst_range, &brightness,
                             &contrast, &saturation);
    if (frame->color_range == AVCOL_RANGE_JPEG) src_range = 1;
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
    sws_setColorspaceDetails(scale.get(), sws_getCoefficients(space), src_range, dst_table, 1,
                             brightness, contrast, saturation);
  }
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<std::uint16_t> wide(count * 4);
  std::vector<std::uint8_t> narrow(deep ? 0 : count * 4);
  std::uint8_t* planes[1] = {deep ? reinterpret_cast<std::uint8_t*>(wide.data()) : narrow.data()};
  const int strides[1] = {w * (deep ? 8 : 4)};
  if (sws_scale(scale.get(), frame->data, frame->linesize, 0, h, planes, strides) != h)
    return refused("its picture cannot be converted");
  for (std::size_t i = 0; i < narrow.size(); ++i) wide[i] = static_cast<std::uint16_t>(narrow[i] * 257);

  const double power = decoding_power(*frame);
  const bool plain = power == 0 && !alpha;
  // The file's samples to linear light, and linear light (in 1/65535) to the monitor's 8 bits.
  std::vector<float> to_linear;
  std::vector<std::uint8_t> to_shown;
  if (!plain) {
    to_linear.resize(65536);
    to_shown.resize(65536);
    for (int v = 0; v < 65536; ++v) {
      const double x = v / 65535.0;
      to_linear[static_cast<std::size_t>(v)] =
          static_cast<float>(power == 0 ? srgb_to_linear(x) : std::pow(x, power));
      to_shown[static_cast<std::size_t>(v)] =
          static_cast<std::uint8_t>(std::lround(255 * linear_to_srgb(x)));
    }
  }
  RgbImage image;
  image.width = w;
  image.height = h;
  image.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  for (std::size_t i = 0, n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h); i < n; ++i) {
    const std::uint16_t* px = &wide[i * 4];
    for (std::size_t c = 0; c < 3; ++c) {
      std::uint8_t out;
      if (plain) {
        out = static_cast<std::uint8_t>((px[c] * 255u + 32767u) / 65535u);
      } else {
        const double light = to_linear[px[c]] * (alpha ? px[3] / 65535.0 : 1.0);
        out = to_shown[static_cast<std::size_t>(std::lround(light * 65535))];
      }
      image.rgb[i * 3 + c] = out;
    }
  }
  return image;
}

}  // namespace korax::machine
