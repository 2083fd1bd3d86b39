// Still pictures read through FFmpeg: every format's samples taken as the format means them
// (16-bit PNGs gamma-encoded, a PNG's own gAMA, a JPEG's full range), transparency shown over
// black in linear light, and files that are no pictures refused with the reason.

#include "machine/picture_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/media_tool.h"

namespace korax::machine {
namespace {

using testsupport::quoted;
using testsupport::TestFolder;

// Makes `file` with FFmpeg's own tool from a filter graph source or a raw 64 × 48 RGB file.
bool ffmpeg_makes(const std::string& source, const std::string& options, const std::filesystem::path& file) {
  const bool raw = source.ends_with(".rgb");
  const std::string input = raw ? "-f rawvideo -pix_fmt rgb24 -s 64x48 -i " + quoted(std::filesystem::path(source))
                                : "-f lavfi -i '" + source + "'";
  return testsupport::ffmpeg_writes(input + " " + options, file);
}

// A 4 × 4 PNG of one colour written with libpng (FFmpeg's tool widens 8-bit samples to 16 bits
// inexactly): 16-bit RGB, with full opacity when `alpha`, with a gAMA chunk when `gamma` > 0; or,
// when `palette`, an 8-bit palette picture of that colour and three others.
void write_png(const std::filesystem::path& file, std::array<std::uint16_t, 3> colour, double gamma,
               bool alpha = false, bool palette = false) {
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, out);
  const int type = palette ? PNG_COLOR_TYPE_PALETTE : alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, 4, 4, palette ? 8 : 16, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<std::uint8_t> row;
  if (palette) {
    png_color entries[4] = {{255, 0, 0}, {0, 255, 0},
                            {static_cast<png_byte>(colour[0] >> 8), static_cast<png_byte>(colour[1] >> 8),
                             static_cast<png_byte>(colour[2] >> 8)},
                            {0, 0, 255}};
    png_set_PLTE(png, info, entries, 4);
    row.assign(4, 2);
  } else {
    const std::size_t channels = alpha ? 4 : 3;
    row.resize(4 * channels * 2);
    for (std::size_t x = 0; x < 4; ++x)
      for (std::size_t c = 0; c < channels; ++c) {
        const std::uint16_t v = c < 3 ? colour[c] : 0xFFFF;
        row[(x * channels + c) * 2] = static_cast<std::uint8_t>(v >> 8);
        row[(x * channels + c) * 2 + 1] = static_cast<std::uint8_t>(v);
      }
  }
  if (gamma > 0) png_set_gAMA(png, info, gamma);
  png_write_info(png, info);
  for (int y = 0; y < 4; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

Rgb middle(const RgbImage& image) { return image.at(image.width / 2, image.height / 2); }

void expect_near(Rgb got, Rgb want, int within, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, within) << what;
  EXPECT_NEAR(got.g, want.g, within) << what;
  EXPECT_NEAR(got.b, want.b, within) << what;
}

TEST(StillPictureFile, EveryFormatShowsItsColourAsEncoded) {
  TestFolder folder("picture-file");
  // 13, 135, 137 in each format FFmpeg writes: the lossless ones exactly, the lossy near it.
  // (FFmpeg's colour source makes its colour in YUV: a file of the colour itself is written
  // with FFmpeg's tool from raw RGB.)
  const auto raw = folder / "colour.rgb";
  {
    std::string pixels;
    for (int i = 0; i < 64 * 48; ++i) pixels += std::string{'\x0D', '\x87', '\x89'};
    folder.file("colour.rgb", pixels);
  }
  const std::string colour = raw.string();
  struct Case {
    const char* name;
    const char* options;
    int within;
  };
  const Case cases[] = {
      {"rgb8.png", "-frames:v 1", 0},
      {"picture.bmp", "-frames:v 1", 0},
      {"picture.tiff", "-frames:v 1", 0},
      {"picture.jpg", "-frames:v 1 -q:v 2", 3},
      {"picture.webp", "-frames:v 1 -lossless 1", 0},
  };
  for (const Case& c : cases) {
    const auto file = folder / c.name;
    ASSERT_TRUE(ffmpeg_makes(colour, c.options, file)) << c.name;
    std::string why;
    const auto image = read_picture(file, why);
    ASSERT_TRUE(image) << c.name << ": " << why;
    EXPECT_EQ(image->width, 64) << c.name;
    EXPECT_EQ(image->height, 48) << c.name;
    expect_near(middle(*image), {13, 135, 137}, c.within, c.name);
  }
  // The PNGs FFmpeg's tool cannot write exactly: 16 bits (the sample 13 × 257 is 8-bit 13), with
  // and without opacity, and a palette.
  const std::array<std::uint16_t, 3> wide{13 * 257, 135 * 257, 137 * 257};
  write_png(folder / "rgb16.png", wide, 0);
  write_png(folder / "rgba16.png", wide, 0, true);
  write_png(folder / "palette.png", wide, 0, false, true);
  for (const char* name : {"rgb16.png", "rgba16.png", "palette.png"}) {
    std::string why;
    const auto image = read_picture(folder / name, why);
    ASSERT_TRUE(image) << name << ": " << why;
    expect_near(middle(*image), {13, 135, 137}, 0, name);
  }
  // A grey PNG of 16 bits: a grey of the same encoding.
  const auto grey = folder / "grey16.png";
  ASSERT_TRUE(ffmpeg_makes("color=c=0x808080:s=8x8", "-frames:v 1 -pix_fmt gray16be", grey));
  std::string why;
  const auto image = read_picture(grey, why);
  ASSERT_TRUE(image) << why;
  expect_near(middle(*image), {128, 128, 128}, 0, "grey16");
}

TEST(StillPictureFile, APngsGammaIsTakenOnce) {
  TestFolder folder("picture-file");
  struct Case {
    double gamma;            // the file's gAMA, 0 for none
    std::uint16_t sample;    // every channel's 16-bit sample
    std::uint8_t shown;      // what the monitor shows
  };
  // Half of full scale: as sRGB 128; as linear light (gAMA 1.0) sRGB's 188; gAMA 1/2.2 is sRGB's.
  const Case cases[] = {{0, 0x8080, 128}, {1.0 / 2.2, 0x8080, 128}, {1.0, 0x8000, 188}};
  for (const Case& c : cases) {
    const auto file = folder / ("g" + std::to_string(c.gamma) + ".png");
    write_png(file, {c.sample, c.sample, c.sample}, c.gamma);
    std::string why;
    const auto image = read_picture(file, why);
    ASSERT_TRUE(image) << why;
    expect_near(middle(*image), {c.shown, c.shown, c.shown}, 1, "gAMA " + std::to_string(c.gamma));
  }
}

TEST(StillPictureFile, TransparencyShowsOverBlackInLinearLight) {
  TestFolder folder("picture-file");
  // White at opacities 1, 0.5 and 0: white, the grey of half the light (sRGB 188), black.
  struct Case {
    const char* alpha;
    std::uint8_t shown;
  };
  for (const Case& c : {Case{"1", 255}, Case{"0.5", 188}, Case{"0", 0}}) {
    const auto file = folder / (std::string("a") + c.alpha + ".png");
    ASSERT_TRUE(ffmpeg_makes("color=c=white:s=8x8", std::string("-frames:v 1 -vf format=rgba,colorchannelmixer=aa=") +
                                                        c.alpha + " -pix_fmt rgba",
                             file));
    std::string why;
    const auto image = read_picture(file, why);
    ASSERT_TRUE(image) << why;
    expect_near(middle(*image), {c.shown, c.shown, c.shown}, 1, std::string("alpha ") + c.alpha);
  }
}

TEST(StillPictureFile, WhatIsNoPictureIsRefusedWithTheReason) {
  TestFolder folder("picture-file");
  const auto text = folder.file("notes.png", "these are notes, not a picture\n");
  const auto cut = folder / "cut.png";
  ASSERT_TRUE(ffmpeg_makes("testsrc=s=64x48", "-frames:v 1", cut));
  std::filesystem::resize_file(cut, 60);
  const auto huge = folder / "huge.png";
  ASSERT_TRUE(ffmpeg_makes("color=c=red:s=5000x8", "-frames:v 1", huge));
  const auto sound = folder / "tone.wav";
  ASSERT_TRUE(ffmpeg_makes("sine=f=440:d=0.1", "", sound));
  struct Case {
    std::filesystem::path file;
    std::string says;
  };
  const Case cases[] = {
      {folder / "absent.png", ": it does not exist"},
      {folder.path(), ": it is a folder, not a file"},
      {text, ": it holds no picture that decodes"},
      {cut, "cannot read " + cut.string() + ": "},
      {huge, ": a picture of at most 4096 × 4096 pixels is needed"},
      {sound, ": it holds no picture"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(read_picture(c.file, why)) << c.file;
    EXPECT_NE(why.find(c.says), std::string::npos) << c.file << ": " << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace korax::machine
