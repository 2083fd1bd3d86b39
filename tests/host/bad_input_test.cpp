// Bad input to korax and korax-boot, as an attacker and a clumsy user give it: files too large, a
// folder, a device or a named pipe where a file is expected, numbers written loosely, an option
// given twice, outputs that cannot be written, and tokens and keys that would reach the terminal
// raw. Each is refused or reported with its exit status and a one-line message, at once: a named
// pipe would hold a run for ever if it were opened as a file, so each run has a time-out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "machine/png_file.h"
#include "tests/support/run_program.h"

namespace korax {
namespace {

namespace fs = std::filesystem;
using testsupport::quoted;
using testsupport::RunResult;

// Fixture that lays out one set of awkward inputs for each test: a file just too large, a folder,
// a named pipe and a picture one pixel too wide, next to a good key script and a good CONFIG.SYS.
// The good ones matter as much as the bad: a case pairs them with a single fault, so the message
// it expects can come from that fault alone.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // 4 << 20 is 4194304 bytes, which is 4 MiB, so this file is one byte over the limit. Korax
    // takes it as key script and as scenario, korax-boot as CONFIG.SYS.
    big_ = folder_.file("big.txt", std::string((4 << 20) + 1, '#'));
    keys_ = folder_.file("ok.keys", "Enter\n");
    fs::create_directories(folder_ / "folder");
    fifo_ = folder_ / "fifo";
    // mkfifo fails if the name is taken, so the folder must start without one. An ASSERT here ends
    // SetUp and keeps the test body from running, where a missing pipe would show up as a
    // misleading message.
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    fs::create_directories(folder_ / "c");
    config_ = folder_.file("CONFIG.SYS", "DEVICE=C:\\KORXINIT.SYS C:\\KORAX.RAW\r\n");
    // 4097 by 1 is one pixel past the 4096 limit in width alone. At three bytes a pixel the buffer
    // needs 3 * 4097 = 12291 bytes. The escape character in the file name is there so that the
    // message about the picture has to print it as \x1B.
    machine::RgbImage wide;
    wide.width = 4097;
    wide.height = 1;
    wide.rgb.assign(3 * 4097, 0x80);
    std::string why;
    ASSERT_TRUE(machine::write_png(folder_ / "wide\x1b.png", wide, why)) << why;
  }

  // Runs a built program with a time-out that only a hang reaches.
  RunResult run(const fs::path& program, const std::string& args,
                const std::string& in = "") const {
    // The program is quoted here but args goes to the shell as it stands. Callers must quote their
    // own paths, and a case can pass a blank by writing ' 5' with the quotes. When the time runs
    // out, timeout exits with 124, a status no case expects, so a hang fails the test.
    return testsupport::run_program("timeout 60 " + quoted(program) + " " + args, folder_, in);
  }
  // Writes the JSON into the test folder and returns its path already quoted for a command line.
  // Messages about a picture or sound named in it, such as none.png, are expected to give the path
  // inside this same folder.
  std::string scenario(const std::string& name, const std::string& json) const {
    return quoted(folder_.file(name, json));
  }
  // The options of a korax-boot run that is in order. A case appends its one bad option to them,
  // or a second --config to make a duplicate.
  std::string boot_args() const {
    return "--config " + quoted(config_) + " --drive C=" + quoted(folder_ / "c");
  }

  testsupport::TestFolder folder_{"bad_input"};
  fs::path big_, keys_, fifo_, config_;
};

// One row of a table: the arguments, the input and what must come back. The message is compared as
// a prefix, so it can stop before text that varies.
struct Case {
  const char* what;
  std::string args;
  int status;
  std::string message;  // the start of standard error
  // A std::string and not a C string because one input holds a NUL. That row gives the length, 13,
  // by hand: 6 for "Enter\n", 2 for "En", 1 for the NUL and 4 for "ter\n". Without it the text
  // would end at the NUL.
  std::string in = "";
};

