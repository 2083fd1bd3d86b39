// KORAX.DAT's tune: as long as test 21's sample buffer, centred, its peaks at 100 from the centre,
// the same bytes on the build's diskette, and the WAV the README links is the tune itself.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <vector>

#include "host/disk/tune.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

TEST(Tune, FillsTheSampleBufferCentredWithPeaksOf100AndFadesOut) {
  const std::vector<std::uint8_t> tune = korax_tune();
  ASSERT_EQ(tune.size(), 65'488u);
  const auto [lo, hi] = std::minmax_element(tune.begin(), tune.end());
  EXPECT_EQ(std::max(128 - *lo, *hi - 128), 100);
  const double mean = std::accumulate(tune.begin(), tune.end(), 0.0) / static_cast<double>(tune.size());
  EXPECT_NEAR(mean, 128, 1);
  EXPECT_EQ(tune.front(), 128);
  EXPECT_EQ(tune.back(), 128);
  EXPECT_EQ(korax_tune(), tune);  // the same every time
}

TEST(Tune, TheDiskettesFileAndTheReadmesWavAreTheTune) {
  const std::vector<std::uint8_t> tune = korax_tune();
  const std::string dat = testsupport::slurp(std::filesystem::path(KORAX_TEST_DISK_DIR) / "KORAX.DAT");
  EXPECT_EQ(std::vector<std::uint8_t>(dat.begin(), dat.end()), tune);

  const auto wav = std::filesystem::path(KORAX_SCENARIOS_DIR).parent_path() / "docs" / "korax-dat.wav";
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << wav;
  EXPECT_EQ(info.samplerate, kTuneRate);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  std::vector<std::uint8_t> bytes(tune.size() + 16);
  bytes.resize(static_cast<std::size_t>(sf_read_raw(f, bytes.data(), static_cast<sf_count_t>(bytes.size()))));
  sf_close(f);
  EXPECT_EQ(bytes, tune);
}

}  // namespace
}  // namespace korax::host
