// korax's outputs never destroy an input or one another, and a run that is refused or stopped
// leaves every file that was there whole: the whole command line is checked before anything is
// written, each output is written beside its place and renamed over the old file when complete.
// Also the WAV's switch to RF64 past what a WAV can describe, tried with a small stand-in limit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/launcher/audio_out.h"
#include "tests/support/run_program.h"

namespace korax {
namespace {

namespace fs = std::filesystem;
using testsupport::quoted;
using testsupport::RunResult;
using testsupport::slurp;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = folder_.file("one.keys", "Enter\n");
    scenario_ = folder_.file("s.json", R"({"card": null})");
    // A diskette of the test's own, so that a fault here cannot spoil the build's.
    fs::copy(KORAX_TEST_DISK_DIR, folder_ / "disk", fs::copy_options::recursive);
  }
  RunResult korax(const std::string& args) const {
    return testsupport::run_program("timeout 60 " + quoted(KORAX_BINARY) + " --disk " +
                                        quoted(folder_ / "disk") + " " + args,
                                    folder_);
  }
  // The files of the test's folder, but for the streams run_program keeps there.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_.path()))
      if (e.path().filename().string().find("std") != 0) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TestFolder folder_{"outputs"};
  fs::path keys_, scenario_;
};

TEST_F(Outputs, AnOutputOverAnInputOrAnotherOutputIsRefusedAndNothingIsWritten) {
  const fs::path wav_input = folder_ / "line.wav";
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(wav_input.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const std::vector<short> v(800, 1000);
    sf_writef_short(f, v.data(), 800);
    sf_close(f);
  }
  const fs::path wav_scenario =
      folder_.file("wav.json", R"({"card": {"audio_inputs": [{"wav": "line.wav"}, "none"]}})");
  fs::create_symlink(scenario_, folder_ / "link.json");
  const fs::path old_report = folder_.file("old.json", "the old report\n");
  const std::string keys = " --keys " + quoted(keys_);
  const struct {
    const char* what;
    std::string args;
    std::string message;
  } cases[] = {
      {"the report over the scenario", "--scenario " + quoted(scenario_) + " --report " +
           quoted(scenario_) + keys,
       "korax: --report " + scenario_.string() + " is the same file as --scenario "},
      {"the record over the save point it resumes", "--resume " + quoted(keys_) + " --record " +
           quoted(keys_),
       "korax: --record " + keys_.string() + " is the same file as --resume "},
      {"a save point that is no key script", "--resume " + quoted(scenario_),
       "korax: " + scenario_.string() + ": bad key-script token"},
      {"the transcript over the key script", "--keys " + quoted(keys_) + " --transcript " +
           quoted(keys_),
       "korax: --transcript " + keys_.string() + " is the same file as --keys "},
      {"the dump through a link to the scenario", "--scenario " + quoted(scenario_) +
           " --dump-json " + quoted(folder_ / "link.json") + keys,
       "korax: --dump-json " + (folder_ / "link.json").string() + " is the same file as --scenario"},
      {"the WAV over the scenario's sound", "--scenario " + quoted(wav_scenario) + " --audio-out " +
           quoted(wav_input) + keys,
       "korax: --audio-out " + wav_input.string() + " is the same file as --scenario's "},
      {"the dump over a file of the diskette", "--dump-json " + quoted(folder_ / "disk" / "korax.pic") + keys,
       "korax: --dump-json " + (folder_ / "disk" / "korax.pic").string() + " is the same file as --disk "},
      {"the report and the dump on one new file", "--report " + quoted(folder_ / "x.json") +
           " --dump-json " + quoted(folder_ / "./x.json") + keys,
       "korax: --dump-json " + (folder_ / "./x.json").string() + " and --report "},
      {"the report as one of the pictures", "--snapshot " + quoted(folder_ / "shots") +
           " --report " + quoted(folder_ / "shots" / "final.png") + keys,
       "korax: --report " + (folder_ / "shots" / "final.png").string() +
           " is one of the pictures of --snapshot"},
      // A WAV that cannot be begun stops the run before it starts: the report made before it is
      // taken away, the old one stays.
      {"a WAV that cannot be written beside an old report", "--report " + quoted(old_report) +
           " --audio-out /dev/full" + keys,
       "korax: cannot write /dev/full"},
      {"a named pipe nobody reads", "--report " + quoted(folder_ / "fifo") + keys,
       "korax: cannot write " + (folder_ / "fifo").string() + ": it is a named pipe that nobody reads"},
  };
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  const std::vector<std::string> before = files();
  const std::string scenario_text = slurp(scenario_), keys_text = slurp(keys_),
                    wav_text = slurp(wav_input), disk_file = slurp(folder_ / "disk" / "korax.pic");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = korax(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, StartsWith(c.message));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Not a file made, changed or left behind.
    EXPECT_EQ(files(), before);
    EXPECT_EQ(slurp(scenario_), scenario_text);
    EXPECT_EQ(slurp(keys_), keys_text);
    EXPECT_EQ(slurp(wav_input), wav_text);
    EXPECT_EQ(slurp(old_report), "the old report\n");
    EXPECT_EQ(slurp(folder_ / "disk" / "korax.pic"), disk_file);
  }
}

