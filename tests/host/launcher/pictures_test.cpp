// The launcher's pictures of the VGA: the "pixels" of the final state, the PNG snapshots taken
// at each key, and the terminal's scaled view of a graphics mode.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "host/launcher/graphics_view.h"
#include "diag/korax.h"
#include "host/launcher/launcher.h"
#include "machine/vga.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

namespace fs = std::filesystem;
using machine::Pc;
using machine::Rgb;
using ::testing::HasSubstr;

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

std::optional<Png> read_png(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Png png;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) return std::nullopt;
  return png;
}

using testsupport::slurp;

class Pictures : public ::testing::Test {
 protected:
  // Runs `program` headless with `keys`; returns the exit status.
  int run(const Program& program, const std::string& keys, Options options = {}) {
    options.disk = dir_;
    options.keys = "-";
    std::istringstream in(keys);
    std::ostringstream out;
    err_.str("");
    return run_korax(options, program, in, out, err_);
  }

  testsupport::TestFolder folder_{"korax_pictures"};  // gtest names the test before making it
  const fs::path& dir_ = folder_.path();
  std::ostringstream err_;
};

// Mode 0x12 with a line along row `y` of the screen in colour 4 (none for y < 0).
Program line_at(int y) {
  return [y](Pc& pc) {
    pc._setvideomode(0x12);
    if (y >= 0) {
      pc._setcolor(4);
      pc._moveto(0, static_cast<std::int16_t>(y));
      pc._lineto(639, static_cast<std::int16_t>(y));
    }
  };
}

TEST_F(Pictures, TheFinalStateGivesAGraphicsModesPixelsByAHashAndNullInTextModes) {
  auto pixels = [&](const Program& p) {
    Options options;
    options.dump_json = dir_ / "dump.json";
    EXPECT_EQ(run(p, "", options), kExitOk) << err_.str();
    return nlohmann::json::parse(slurp(dir_ / "dump.json"))["pixels"];
  };
  const auto blank = pixels(line_at(-1));
  ASSERT_TRUE(blank.is_object()) << blank;
  EXPECT_EQ(blank["width"], 640);
  EXPECT_EQ(blank["height"], 480);
  const std::string hash = blank["hash"];
  EXPECT_EQ(hash.size(), 16u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);

  const auto line = pixels(line_at(7));
  EXPECT_NE(line["hash"], blank["hash"]);
  EXPECT_EQ(pixels(line_at(7))["hash"], line["hash"]);  // the same picture, the same hash
  EXPECT_NE(pixels(line_at(8))["hash"], line["hash"]);

  const auto text = pixels([](Pc& pc) {
    pc._setvideomode(0x12);
    pc._setvideomode(3);
  });
  EXPECT_TRUE(text.is_null()) << text;
}

TEST_F(Pictures, EachKeyTakenWritesThePictureAsAPng) {
  const Program program = [](Pc& pc) {
    pc.bios_set_mode(3);
    pc.poke_text(0, 'A');
    pc.poke_text(1, 0x1F);  // bright white on blue
    pc.dos_read_key();
    pc._setvideomode(0x12);
    pc._setcolor(4);
    pc._moveto(0, 0);
    pc._lineto(639, 0);
    pc.dos_read_key();
    pc._setvideomode(0x13);
  };
  Options options;
  options.snapshot = dir_ / "shots" / "run";  // made, parents and all
  ASSERT_EQ(run(program, "a b", options), kExitOk) << err_.str();

  const auto text = read_png(*options.snapshot / "key-0001.png");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->width, 720);
  EXPECT_EQ(text->height, 400);
  EXPECT_EQ(text->at(2, 0), (Rgb{255, 255, 255}));  // the top of the A
  EXPECT_EQ(text->at(8, 0), (Rgb{0, 0, 0xAA}));     // the ninth column of its cell
  EXPECT_EQ(text->at(100, 100), (Rgb{0, 0, 0}));

  const auto graphics = read_png(*options.snapshot / "key-0002.png");
  ASSERT_TRUE(graphics);
  EXPECT_EQ(graphics->width, 640);
  EXPECT_EQ(graphics->height, 480);
  EXPECT_EQ(graphics->at(5, 0), (Rgb{0xAA, 0, 0}));
  EXPECT_EQ(graphics->at(5, 1), (Rgb{0, 0, 0}));
  // Only the keys taken make pictures, and the last picture when the run ends.
  EXPECT_FALSE(fs::exists(*options.snapshot / "key-0003.png"));
  const auto final_picture = read_png(*options.snapshot / "final.png");
  ASSERT_TRUE(final_picture);
  EXPECT_EQ(final_picture->width, 640);  // mode 0x13's 320 × 200, as the monitor shows it
  EXPECT_EQ(final_picture->height, 400);
}