TEST_F(BadInput, KoraxRefusesOrReportsEachWithItsStatusAndOneLine) {
  // Added to most rows so that the key script is good and the other option is what gets refused.
  // It also serves as the second --keys in the row that gives the option twice.
  const std::string keys = " --keys " + quoted(keys_);
  const auto tod = [&](const std::string& text) {
    return "--scenario " + scenario("tod.json", R"({"time_of_day": ")" + text + R"("})") + keys;
  };
  const std::string tod_message = "korax: scenario: 'time_of_day' must be a time of day";
  // Several rows sit just past a limit: 17 brackets against 16 levels, 0.0000000001 s against a
  // nanosecond, and 999999999 s plus 1 s, which passes the limit only as a sum. Status 2 marks
  // input or options refused, status 1 an output that failed.
  const Case cases[] = {
      {"a device as the key script", "--keys /dev/zero", 2,
       "korax: key script /dev/zero is not a regular file"},
      {"a folder as the key script", "--keys " + quoted(folder_ / "folder"), 2,
       "korax: key script " + (folder_ / "folder").string() + " is a folder, not a file"},
      {"a named pipe as the key script", "--keys " + quoted(fifo_), 2,
       "korax: key script " + fifo_.string() + " is not a regular file"},
      {"a key script over 4 MiB", "--keys " + quoted(big_), 2,
       "korax: key script " + big_.string() + " is larger than 4 MiB"},
      {"over 4 MiB of keys on standard input", "--keys -", 2,
       "korax: key script - is larger than 4 MiB", std::string((4 << 20) + 1, ' ')},
      {"a device as the scenario", "--scenario /dev/zero" + keys, 2,
       "korax: scenario: /dev/zero is not a regular file"},
      {"a folder as the scenario", "--scenario " + quoted(folder_ / "folder") + keys, 2,
       "korax: scenario: " + (folder_ / "folder").string() + " is a folder, not a file"},
      {"a named pipe as the scenario", "--scenario " + quoted(fifo_) + keys, 2,
       "korax: scenario: " + fifo_.string() + " is not a regular file"},
      {"a scenario over 4 MiB", "--scenario " + quoted(big_) + keys, 2,
       "korax: scenario: " + big_.string() + " is larger than 4 MiB"},
      {"a time of day with a blank", tod(" 9:00:00.00"), 2, tod_message},
      {"a time of day with signs", tod("+9:+0:00.00"), 2, tod_message},
      {"hundredths with a blank", tod("09:00:00. 5"), 2, tod_message},
      {"one digit of hours", tod("9:00:00.00"), 2, tod_message},
      {"one digit of hundredths", tod("09:00:00.5"), 2, tod_message},
      {"a named pipe as a line input's sound",
       "--scenario " + scenario("wav.json", R"({"card": {"audio_inputs": [{"wav": "fifo"}, "none"]}})") + keys,
       2, "korax: scenario: 'card.audio_inputs[0].wav' cannot be read: "},
      {"values nested 17 deep",
       "--scenario " + scenario("deep.json", std::string(17, '[') + std::string(17, ']')) + keys,
       2, "korax: scenario: values nested more than 16 levels deep"},
      {"an escape sequence in a scenario key",
       "--scenario " + scenario("esc.json", R"({"card": {"\u001b[2Jx": 1}})") + keys, 2,
       "korax: scenario: unknown key 'card.\\x1B[2Jx'"},
      {"a hexadecimal --max-virtual", "--max-virtual 0x10" + keys, 2,
       "korax: --max-virtual needs a number of seconds above 0"},
      {"a --max-virtual with a blank", "--max-virtual ' 5'" + keys, 2, "korax: --max-virtual"},
      {"a --max-virtual with a sign", "--max-virtual +13" + keys, 2, "korax: --max-virtual"},
      {"a --max-virtual in exponent form", "--max-virtual 1e-12" + keys, 2, "korax: --max-virtual"},
      {"a --max-virtual below a nanosecond", "--max-virtual 0.0000000001" + keys, 2,
       "korax: --max-virtual"},
      {"--keys twice", "--keys a" + keys, 2, "korax: --keys is given twice"},
      {"--scenario twice", "--scenario a --scenario=b" + keys, 2,
       "korax: --scenario is given twice"},
      {"a NUL inside a key token", "--keys -", 2,
       "korax: -: bad key-script token 'En\\x00ter' at line 2", std::string("Enter\nEn\0ter\n", 13)},
      {"a long bad token", "--keys -", 2,
       "korax: -: bad key-script token '" + std::string(40, 'x') + "...' at line 1",
       std::string(1'000'000, 'x')},
      {"a transcript that cannot be written", "--transcript /dev/full" + keys, 1,
       "korax: cannot write /dev/full: No space left on device"},
      {"a dump that cannot be written", "--dump-json /dev/full" + keys, 1,
       "korax: cannot write /dev/full: No space left on device"},
      // The project's own words as UTF-8, what the user wrote escaped.
      {"a picture larger than a monitor",
       "--scenario " + scenario("big-picture.json", R"({"card": {"inputs": [{"standard": "ntsc", )"
                                                     R"("picture": "wide\u001b.png"}, "none", "none"]}})") + keys,
       2, "korax: scenario: 'card.inputs[0].picture' " + (folder_ / "wide").string() +
              "\\x1B.png: a picture of at most 4096 × 4096 pixels is needed"},
      {"a picture that does not exist",
       "--scenario " + scenario("no-picture.json", R"({"card": {"inputs": [{"standard": "ntsc", )"
                                                    R"("picture": "none.png"}, "none", "none"]}})") + keys,
       2, "korax: scenario: 'card.inputs[0].picture' cannot read " + (folder_ / "none.png").string() +
              ": it does not exist"},
      {"a line input's sound that does not exist",
       "--scenario " + scenario("no-wav.json", R"({"card": {"audio_inputs": [{"wav": "none.wav"}, "none"]}})") + keys,
       2, "korax: scenario: 'card.audio_inputs[0].wav' cannot be read: " +
              (folder_ / "none.wav").string() + ": does not exist"},
      {"delays that add up past what a run can wait", "--keys -", 2,
       "korax: -: delays in a row add up to more than 999999999 s at '@1s', line 2",
       "@999999999s\n@1s Enter\n"},
      // A WAV file is begun before the run: one that cannot be begun stops korax there.
      {"a WAV that cannot be written", "--audio-out /dev/full" + keys, 2,
       "korax: cannot write /dev/full"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure report. The checks below are EXPECTs, so one bad row does not
    // hide the rest.
    SCOPED_TRACE(c.what);
    const RunResult r = run(KORAX_BINARY, c.args, c.in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, ::testing::StartsWith(c.message));
    // The prefix check would not notice further lines. Exactly one newline also proves that the
    // message is ended.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Nothing in the message that a terminal acts on.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  }
}

// The virtual-time limit (status 3) and an output that could not be written (status 1): both
// are said, and the output's status is given.
TEST_F(BadInput, AnOutputNotWrittenOutweighsTheTimeLimit) {
  // The script waits 5 s of virtual time against a limit of 1 s, so the run is cut off before
  // Enter. The dump is still attempted after that and fails.
  const RunResult r = run(KORAX_BINARY, "--keys - --max-virtual 1 --dump-json /dev/full", "@5s Enter\n");
  EXPECT_EQ(r.status, 1);
  // Compared whole, which fixes the order too: the time limit is told first, then the failed
  // write.
  EXPECT_EQ(r.err,
            "korax: stopped at the virtual-time limit of 1.000000 s\n"
            "korax: cannot write /dev/full: No space left on device\n");
}

TEST_F(BadInput, KoraxReportsAScreenItCannotPrint) {
  // The run goes to its end; standard output is a full device.
  const RunResult r = testsupport::run_program(
      "{ " + quoted(KORAX_BINARY) + " --keys " + quoted(keys_) + " >/dev/full; }", folder_);
  // /dev/full opens without error and fails on writing. With buffered output that may show only at
  // the flush, so the status is right only if korax checks for it that late.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "korax: cannot write the screen to standard output\n");
}

TEST_F(BadInput, KoraxBootRefusesOrReportsEachWithItsStatusAndOneLine) {
  // For the rows that bring their own --config or leave it out. The others start from boot_args().
  const std::string drive = " --drive C=" + quoted(folder_ / "c");
  // The loosely written requests would all be in range if read leniently: ' 5' as 5, '+13' as 13
  // and 0x10 as 16. They are refused for how they are written, not for their value.
  const Case cases[] = {
      {"a device as the CONFIG.SYS", "--config /dev/zero" + drive, 2,
       "korax-boot: the CONFIG.SYS '/dev/zero' is not a regular file"},
      {"a folder as the CONFIG.SYS", "--config " + quoted(folder_ / "folder") + drive, 2,
       "korax-boot: the CONFIG.SYS '" + (folder_ / "folder").string() + "' is a folder, not a file"},
      {"a named pipe as the CONFIG.SYS", "--config " + quoted(fifo_) + drive, 2,
       "korax-boot: the CONFIG.SYS '" + fifo_.string() + "' is not a regular file"},
      {"a CONFIG.SYS over 4 MiB", "--config " + quoted(big_) + drive, 2,
       "korax-boot: the CONFIG.SYS '" + big_.string() + "' is larger than 4 MiB"},
      {"a request with a blank", boot_args() + " --request ' 5'", 2,
       "korax-boot: --request needs a command code from 1 to 255, not ' 5'"},
      {"a request with a sign", boot_args() + " --request +13", 2,
       "korax-boot: --request needs a command code from 1 to 255, not '+13'"},
      {"a hexadecimal request", boot_args() + " --request 0x10", 2,
       "korax-boot: --request needs a command code from 1 to 255, not '0x10'"},
      {"--config twice", boot_args() + " --config " + quoted(config_), 2,
       "korax-boot: --config is given twice"},
      {"--dump-json twice", boot_args() + " --dump-json a --dump-json b", 2,
       "korax-boot: --dump-json is given twice"},
      {"a dump that cannot be written", boot_args() + " --dump-json /dev/full", 1,
       "korax-boot: cannot write /dev/full: No space left on device"},
      {"an unknown option", boot_args() + " --bogus", 2,
       "korax-boot: unknown option --bogus (korax-boot --help tells more)"},
      {"--config missing", "--drive C=" + quoted(folder_ / "c"), 2,
       "korax-boot: --config is needed (korax-boot --help tells more)"},
      {"the dump over the CONFIG.SYS", boot_args() + " --dump-json " + quoted(config_), 2,
       "korax-boot: --dump-json " + config_.string() + " is the same file as --config "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run(KORAX_BOOT_BINARY, c.args, c.in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, ::testing::StartsWith(c.message));
    // One line, a usage error's included: it points to --help rather than print the usage.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Requests and drives may be given again.
  const RunResult twice = run(KORAX_BOOT_BINARY, boot_args() + " --request 13 --request 13 "
                                                 "--drive D=" + quoted(folder_ / "folder"));
  // boot_args() already gives a drive C, so D is the second --drive. This guards against the
  // given-twice check being extended to options that may repeat.
  EXPECT_EQ(twice.status, 0) << twice.err;
}

TEST_F(BadInput, KoraxBootReportsOutputItCannotPrint) {
  // The braces tie the redirection to korax-boot itself, so its standard output is the full device
  // whatever run_program does with the output of the whole command. Standard error is left alone
  // and can still be compared.
  const RunResult r = testsupport::run_program(
      "{ " + quoted(KORAX_BOOT_BINARY) + " " + boot_args() + " >/dev/full; }", folder_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "korax-boot: cannot write the driver's output to standard output\n");
}

}  // namespace
}  // namespace korax