TEST_F(Outputs, AFinishedOutputReplacesTheFileALinkNamesAndKeepsItsPermissions) {
  const fs::path real = folder_.file("real.json", "old\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, folder_ / "report.json");
  const RunResult r = korax("--keys " + quoted(keys_) + " --report " +
                            quoted(folder_ / "report.json") + " --dump-json /dev/null" +
                            " --transcript /dev/null");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(folder_ / "report.json"));
  EXPECT_THAT(slurp(real), HasSubstr("\"ended\": \"the key script was used up\""));
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(files(), (std::vector<std::string>{"disk", "one.keys", "real.json", "report.json", "s.json"}));
}

TEST_F(Outputs, ARunStoppedByASignalLeavesTheOldFilesWholeAndNoTemporaryFile) {
  const fs::path report = folder_.file("report.json", "old report\n");
  const fs::path transcript = folder_.file("transcript.txt", "old transcript\n");
  // The automatic operator's whole normal run takes seconds of wall time: long enough to stop
  // it once its outputs are begun.
  const std::string command = "exec " + quoted(KORAX_BINARY) + " --disk " +
                              quoted(folder_ / "disk") + " --operator auto --report " +
                              quoted(report) + " --transcript " + quoted(transcript) +
                              " --audio-out " + quoted(folder_ / "a.wav") + " >/dev/null 2>&1";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Its temporary files appear beside the old ones once the run can go ahead.
  const auto begun = [&] {
    int temporary = 0;
    for (const auto& e : fs::directory_iterator(folder_.path()))
      if (e.path().filename().string().find(".korax-") != std::string::npos) ++temporary;
    return temporary == 3;
  };
  for (int i = 0; i < 2000 && !begun(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(begun());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the transcript has keys now
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(slurp(report), "old report\n");
  EXPECT_EQ(slurp(transcript), "old transcript\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"disk", "one.keys", "report.json", "s.json",
                                               "transcript.txt"}));
}

TEST_F(Outputs, DevicesAreWrittenInPlaceAndMayBeShared) {
  const RunResult r = korax("--keys " + quoted(keys_) +
                            " --report /dev/null --dump-json /dev/null --transcript /dev/stderr");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, StartsWith("=== key 1 Enter t="));
}

// A recording whose file would pass what a WAV can describe is RF64; one that fits is a plain
// WAV; either way a reader sees its true length. The limit is a stand-in for 4 GiB.
TEST(WavRecorder, ARecordingPastTheWavLimitIsRf64WithItsTrueLength) {
  const testsupport::TestFolder folder("wav_limit");
  const struct {
    double seconds;
    std::uint64_t limit;
    int format;
  } cases[] = {
      {1.0, 100'000, SF_FORMAT_RF64},              // 192,000 bytes of samples
      {1.0, 1'000'000, SF_FORMAT_WAV},
      {0.25, 100'000, SF_FORMAT_WAV},              // 48,000 bytes
      {2.0, host::WavRecorder::kWavLimit, SF_FORMAT_WAV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s, limit " + std::to_string(c.limit));
    const fs::path file = folder / "speakers.wav";
    host::WavRecorder recorder(c.limit);
    std::string why;
    ASSERT_TRUE(recorder.open(file, why)) << why;
    // A second of a tone at the card's line rate, then silence to the end.
    std::vector<float> left(44'100), right(44'100);
    for (std::size_t i = 0; i < left.size(); ++i)
      left[i] = right[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 44'100.0));
    machine::SpeakerBlock block{};
    block.start = 0;
    block.rate = 44'100;
    block.count = static_cast<std::size_t>(c.seconds * 44'100 / 2);
    block.left = left.data();
    block.right = right.data();
    recorder.hear(block);
    ASSERT_TRUE(recorder.finish(static_cast<machine::Nanos>(c.seconds * 1e9)));
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // libsndfile writes RF64's format as WAVE_FORMAT_EXTENSIBLE: the plain WAV made of it is one.
    const int format = info.format & SF_FORMAT_TYPEMASK;
    EXPECT_EQ(format == SF_FORMAT_WAVEX ? SF_FORMAT_WAV : format, c.format);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(c.seconds * 48'000));
    // The tone is there, at its place: the middle of its stretch is loud.
    std::vector<short> pcm(2 * 480);
    sf_seek(f, static_cast<sf_count_t>(c.seconds * 48'000 / 4), SEEK_SET);
    ASSERT_EQ(sf_readf_short(f, pcm.data(), 480), 480);
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 15'000);
    sf_close(f);
    if (c.format == SF_FORMAT_WAV) {
      EXPECT_EQ(slurp(file).substr(0, 4), "RIFF");
    }
  }
}

}  // namespace
}  // namespace korax
