// korax-boot end to end: the built binary on a CONFIG.SYS, drive folders and the repository's
// scenarios; and the CONFIG.SYS lines it picks out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/boot/boot.h"
#include "machine/card/bitstream.h"
#include "tests/support/run_program.h"

namespace korax::boot {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- The CONFIG.SYS lines -----------------------------------------------------------------------

TEST(KoraxBootConfig, PicksTheKorxinitLinesWithTheTextAfterTheEqualsSign) {
  // One line for each way a match can fail or succeed: a REM, another driver, DEVICEHIGH, a longer
  // file name on either side, and a name straight after a drive's colon. The 0x1A byte ends the
  // text, so the good line after it must not appear. It stands in a literal of its own because the
  // D and E of DEVICE are hex digits and would otherwise join the escape.
  const std::string config =
      "REM DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\A.RAW\r\n"
      "DEVICE=C:\\OS\\COM.SYS\r\n"
      "DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW\r\n"
      "  device = c:\\prismo\\korxinit.sys   d:\\korax.raw \r\n"
      "DEVICEHIGH=C:\\KORXINIT.SYS C:\\B.RAW\n"
      "DEVICE=C:\\KORXINIT.SYS.OLD C:\\C.RAW\n"
      "DEVICE=KORXINIT.SYS\n"
      "DEVICE=C:\\NOTKORXINIT.SYS C:\\D.RAW\n"
      "\tDEVICE\t=\tA:KORXINIT.SYS E.RAW\n"
      "\x1A"
      "DEVICE=C:\\KORXINIT.SYS C:\\AFTER.EOF\n";
  // Case is kept, and so are the blanks inside and at the end of the text; the blanks around the
  // equals sign and the line's CR LF go. A line with no init file still counts, since the driver
  // has to load to report that itself.
  EXPECT_THAT(korxinit_lines(config),
              ElementsAre("C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW",
                          "c:\\prismo\\korxinit.sys   d:\\korax.raw ", "KORXINIT.SYS",
                          "A:KORXINIT.SYS E.RAW"));
}

TEST(KoraxBootConfig, CommandLineNeedsConfigAndDriveC) {
  // Each list breaks one rule. Request 0 is INIT, which the boot sends itself, and 256 does not
  // fit the byte a command code is held in; C and c are the same drive given twice.
  const std::vector<std::vector<std::string>> bad = {
      {"--drive", "C=."},
      {"--config", "x"},
      {"--config", "x", "--drive", "D=."},
      {"--config", "x", "--drive", "C=.", "--request", "0"},
      {"--config", "x", "--drive", "C=.", "--request", "256"},
      {"--config", "x", "--drive", "C=.", "--drive", "c=."},
      {"--config", "x", "--drive", "C:."},
      {"--config", "x", "--drive", "C=/no/such/folder"},
      {"--config", "x", "--drive", "C=.", "--bogus"},
  };
  for (const auto& args : bad) EXPECT_THROW(parse_options(args), UsageError) << args.back();
  // Both spellings of an option, joined by an equals sign or a separate argument, are taken. The
  // drive letter is stored in upper case, and repeated requests stay in the order given.
  const Options o =
      parse_options({"--config=x", "--drive", "c=.", "--request", "13", "--request", "20"});
  EXPECT_EQ(o.drives.count('C'), 1u);
  EXPECT_EQ(o.requests, (std::vector<std::uint8_t>{13, 20}));
}

// ---- The binary ---------------------------------------------------------------------------------

using testsupport::slurp;
using Result = testsupport::RunResult;

// A newline at the very end adds no empty entry, while an empty line in the middle or at the start
// does, so the size of the result is the number of lines printed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets a folder of its own holding drive C with a freshly made init file. A test writes
// a CONFIG.SYS through boot_with(), starts the binary with run() and reads what the boot left
// through dump(). The CONFIG.SYS and the dump have fixed names, so a later run in the same test
// replaces them: read the dump before starting the next run.
class KoraxBoot : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "c" / "PRISMO");
    const std::vector<std::uint8_t> image = machine::bitstream::make_image();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a run can read it.
    std::ofstream(dir_ / "c" / "PRISMO" / "KORAX.RAW", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  fs::path config(const std::string& text) const { return folder_.file("CONFIG.SYS", text); }
  static std::string scenario(const std::string& name) {
    return std::string(KORAX_SCENARIOS_DIR) + "/" + name;
  }
  // Bounded: a run that blocks or never ends is killed and fails.
  Result run(const std::string& args, int seconds = 300) const {
    // The text goes to a shell as it stands, so callers put quotes around the paths in args. Drive
    // C is already given here and may not be given twice; a test adds other letters only. When the
    // time is up, timeout ends the program and returns 124, which no test accepts.
    return testsupport::run_program("timeout " + std::to_string(seconds) + " " +
                                        testsupport::quoted(KORAX_BOOT_BINARY) +
                                        " --drive 'C=" + (dir_ / "c").string() + "' " + args,
                                    folder_);
  }
  // Writes the CONFIG.SYS as a side effect and asks for the dump, so dump() has something to read
  // only after a run built with this.
  std::string boot_with(const std::string& config_text, const std::string& more = "") {
    return "--config '" + config(config_text).string() + "' --dump-json '" +
           (dir_ / "dump.json").string() + "' " + more;
  }
  // Throws when the file is missing or is not JSON, which gtest reports as a failure of the test.
  nlohmann::json dump() const { return nlohmann::json::parse(slurp(dir_ / "dump.json")); }

  testsupport::TestFolder folder_{"korax_boot"};  // gtest names the test before making it
  // Refers into folder_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const fs::path& dir_ = folder_.path();
};