TEST_F(Pictures, AReusedFolderLosesTheEarlierRunsPicturesAndNothingElse) {
  const fs::path shots = dir_ / "reused";
  fs::create_directories(shots / "key-folder.png");
  for (const char* name : {"key-0001.png", "key-0007.png", "final.png", "other.png", "key-0007.txt"})
    std::ofstream(shots / name) << "earlier";
  const Program program = [](Pc& pc) {
    pc.bios_set_mode(3);
    pc.dos_read_key();
  };
  Options options;
  options.snapshot = shots;
  ASSERT_EQ(run(program, "a", options), kExitOk) << err_.str();
  EXPECT_TRUE(read_png(shots / "key-0001.png"));  // this run's
  EXPECT_TRUE(read_png(shots / "final.png"));
  EXPECT_FALSE(fs::exists(shots / "key-0007.png"));
  EXPECT_TRUE(fs::exists(shots / "other.png"));
  EXPECT_TRUE(fs::exists(shots / "key-0007.txt"));
  EXPECT_TRUE(fs::is_directory(shots / "key-folder.png"));
}

// The card brought up as the bring-up does, its live video on through a text screen of 0x07
// cells (the overlay key is 0: black), then a key; then the video output off and another key.
void live_video_then_off(Pc& pc) {
  diag::Korax k(pc);
  if (k.chk_mach() != 0 || k.XILINIT("korax.raw") != 0 || k.ck_card_level() != 0 ||
      k.init_vexil() != 0 || k.init_iic() != 0)
    return;
  k.load_pattern_ram(1);
  k.input_lock_reset();
  k.wrt_fbdata(1);
  k.vid_chk();
  k.reset_vexil();
  k.clear(0x07);
  k.printext("LIVE", 0x07, 0, 38);
  k.outpw(k.reg_vidoutcr, 0);
  k.outpw(k.reg_status, 1);
  k.pause(20);  // a few frames come in
  pc.dos_read_key();
  k.outpw(k.reg_vidoutcr, 2);
  pc.dos_read_key();
}

TEST_F(Pictures, TheSnapshotsAndTheDumpShowTheCardsVideoKeyedIntoTheVgaPicture) {
  Options options;
  options.snapshot = dir_ / "shots";
  options.dump_json = dir_ / "dump.json";
  const auto run_on_disk = [&](const std::string& keys) {
    options.disk = KORAX_TEST_DISK_DIR;
    options.keys = "-";
    std::istringstream in(keys);
    std::ostringstream out;
    return run_korax(options, live_video_then_off, in, out, err_);
  };
  ASSERT_EQ(run_on_disk("a b"), kExitOk) << err_.str();
  const auto live = read_png(*options.snapshot / "key-0001.png");
  ASSERT_TRUE(live);
  ASSERT_EQ(live->width, 720);
  int coloured = 0;
  for (int x = 0; x < 720; x += 10) {
    const Rgb c = live->at(x, 200);
    coloured += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 20;
  }
  EXPECT_GT(coloured, 50);  // video across the screen …
  EXPECT_EQ(live->at(38 * 9 + 1, 3), (Rgb{0xAA, 0xAA, 0xAA}));  // … and the text over it
  const auto off = read_png(*options.snapshot / "key-0002.png");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->at(360, 200), (Rgb{0, 0, 0}));
  const auto dump = nlohmann::json::parse(slurp(*options.dump_json));
  EXPECT_EQ(dump["monitor"]["width"], 720);
  EXPECT_EQ(dump["monitor"]["height"], 400);
  // The monitor's hash is of what it shows: with the output off, a black screen and a word.
  const std::string ended_off = dump["monitor"]["hash"];
  ASSERT_EQ(run_on_disk(""), kExitOk) << err_.str();  // ends while the video is on
  const std::string ended_live = nlohmann::json::parse(slurp(*options.dump_json))["monitor"]["hash"];
  EXPECT_NE(ended_live, ended_off);
}

TEST_F(Pictures, ASnapshotFolderThatCannotBeMadeStopsTheRunBeforeItStarts) {
  std::ofstream(dir_ / "plain-file") << "x";
  bool ran = false;
  Options options;
  options.snapshot = dir_ / "plain-file" / "shots";
  EXPECT_EQ(run([&](Pc&) { ran = true; }, "a", options), kExitUsage);
  EXPECT_FALSE(ran);
  EXPECT_THAT(err_.str(), HasSubstr("plain-file"));
}

