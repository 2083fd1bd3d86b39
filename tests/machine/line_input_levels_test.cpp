// A float sound file on a line input may hold anything; the card takes it as a sound card's
// converter would: beyond full scale clipped to full scale, infinities too, a NaN as silence.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "machine/sources/line_input.h"

namespace korax::machine {
namespace {

TEST(LineInputLevels, AFloatFileIsClippedToFullScaleAndANanIsSilence) {
  const std::filesystem::path wav = std::filesystem::temp_directory_path() /
                                    ("korax_levels_" + std::to_string(::getpid()) + ".wav");
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<float> written = {std::nanf(""), kInf, -kInf, 1e30f, -7.0f, 0.5f, -1.0f, 1.0f};
  const std::vector<float> heard = {0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 0.5f, -1.0f, 1.0f};
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // Left as written, right the same samples reversed.
    std::vector<float> frames;
    for (std::size_t i = 0; i < written.size(); ++i) {
      frames.push_back(written[i]);
      frames.push_back(written[written.size() - 1 - i]);
    }
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(written.size()));
    sf_close(f);
  }
  const auto recording = Recording::read(wav.string());
  std::filesystem::remove(wav);
  ASSERT_EQ(recording->left.size(), heard.size());
  ASSERT_EQ(recording->right.size(), heard.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(recording->left[i], heard[i]) << i;
    EXPECT_EQ(recording->right[i], heard[heard.size() - 1 - i]) << i;
  }
  // The running sums the card's filters use stay finite.
  for (const double s : recording->sum_left) ASSERT_TRUE(std::isfinite(s));
}

}  // namespace
}  // namespace korax::machine
