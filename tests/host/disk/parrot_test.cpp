// KORAX.PIC: the picture file's layout and packing, the colour encoding shared with the card, and
// the parrot itself, looked at where its parts should be in the picture the card would show; the
// build's diskette carries it and korax-showpic shows it.

#include "host/disk/parrot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/operator/stored_pictures.h"
#include "machine/card/pel_colour.h"
#include "machine/picture_file.h"
#include "tests/support/run_program.h"

namespace korax::host::disk {
namespace {

using machine::Rgb;

TEST(PictureFile, AHeaderOfOurOwnThen200RowsOf80PackedGroups) {
  const std::vector<std::uint8_t> file = make_parrot_file();
  ASSERT_EQ(file.size(), 96'016u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "KORAXPIC");
  EXPECT_EQ(file[8] | file[9] << 8, 320);
  EXPECT_EQ(file[10] | file[11] << 8, 200);
  EXPECT_EQ(file[12] | file[13] << 8, 1);
  EXPECT_EQ(file[14] | file[15] << 8, 0);
}

TEST(PictureFile, FourPelsGoIntoThreeLittleEndianWordsMostSignificantBitsFirst) {
  std::vector<std::uint16_t> pels(320 * 200, 0);
  pels[0] = 0xABC, pels[1] = 0xDEF, pels[2] = 0x123, pels[3] = 0x456;
  pels[320 * 200 - 1] = 0xFFF;
  const std::vector<std::uint8_t> file = pack_picture_file(pels);
  ASSERT_EQ(file.size(), 96'016u);
  // w0 = 0xABCD, w1 = 0xEF12, w2 = 0x3456.
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 16, file.begin() + 22),
            (std::vector<std::uint8_t>{0xCD, 0xAB, 0x12, 0xEF, 0x56, 0x34}));
  EXPECT_EQ(file[96'014], 0xFF);
  EXPECT_EQ(file[96'015], 0x0F);
  EXPECT_EQ(unpack_picture_file(file), pels);
  // A file that stops short gives zero pels from where its bytes end.
  const std::vector<std::uint8_t> short_file(file.begin(), file.begin() + 22);
  const auto back = unpack_picture_file(short_file);
  EXPECT_EQ(back[3], 0x456);
  EXPECT_EQ(back[4], 0);
}

TEST(PictureFile, EachGroupOfFourSharesTheAverageOfItsColourDifferences) {
  machine::RgbImage picture{320, 200, std::vector<std::uint8_t>(320 * 200 * 3, 0)};
  const Rgb colours[4] = {{220, 30, 30}, {30, 30, 220}, {240, 240, 240}, {20, 160, 40}};
  for (int n = 0; n < 4; ++n) {
    picture.rgb[static_cast<std::size_t>(n) * 3] = colours[n].r;
    picture.rgb[static_cast<std::size_t>(n) * 3 + 1] = colours[n].g;
    picture.rgb[static_cast<std::size_t>(n) * 3 + 2] = colours[n].b;
  }
  const std::vector<std::uint16_t> pels = encode_pels(picture);
  double a = 0, b = 0;
  for (const Rgb& c : colours) {
    a += machine::pel::from_rgb(c).a / 4.0;
    b += machine::pel::from_rgb(c).b / 4.0;
  }
  const machine::pel::Ycc group = machine::pel::decode_quad(pels.data());
  EXPECT_EQ(group.a, std::lround(a));
  EXPECT_EQ(group.b, std::lround(b));
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(pels[static_cast<std::size_t>(n)] & 0xFF, machine::pel::from_rgb(colours[n]).y);
}

// ---- The parrot, as the card shows it ---------------------------------------------------------

enum class Kind { Red, Yellow, Blue, Green, Pale, Dark, Sky, Other };

Kind kind_of(Rgb c) {
  const int r = c.r, g = c.g, b = c.b;
  if (r < 75 && g < 75 && b < 75) return Kind::Dark;
  if (r > 190 && g > 180 && b > 160 && std::abs(r - b) < 50) return Kind::Pale;
  if (r > 150 && g < 90 && b < 90) return Kind::Red;
  if (r > 180 && g > 150 && b < 100) return Kind::Yellow;
  if (b > 140 && r < 100 && b > g + 40) return Kind::Blue;
  if (g > r + 30 && g > b + 20) return Kind::Green;
  if (b > 170 && g > 150 && r > 110 && b >= g) return Kind::Sky;
  return Kind::Other;
}

class Parrot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shown_ = new machine::RgbImage(
        show_pels(unpack_picture_file(make_parrot_file()), kPictureWidth, kPictureHeight));
  }
  static void TearDownTestSuite() { delete shown_; }

  // The share of a 5 × 5 patch around (x, y) that has the colour `k`.
  static double share(int x, int y, Kind k) {
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) n += kind_of(shown_->at(x + dx, y + dy)) == k;
    return n / 25.0;
  }
  static machine::RgbImage* shown_;
};
machine::RgbImage* Parrot::shown_ = nullptr;

TEST_F(Parrot, ItsPartsHaveTheirColoursWhereTheyBelong) {
  const struct {
    const char* part;
    int x, y;
    Kind kind;
  } parts[] = {
      {"red body", 160, 112, Kind::Red},
      {"red head", 152, 45, Kind::Red},
      {"yellow wing band", 176, 98, Kind::Yellow},
      {"blue flight feathers", 188, 128, Kind::Blue},
      {"pale face", 143, 61, Kind::Pale},
      {"dark beak", 126, 62, Kind::Dark},
      {"dark lower beak", 133, 73, Kind::Dark},
      {"green branch", 60, 159, Kind::Green},
      {"green branch, right", 290, 142, Kind::Green},
      {"red tail", 194, 160, Kind::Red},
      {"blue tail tip", 206, 186, Kind::Blue},
      {"sky", 100, 100, Kind::Sky},
  };
  for (const auto& p : parts)
    EXPECT_GE(share(p.x, p.y, p.kind), 0.6) << p.part << " at (" << p.x << ", " << p.y << ")";
}

TEST_F(Parrot, TheEyeIsADarkPupilInAPaleRingAndTheBirdStandsNearTheCentre) {
  // The pupil is darker than the ring and the ring paler than the red around the face.
  const Rgb pupil = shown_->at(142, 55), ring = shown_->at(145, 55);
  EXPECT_LT(pupil.r + pupil.g + pupil.b, 150);
  EXPECT_GT(ring.r + ring.g + ring.b, 450);
  // The red of the bird gathers around the middle of the picture.
  long n = 0, sx = 0, sy = 0;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      if (kind_of(shown_->at(x, y)) == Kind::Red) ++n, sx += x, sy += y;
  ASSERT_GT(n, 3000);
  EXPECT_NEAR(static_cast<double>(sx) / n, 160, 30);
  EXPECT_NEAR(static_cast<double>(sy) / n, 100, 30);
}

TEST(Diskette, TheBuildWritesTheParrotAsKoraxPicTheOperatorKnowsItAndShowpicShowsIt) {
  const std::filesystem::path pic = std::filesystem::path(KORAX_TEST_DISK_DIR) / "korax.pic";
  const std::string bytes = testsupport::slurp(pic);
  const std::vector<std::uint8_t> expected = make_parrot_file();
  EXPECT_EQ(bytes, std::string(expected.begin(), expected.end()));
  // The operator knows the parrot by the same file, stored as data when the diskette was made.
  const std::span<const std::uint8_t> known = op::stored_parrot_file();
  EXPECT_EQ(std::string(known.begin(), known.end()), std::string(expected.begin(), expected.end()));

  const testsupport::TestFolder folder("korax_showpic");
  const auto run = testsupport::run_program(testsupport::quoted(KORAX_SHOWPIC_BINARY) + " " +
                                                testsupport::quoted(pic) + " " +
                                                testsupport::quoted(folder / "parrot.png"),
                                            folder);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string why;
  const auto png = machine::read_picture(folder / "parrot.png", why);
  ASSERT_TRUE(png.has_value()) << why;
  ASSERT_EQ(png->width, 320);
  ASSERT_EQ(png->height, 200);
  const machine::RgbImage shown =
      show_pels(unpack_picture_file(expected), kPictureWidth, kPictureHeight);
  EXPECT_EQ(png->rgb, shown.rgb);
}

}  // namespace
}  // namespace korax::host::disk