// Ends in its own CR LF, so copies can be joined to make a CONFIG.SYS of several lines.
const std::string kConfig = "DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW\r\n";

TEST_F(KoraxBoot, HealthyCardInstallsAndAnswersRequests) {
  const Result r = run(boot_with(kConfig, "--request 13 --request 16 --request 21"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  // Four lines from the driver's console, one for INIT and one for each of the three requests.
  ASSERT_EQ(out.size(), 8u) << r.out;
  EXPECT_EQ(out[0], "");
  EXPECT_EQ(out[1], "Quorvane Video Adapter/A Microcode Installation");
  EXPECT_EQ(out[2], "          Installation complete");
  EXPECT_EQ(out[3], "");
  EXPECT_THAT(out[4], ::testing::MatchesRegex(
                          "INIT status=0x0100 code_end=0x[0-9A-F]{4} data_end=0x[0-9A-F]{4}"));
  EXPECT_EQ(out[5], "REQ 13 status=0x0100");
  // In a DOS driver's status word bit 15 marks an error, bit 8 marks done and the low byte is the
  // error code. So 0x0100 is plain success, 0x810C a general failure and 0x8103 an unknown
  // command.
  EXPECT_EQ(out[6], "REQ 16 status=0x810C");
  EXPECT_EQ(out[7], "REQ 21 status=0x8103");
  EXPECT_EQ(r.err, "");

  const nlohmann::json d = dump();
  // The dump keeps the console's LF CR pairs, while standard output above has the same four lines
  // without the carriage returns.
  EXPECT_EQ(d["console"],
            "\n\rQuorvane Video Adapter/A Microcode Installation\n\r"
            "          Installation complete\n\r\n\r");
  // INIT is entry 0, ahead of the three requests from the command line, so entry 3 is request 21.
  ASSERT_EQ(d["requests"].size(), 4u);
  EXPECT_EQ(d["requests"][0]["command"], 0);
  EXPECT_EQ(d["requests"][0]["status"], 256);
  EXPECT_GT(d["requests"][0]["code_end"], 0);
  EXPECT_GT(d["requests"][0]["data_end"], 0);
  EXPECT_EQ(d["requests"][3]["status"], 0x8103);
  // The registers as the start-up leaves them (card at I/O base 0x0300).
  const nlohmann::json& p = d["ports"];
  EXPECT_EQ(p["0x0102"], 1);
  EXPECT_EQ(p["0x031A"], 0x01E4);
  EXPECT_EQ(p["0x0334"], 0x2C);
  EXPECT_EQ(p["0x0336"], 0x17);
  EXPECT_EQ(p["0x0332"], 2);
  EXPECT_EQ(p["0x030C"], 0);
  EXPECT_EQ(p["0x0312"], 4);
  // The fill is 524,288 words of 0x0001; a count of 0 for the others shows that no word was left
  // out of it.
  EXPECT_EQ(d["frame_buffer"]["words_0x0001"], 512 * 1024);
  EXPECT_EQ(d["frame_buffer"]["other"], 0);
  ASSERT_EQ(d["pattern_ram"].size(), 256u);
  EXPECT_EQ(d["pattern_ram"][0], 0x0F0F);
  EXPECT_EQ(d["pattern_ram"][124], 0x000F);
  EXPECT_EQ(d["pattern_ram"][177], 0);
}

// The machine's log, as korax writes it: in the dump, and as a file with --log. A healthy boot
// does nothing the model does not know; the log may be neither an input nor the dump.
TEST_F(KoraxBoot, TheMachinesLogIsInTheDumpAndWrittenWithLog) {
  const fs::path log = dir_ / "machine.log";
  // Old text is put there first, so that an empty file afterwards proves it was replaced and not
  // merely left alone.
  std::ofstream(log) << "an earlier boot's log\n";
  const Result r = run(boot_with(kConfig, "--log '" + log.string() + "'"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dump()["log"], nlohmann::json::array());
  EXPECT_TRUE(fs::exists(log));
  EXPECT_EQ(slurp(log), "") << "replaced by this boot's (empty) log";

  // The dump's name is now given to both outputs, which is refused before either is written.
  const Result same = run(boot_with(kConfig, "--log '" + (dir_ / "dump.json").string() + "'"));
  EXPECT_EQ(same.status, 2);
  EXPECT_THAT(same.err, HasSubstr("--log"));
  const fs::path config_sys = config(kConfig);
  const Result over_config = run(boot_with(kConfig, "--log '" + config_sys.string() + "'"));
  EXPECT_EQ(over_config.status, 2);
  EXPECT_THAT(over_config.err, HasSubstr("--config"));
  // Also catches a program that opens the log, and so empties the file, before it compares the
  // names.
  EXPECT_EQ(slurp(config_sys), kConfig) << "the CONFIG.SYS stays as it was";
  const Result folder = run(boot_with(kConfig, "--log '" + (dir_ / "none" / "x.log").string() + "'"));
  EXPECT_EQ(folder.status, 2);
  EXPECT_THAT(folder.err, HasSubstr("x.log"));
}

TEST_F(KoraxBoot, NoCardFailsAndTheDriverGetsNoMoreRequests) {
  const Result r =
      run(boot_with(kConfig, "--request 13 --scenario '" + scenario("no-card.json") + "'"));
  // A driver that fails to install is a result of the boot, not a failure of the program: the exit
  // status stays 0 and the INIT status carries the error.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("The Quorvane Video Adapter/A could not be found.\n"
                               "The device driver can not be installed\n"
                               "Installation Failed\n"));
  EXPECT_THAT(r.out, HasSubstr("\nINIT status=0x810C code_end=0x0000 data_end=0x0000\n"
                               "REQ 13 not sent: the driver was not kept\n"));
  // Being const, d cannot gain a missing key on lookup, so the nulls below are values the dump
  // really holds: a request not sent keeps its entry, with no status.
  const nlohmann::json d = dump();
  EXPECT_EQ(d["requests"][1]["status"], nullptr);
  EXPECT_EQ(d["frame_buffer"], nullptr);
}

TEST_F(KoraxBoot, CardInTheEighthSlotAndFilesOnAnotherDrive) {
  fs::create_directories(dir_ / "d" / "Init");
  fs::copy_file(dir_ / "c" / "PRISMO" / "KORAX.RAW", dir_ / "d" / "Init" / "korax.raw");
  // The folder is Init and the file korax.raw, but the line says INIT and KORAX.RAW with a small
  // drive letter: names must be matched without regard to case, as DOS does, even on a host that
  // tells case apart.
  const Result r = run(boot_with("device = C:\\PRISMO\\KORXINIT.SYS d:\\INIT\\KORAX.RAW\n",
                                 "--drive 'D=" + (dir_ / "d").string() + "' --scenario '" +
                                     scenario("eighth-slot.json") + "'"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Installation complete"));
  EXPECT_THAT(r.out, HasSubstr("INIT status=0x0100"));
  // Offset 0x1A from base 0x3300. It is the value the healthy card has at 0x031A, offset 0x1A from
  // 0x0300.
  EXPECT_EQ(dump()["ports"]["0x331A"], 0x01E4) << "registers at the base of option byte 3";
}

TEST_F(KoraxBoot, DacAtTheSecondAddressGetsTheAudioWord) {
  const Result r = run(boot_with(kConfig, "--scenario '" + scenario("dac-at-48.json") + "'"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Installation complete"));
  // The healthy card ends with 0 in this register, so the value tells the two DAC addresses apart.
  EXPECT_EQ(dump()["ports"]["0x030C"], 0x0020);
}

TEST_F(KoraxBoot, UnconfirmedLoadWarnsAndCompletes) {
  const Result r =
      run(boot_with(kConfig, "--scenario '" + scenario("logic-never-confirms.json") + "'"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Starts with the end of the title and runs on to the closing line, so the warning must stand
  // between them with nothing else printed.
  EXPECT_THAT(r.out, HasSubstr("Installation\n   WARNING: The microcode load was not confirmed.\n"
                               "          Installation complete\n"));
  EXPECT_THAT(r.out, HasSubstr("INIT status=0x0100"));
}

TEST_F(KoraxBoot, UnreadableInitFileEchoesTheLine) {
  const Result r =
      run(boot_with(kConfig, "--scenario '" + scenario("init-file-unreadable.json") + "'"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("The init file could not be read\n"));
  EXPECT_THAT(r.out,
              HasSubstr("   DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW\nA model"));
  EXPECT_THAT(r.out, HasSubstr("INIT status=0x810C code_end=0x0000 data_end=0x0000"));
}

// The echoed line's control codes reach the terminal as the adapter's glyphs, never as an escape
// sequence or a bell; the dump keeps the console's bytes.
TEST_F(KoraxBoot, AnEchoedLinesControlCodesShowAsGlyphs) {
  const Result r =
      run(boot_with("DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW \x1b[2J\x07\x7f\tX\r\n",
                    "--scenario '" + scenario("init-file-unreadable.json") + "'"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The glyphs are those of code page 437: 0x1B is a left arrow, 0x07 a bullet and 0x7F a small
  // house. The tab passes through unchanged.
  EXPECT_THAT(r.out, HasSubstr("KORAX.RAW \u2190[2J\u2022\u2302\tX\n"));
  EXPECT_EQ(r.out.find_first_of("\x1b\x07\x7f\r"), std::string::npos);
  EXPECT_THAT(dump()["console"].get<std::string>(), HasSubstr("KORAX.RAW \x1b[2J\x07\x7f\tX"));
}

TEST_F(KoraxBoot, EachKorxinitLineLoadsItsOwnDriver) {
  // The first line names no init file and so fails; the second is healthy. Request 14 is tried on
  // each driver straight after its own INIT, before the next line loads.
  const Result r = run(boot_with("DEVICE=C:\\PRISMO\\KORXINIT.SYS\n" + kConfig, "--request 14"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  std::vector<std::string> requests;
  for (const std::string& line : out) {
    // Seventeen characters are enough to tell the outcomes apart: "INIT status=0x810C" loses its
    // last digit, and "REQ 14 not sent: " loses its reason.
    if (line.starts_with("INIT") || line.starts_with("REQ")) requests.push_back(line.substr(0, 17));
  }
  EXPECT_THAT(requests, ElementsAre("INIT status=0x810", "REQ 14 not sent: ", "INIT status=0x010",
                                    "REQ 14 status=0x0"));
}

TEST_F(KoraxBoot, UsageAndConfigErrorsExitWith2) {
  EXPECT_EQ(run("--config '" + (dir_ / "none.sys").string() + "'").status, 2);
  // Another driver's line and a REM that mentions the name both count as no line at all, and the
  // message says which driver was looked for.
  const Result no_line = run(boot_with("DEVICE=C:\\OS\\COM.SYS\nREM KORXINIT.SYS\n"));
  EXPECT_EQ(no_line.status, 2);
  EXPECT_THAT(no_line.err, HasSubstr("KORXINIT.SYS"));
  EXPECT_EQ(run(boot_with(kConfig, "--request 0")).status, 2);
  EXPECT_EQ(run("--help").status, 0);
}

TEST_F(KoraxBoot, ScenarioErrorsExitWith2OnOneLineNamingTheKeyAndTheFile) {
  fs::create_directories(dir_ / "folder.json");
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {folder_.file("bad.json", "{\"card\": 3}").string(), "'card' must be an object"},
      {folder_.file("huge.json", "{\"card\": {\"decoder_settle\": 1e999}}").string(),
       "'card.decoder_settle'"},
      {(dir_ / "folder.json").string(), "is a folder"},
      {(dir_ / "missing.json").string(), "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = run(boot_with(kConfig, "--scenario '" + c.file + "'"));
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.err, HasSubstr(c.file));
    // The first and last places found are the same when the name occurs once. They would also
    // agree if it were absent, so the check above is needed too.
    EXPECT_EQ(r.err.find(c.file), r.err.rfind(c.file)) << "named once: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The init file is read as the driver asks for it: only a regular file opens, and only the
// bytes asked for are read, however large the file.
TEST_F(KoraxBoot, InitFilesOfEveryKindGetTheirVerdictWithoutBlockingOrReadingThemWhole) {
  const fs::path prismo = dir_ / "c" / "PRISMO";
  // Opening a pipe that has no writer blocks, so a program that simply opened it would hang until
  // timeout ended it.
  ASSERT_EQ(::mkfifo((prismo / "PIPE.RAW").c_str(), 0600), 0);
  // Endless zeros behind a link: the kind of file has to be judged by what the link leads to.
  fs::create_symlink("/dev/zero", prismo / "ZERO.RAW");
  std::ofstream(prismo / "HUGE.RAW").close();
  // 3 GiB, which is more than a signed 32-bit size can hold. Growing an empty file this way
  // normally leaves a hole, so it takes next to no disk space.
  fs::resize_file(prismo / "HUGE.RAW", 3ull << 30);
  std::ofstream(prismo / "BIG.RAW").close();
  fs::resize_file(prismo / "BIG.RAW", 200ull << 20);
  const std::string cannot_read = "The init file could not be read";
  const std::string wrong_format = "is not of the correct format";
  const struct {
    const char* file;
    const std::string& verdict;
  } cases[] = {
      {"PIPE.RAW", cannot_read},
      {"ZERO.RAW", cannot_read},
      {"HUGE.RAW", wrong_format},
      {"BIG.RAW", wrong_format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = run(boot_with(
        "DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\" + std::string(c.file) + "\r\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.verdict));
    EXPECT_THAT(r.out, HasSubstr("INIT status=0x810C code_end=0x0000 data_end=0x0000"));
  }
}

// Each request has the time limit to itself: many healthy loads in a row all finish, together
// taking more than one limit's worth of virtual time. The sanitizer build, where a load costs
// about fifty times as much, checks the memory of a hundred loads in a row and leaves the sum to
// the optimised build.
#ifdef KORAX_SANITIZED
constexpr int kLoadsInARow = 100;
#else
constexpr int kLoadsInARow = 1000;
#endif
TEST_F(KoraxBoot, ManyLinesLoadAsManyCopies) {
  // Hides the fixture's config() inside this test; boot_with() still calls the member.
  std::string config;
  for (int i = 0; i < kLoadsInARow; ++i) config += kConfig;
  const Result r = run(boot_with(config, "--request 13"), 1200);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  EXPECT_EQ(std::count(out.begin(), out.end(), "          Installation complete"), kLoadsInARow);
  EXPECT_EQ(std::count(out.begin(), out.end(), "REQ 13 status=0x0100"), kLoadsInARow);
  const nlohmann::json d = dump();
  ASSERT_EQ(d["requests"].size(), 2u * kLoadsInARow);
  // Every load adds two entries, INIT and then request 13. With 1000 loads there are 2000 entries,
  // and entry 1998 is the last INIT.
  EXPECT_EQ(d["requests"][2 * kLoadsInARow - 2]["status"], 0x0100);
  // A load takes less than a virtual second, so the hundred loads of the sanitizer build could not
  // reach 600.
  if (kLoadsInARow >= 1000) {
    EXPECT_GT(d["virtual_seconds"].get<double>(), 600.0);  // more than one limit's worth in all
  }
}

// Dropped drivers and answered requests give their segments back, so the selectors never wrap.
TEST_F(KoraxBoot, TenThousandFailingLinesAndNineThousandRequestsAreAllAnsweredRight) {
  std::string failing;
  for (int i = 0; i < 10000; ++i) failing += "DEVICE=C:\\PRISMO\\KORXINIT.SYS\r\n";
  const Result dropped = run(boot_with(failing, "--request 13"));
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  const std::vector<std::string> out = lines_of(dropped.out);
  EXPECT_EQ(std::count(out.begin(), out.end(),
                       "INIT status=0x810C code_end=0x0000 data_end=0x0000"),
            10000);
  EXPECT_EQ(std::count(out.begin(), out.end(), "REQ 13 not sent: the driver was not kept"), 10000);

  std::string requests;
  // Request 16 falls on i = 2, 5, 8 and so on up to 8999, which makes 3000 of them among 6000 of
  // request 13 and puts one last.
  for (int i = 0; i < 9000; ++i) requests += i % 3 == 2 ? " --request 16" : " --request 13";
  const Result answered = run(boot_with(kConfig, requests));
  ASSERT_EQ(answered.status, 0) << answered.err;
  const std::vector<std::string> lines = lines_of(answered.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "REQ 13 status=0x0100"), 6000);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "REQ 16 status=0x810C"), 3000);
  EXPECT_EQ(lines.back(), "REQ 16 status=0x810C");
}

// A request left unanswered past its limit stops the boot; the dump is written all the same.
TEST_F(KoraxBoot, ARequestStoppedAtItsLimitEndsTheBootWithTheDumpWritten) {
  // Calls boot() inside this process with the options filled in by hand, so that the time limit
  // can be set directly.
  Options options;
  options.config = config(kConfig + kConfig);
  options.drives['C'] = dir_ / "c";
  options.dump_json = dir_ / "dump.json";
  options.requests = {13};
  std::ostringstream out, err;
  // A healthy INIT takes most of a virtual second: a limit of 10 ms stops the first one.
  options.request_time_limit = 10 * machine::kMilli;
  EXPECT_EQ(boot(options, out, err), kExitFailure);
  EXPECT_THAT(err.str(), HasSubstr("stopped a request after 0.010 virtual seconds"));
  EXPECT_THAT(out.str(), HasSubstr("Quorvane Video Adapter/A Microcode Installation"));
  nlohmann::json d = dump();
  // The INIT that was stopped has no entry, and neither request 13 nor the second line was
  // reached.
  EXPECT_EQ(d["requests"], nlohmann::json::array());
  EXPECT_GE(d["virtual_seconds"].get<double>(), 0.010);

  // With the limit long enough for one INIT but not for two in a row, both lines load.
  options.request_time_limit = machine::kSecond;
  std::ostringstream out2, err2;
  EXPECT_EQ(boot(options, out2, err2), kExitOk) << err2.str();
  d = dump();
  ASSERT_EQ(d["requests"].size(), 4u);
  // The entries run INIT, 13, INIT, 13, so entry 2 is the second line's INIT. The total above one
  // second, with each request under it, shows that the limit starts afresh for each request.
  EXPECT_EQ(d["requests"][2]["status"], 0x0100);
  EXPECT_GT(d["virtual_seconds"].get<double>(), 1.0);
}

}  // namespace
}  // namespace korax::boot