TEST_F(Pictures, TheKoraxBinaryTakesTheSnapshotOption) {
  const fs::path shots = dir_ / "shots";
  const std::string korax = testsupport::quoted(KORAX_BINARY);
  const auto good = testsupport::run_program(
      korax + " --keys " + testsupport::quoted(folder_.file("keys", "Enter\n")) + " --snapshot " +
          testsupport::quoted(shots),
      folder_);
  ASSERT_EQ(good.status, 0) << good.err;
  const auto sign_on = read_png(shots / "key-0001.png");
  ASSERT_TRUE(sign_on);
  EXPECT_EQ(sign_on->width, 720);
  EXPECT_EQ(sign_on->height, 400);

  const auto bad = testsupport::run_program(
      korax + " --keys - --snapshot " + testsupport::quoted(folder_.file("plain-file", "x")),
      folder_);
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("--snapshot"));
}

TEST(GraphicsView, TheQuestionStaysReadableAndThinLinesSurviveTheScaling) {
  Pc pc;
  pc._setvideomode(0x12);
  const std::string question = "Do you see full screen color video? (Y/N) (MODE 18)";
  pc._outtext(std::string(80 * 29, ' '));  // blanked with spaces, as the question does
  pc._settextposition(30, 1);
  pc._settextcolor(1);
  pc._outtext(question);
  pc._setcolor(4);
  pc._moveto(0, 200);
  pc._lineto(639, 200);

  // The monitor without a card: the VGA's picture alone.
  const auto view_of = [&pc](int cols, int rows) {
    return screen_view(pc, machine::plain_monitor(pc.vga().picture()), cols, rows);
  };
  const GraphicsView view = view_of(80, 24);
  ASSERT_EQ(view.cols, 80);  // 4:3 would be 64 columns; the mode's text needs 80
  ASSERT_EQ(view.rows, 24);
  std::u32string bottom;
  for (int c = 0; c < static_cast<int>(question.size()); ++c) {
    bottom += view.at(c, 23).ch;
    if (question[static_cast<std::size_t>(c)] != ' ') {
      EXPECT_EQ(view.at(c, 23).fg, (Rgb{0, 0, 0xAA})) << c;
    }
  }
  EXPECT_EQ(bottom, std::u32string(question.begin(), question.end()));
  // Row 200 of 480, drawn over the spaces, is the upper half of terminal row 10.
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(view.at(c, 10).ch, U'\u2580');
    EXPECT_EQ(view.at(c, 10).fg, (Rgb{0xAA, 0, 0})) << c;
    EXPECT_EQ(view.at(c, 10).bg, (Rgb{0, 0, 0})) << c;
    EXPECT_EQ(view.at(c, 9).fg, (Rgb{0, 0, 0})) << c;
  }
  // A larger terminal gives each text row and column a whole number of cells, near 4:3.
  const GraphicsView large = view_of(300, 70);
  EXPECT_EQ(large.rows, 60);
  EXPECT_EQ(large.cols, 160);
  EXPECT_EQ(large.at(0, 58).ch, U'D');
  EXPECT_EQ(large.at(1, 58).ch, U' ');
  EXPECT_EQ(large.at(2, 58).ch, U'o');
  EXPECT_EQ(large.at(0, 59).ch, U' ');
  pc._setvideomode(0x13);
  EXPECT_EQ(view_of(120, 39).cols, 80);  // 40 columns, two cells each
  EXPECT_EQ(view_of(120, 39).rows, 25);
}

TEST(GraphicsView, ColoursGoToTheNearestTerminalColour) {
  EXPECT_EQ(nearest_of_16({0xAA, 0x55, 0x00}), 6);
  EXPECT_EQ(nearest_of_16({0xF0, 0x60, 0x60}), 12);
  EXPECT_EQ(nearest_of_8({0xC0, 0x10, 0x10}), 4);
  EXPECT_EQ(nearest_of_256({0, 0, 0xAA}), 16 + 3);                // cube (0, 0, 175)
  EXPECT_EQ(nearest_of_256({0xFF, 0x55, 0xFF}), 16 + 36 * 5 + 6 * 1 + 5);
  EXPECT_EQ(nearest_of_256({0x80, 0x80, 0x80}), 232 + 12);        // grey 128
  EXPECT_EQ(nearest_of_256({0, 0, 0}), 16);
}

}  // namespace
}  // namespace korax::host
