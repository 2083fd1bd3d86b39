// The file rules of the four programs a user runs (korax, korax-boot, korax-catalogue and
// korax-showpic), held alike: no output writes over any file the run reads (a drive's subfolder,
// the file on standard input, the scenarios, the korax program, the picture file), an output
// that cannot be written leaves what stood at its name exactly as it was (a device included) and
// says why, a run stopped by a signal leaves the earlier --snapshot pictures whole, an output
// pipe whose reader quits is an output not written (status 1, named), and every message is one
// line with the user's bytes escaped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/run_program.h"

namespace korax {
namespace every_program {

namespace fs = std::filesystem;
using testsupport::quoted;
using testsupport::RunResult;
using testsupport::slurp;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class EveryProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(KORAX_TEST_DISK_DIR, folder_ / "disk", fs::copy_options::recursive);
    // korax-boot's drive with the driver's files in a folder of their own, as the README lays
    // them out: C:\PRISMO\KORAX.RAW.
    fs::create_directories(folder_ / "c" / "PRISMO");
    fs::copy_file(folder_ / "disk" / "korax.raw", folder_ / "c" / "PRISMO" / "KORAX.RAW");
    config_ = folder_.file("CONFIG.SYS", "DEVICE=C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW\r\n");
    keys_ = folder_.file("k.keys", "Enter\n");
    scenario_ = folder_.file("s.json", R"({"card": null, "expected": {"codes": ["V10"],
                                        "end_screen": "DIAGNOSTICS HAS COMPLETED."}})");
  }
  RunResult run(const std::string& command, const std::string& in = "") const {
    return testsupport::run_program("timeout 120 " + command, folder_, in);
  }
  std::string korax(const std::string& args) const {
    return quoted(KORAX_BINARY) + " --disk " + quoted(folder_ / "disk") + " " + args;
  }
  std::string boot(const std::string& args) const {
    return quoted(KORAX_BOOT_BINARY) + " --config " + quoted(config_) + " --drive C=" +
           quoted(folder_ / "c") + " " + args;
  }
  std::string catalogue(const std::string& args) const {
    return quoted(KORAX_CATALOGUE_BINARY) + " -j 1 --disk " + quoted(folder_ / "disk") + " " + args;
  }
  std::string showpic(const std::string& args) const {
    return quoted(KORAX_SHOWPIC_BINARY) + " " + args;
  }

  // The test folder's files, but for the streams run_program keeps there.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_.path()))
      if (e.path().filename().string().find("std") != 0) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TestFolder folder_{"every_program"};
  fs::path config_, keys_, scenario_;
};

struct OverInput {
  const char* what;
  std::string command;
  fs::path input;        // the file that must stay as it was
  std::string message;   // the start of the one line
  std::string in = "";   // standard input
};

TEST_F(EveryProgram, NoOutputWritesOverAFileTheRunReads) {
  const fs::path raw = folder_ / "c" / "PRISMO" / "KORAX.RAW";
  fs::create_hard_link(raw, folder_ / "linked.raw");
  fs::create_directories(folder_ / "disk" / "SUB");
  const fs::path sub = folder_.file("disk/SUB/NOTES.TXT", "a file a DOS program may open\n");
  fs::copy_file(KORAX_BINARY, folder_ / "k");
  fs::permissions(folder_ / "k", fs::perms::owner_all);
  const fs::path pic = folder_ / "x.pic";
  fs::copy_file(folder_ / "disk" / "korax.pic", pic);
  const fs::path stdin_file = folder_ / "stdin.txt";  // run_program's standard input
  fs::create_directories(folder_ / "c-runs");
  const fs::path runs_page = folder_.file("c-runs/s.html", slurp(scenario_));
  const std::string keys = " --keys " + quoted(keys_);
  const OverInput cases[] = {
      {"korax-boot's dump over a file in a drive's subfolder",
       boot("--dump-json " + quoted(raw)), raw,
       "korax-boot: --dump-json " + raw.string() + " is the same file as --drive C "},
      {"korax-boot's log over it by another path",
       boot("--log " + quoted(folder_ / "c" / "PRISMO" / ".." / "PRISMO" / "KORAX.RAW")), raw,
       "korax-boot: --log " + (folder_ / "c" / "PRISMO" / ".." / "PRISMO" / "KORAX.RAW").string() +
           " is the same file as --drive C "},
      {"korax-boot's dump over a hard link to it", boot("--dump-json " + quoted(folder_ / "linked.raw")),
       raw, "korax-boot: --dump-json " + (folder_ / "linked.raw").string() + " is the same file as --drive C "},
      {"korax's dump over a file in the diskette's subfolder",
       korax("--dump-json " + quoted(sub) + keys), sub,
       "korax: --dump-json " + sub.string() + " is the same file as --disk "},
      {"korax's report over the key script on standard input",
       korax("--keys - --report " + quoted(stdin_file)), stdin_file,
       "korax: --report " + stdin_file.string() + " is the same file as --keys - (the file on standard input)",
       "Enter\n"},
      {"korax's report as /dev/stdin", korax("--keys - --report /dev/stdin"), stdin_file,
       "korax: --report /dev/stdin is the same file as --keys -", "Enter\n"},
      {"korax's transcript as /proc/self/fd/0", korax("--keys - --transcript /proc/self/fd/0"),
       stdin_file, "korax: --transcript /proc/self/fd/0 is the same file as --keys -", "Enter\n"},
      {"korax-catalogue's page over its scenario",
       catalogue("--html " + quoted(scenario_) + " " + quoted(scenario_)), scenario_,
       "korax-catalogue: --html " + scenario_.string() + " is the same file as scenario "},
      {"korax-catalogue's page over the korax it runs",
       catalogue("--korax " + quoted(folder_ / "k") + " --html " + quoted(folder_ / "k") + " " +
                 quoted(scenario_)),
       folder_ / "k", "korax-catalogue: --html " + (folder_ / "k").string() + " is the same file as --korax "},
      {"korax-catalogue's page of a run over its scenario",
       catalogue("--html " + quoted(folder_ / "c.html") + " " + quoted(runs_page)), runs_page,
       "korax-catalogue: --html's " + runs_page.string() + " is the same file as scenario "},
      {"korax-showpic's PNG over its picture file", showpic(quoted(pic) + " " + quoted(pic)), pic,
       "korax-showpic: the PNG " + pic.string() + " is the same file as the picture file "},
  };
  for (const OverInput& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = c.in.empty() ? slurp(c.input) : c.in;
    const std::vector<std::string> files_before = files();
    const RunResult r = run(c.command, c.in);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, StartsWith(c.message));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(slurp(c.input), before);
    EXPECT_EQ(files(), files_before);
  }
  // A drive's file whose name no DOS program can open, and a device read from, are no inputs.
  EXPECT_EQ(run(boot("--dump-json " + quoted(folder_ / "c" / "PRISMO" / "dump.json"))).status, 0);
  const RunResult null_in = testsupport::run_program(
      "{ timeout 120 " + korax("--keys - --report /dev/null") + " </dev/null; }", folder_);
  EXPECT_EQ(null_in.status, 0) << null_in.err;
}

// Written to a device that is full, or to a folder that is missing, each program says why in the
// system's words, and removes nothing: the device is still there (korax-showpic run as root once
// removed /dev/full itself). Run as root, the test makes a full device of its own to risk.
TEST_F(EveryProgram, AnOutputThatCannotBeWrittenSaysWhyAndLeavesWhatWasThere) {
  const fs::path pic = folder_ / "disk" / "korax.pic";
  fs::path full = folder_ / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) full = "/dev/full";
  const std::string full_name = full.string();
  const fs::path old = folder_.file("old.png", "the old picture\n");
  ::chmod(folder_.path().c_str(), 0755);
  const struct {
    const char* what;
    std::string command;
    int status;
    std::string message;
  } cases[] = {
      {"korax-showpic to a full device", showpic(quoted(pic) + " " + quoted(full)), 1,
       "korax-showpic: cannot write " + full_name + ": No space left on device\n"},
      {"korax-showpic into a missing folder", showpic(quoted(pic) + " " + quoted(folder_ / "no" / "x.png")), 2,
       "korax-showpic: cannot write " + (folder_ / "no" / "x.png").string() +
           ": it cannot be made: No such file or directory\n"},
      {"korax-showpic over a folder", showpic(quoted(pic) + " " + quoted(folder_ / "disk")), 2,
       "korax-showpic: cannot write " + (folder_ / "disk").string() + ": it is a folder, not a file\n"},
      {"korax's report to a full device", korax("--keys " + quoted(keys_) + " --report " + quoted(full)), 1,
       "korax: cannot write " + full_name + ": No space left on device\n"},
      {"korax's pictures to a full device's folder",
       korax("--keys " + quoted(keys_) + " --snapshot /dev/full/shots"), 2,
       "korax: --snapshot /dev/full/shots: cannot make the folder\n"},
      {"korax-boot's dump to a full device", boot("--dump-json " + quoted(full)), 1,
       "korax-boot: cannot write " + full_name + ": No space left on device\n"},
      // Found before the catalogue runs: no table is printed.
      {"korax-catalogue's page in a missing folder",
       catalogue("--html " + quoted(folder_ / "no" / "c.html") + " " + quoted(scenario_)), 2,
       "korax-catalogue: cannot write " + (folder_ / "no" / "c.html").string() +
           ": it cannot be made: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run(c.command);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
    struct stat st {};
    ASSERT_EQ(::stat(full.c_str(), &st), 0) << full << " was removed";
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << full << " is no longer the device";
  }
  EXPECT_EQ(slurp(old), "the old picture\n");
  EXPECT_FALSE(fs::exists(folder_ / "no"));
}

// A run stopped by SIGTERM or SIGHUP while it takes its pictures leaves the earlier run's set
// whole and none of its own; a run that ends puts its set in place of the earlier one.
TEST_F(EveryProgram, ARunStoppedBySignalLeavesTheEarlierPicturesWhole) {
  const fs::path shots = folder_ / "shots";
  fs::create_directories(shots);
  const std::vector<std::string> earlier = {"final.png", "key-0001.png", "key-0002.png",
                                            "key-0500.png", "notes.txt"};
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(shots)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    for (const std::string& name : earlier) folder_.file("shots/" + name, "earlier " + name);
    const std::string command = "exec " + korax("--operator auto --snapshot " + quoted(shots)) +
                                " >/dev/null 2>&1";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The run's own pictures, in its hidden folder: stopped once it has taken a few.
    const auto taken = [&] {
      for (const auto& e : fs::directory_iterator(shots))
        if (e.is_directory() && std::distance(fs::directory_iterator(e.path()), {}) >= 3) return true;
      return false;
    };
    for (int i = 0; i < 4000 && !taken(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(taken());
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(listing(), earlier);
    for (const std::string& name : earlier)
      EXPECT_TRUE(slurp(shots / name) == "earlier " + name) << name << " was replaced";
  }
  // A whole run: its set in place of the earlier one, the folder's other files kept.
  const RunResult r = run(korax("--keys " + quoted(folder_.file("two.keys", "Enter Enter\n")) +
                                " --snapshot " + quoted(shots)));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(), (std::vector<std::string>{"final.png", "key-0001.png", "key-0002.png", "notes.txt"}));
  EXPECT_EQ(slurp(shots / "final.png").substr(1, 3), "PNG");
  EXPECT_EQ(slurp(shots / "key-0002.png").substr(1, 3), "PNG");
  EXPECT_EQ(slurp(shots / "notes.txt"), "earlier notes.txt");
}

// A pipe whose reader quits early: the program goes on to its end, names the output that was
// not written and ends with status 1 (not killed by SIGPIPE, status 141).
TEST_F(EveryProgram, AnOutputPipeWhoseReaderQuitsIsAnOutputNotWritten) {
  const struct {
    const char* what;
    std::string command;
    std::string message;
  } cases[] = {
      {"korax's transcript", korax("--operator auto --transcript /dev/stdout") + " 2>&3",
       "korax: cannot write /dev/stdout: Broken pipe\n"},
      {"korax-boot's console", boot("--request 13") + " 2>&3",
       "korax-boot: cannot write the driver's output to standard output\n"},
      {"korax-catalogue's table", catalogue(quoted(scenario_)) + " 2>&3",
       "korax-catalogue: cannot write the table to standard output: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader goes at once; the writer's errors go to the test's file.
    const fs::path script =
        folder_.file("pipe.sh", "set -o pipefail\nexec 3>&2\n" + c.command + " | true\n");
    const RunResult r = run("bash " + quoted(script));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.err, Not(HasSubstr("\n\n")));
  }
}

// Every message shows a path the user gave by one rule: bytes outside printable ASCII as \xNN,
// so that a newline cannot make two lines and an escape code cannot reach the terminal.
TEST_F(EveryProgram, EveryMessageIsOneLineWithThePathsEscaped) {
  const std::string nl = "\"$(printf 'a\\nb')\"", esc = "\"$(printf 'e\\033[2Jf')\"";
  // A WAV whose header gives a rate of 0: libsndfile's own words must not reach the user.
  const fs::path wav = folder_ / "rate0.wav";
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const std::vector<short> v(800, 1000);
    sf_writef_short(f, v.data(), 800);
    sf_close(f);
    std::string bytes = slurp(wav);
    bytes.replace(24, 4, std::string(4, '\0'));  // the fmt chunk's sample rate
    std::ofstream(wav, std::ios::binary) << bytes;
  }
  const std::string keys = " --keys " + quoted(keys_);
  const struct {
    const char* what;
    std::string command;
    int status;
    std::string message;
  } cases[] = {
      {"korax --scenario", korax("--scenario " + nl + keys), 2, "korax: scenario: a\\x0Ab does not exist\n"},
      {"korax --keys", korax("--keys " + esc), 2, "korax: key script e\\x1B[2Jf does not exist\n"},
      {"korax --disk", quoted(KORAX_BINARY) + " --disk " + nl + keys, 2,
       "korax: --disk a\\x0Ab: no such folder\n"},
      {"korax --snapshot", korax("--snapshot " + quoted(keys_) + "/" + esc + keys), 2,
       "korax: --snapshot " + keys_.string() + "/e\\x1B[2Jf: cannot make the folder\n"},
      {"korax-boot --config", quoted(KORAX_BOOT_BINARY) + " --drive C=" + quoted(folder_ / "c") +
           " --config " + esc, 2, "korax-boot: the CONFIG.SYS 'e\\x1B[2Jf' does not exist\n"},
      {"korax-showpic's picture file", showpic(nl + " x.png"), 2,
       "korax-showpic: the picture file a\\x0Ab does not exist\n"},
      {"korax-catalogue's scenario", catalogue(esc), 2,
       "korax-catalogue: e\\x1B[2Jf does not exist\n"},
      {"korax-catalogue --timeout", catalogue("--timeout " + esc), 2,
       "korax-catalogue: --timeout needs seconds above 0, not 'e\\x1B[2Jf' (korax-catalogue --help tells more)\n"},
      // Given twice, -j is refused as every other option is.
      {"korax-catalogue -j twice", catalogue("-j 2 " + quoted(scenario_)), 2,
       "korax-catalogue: -j is given twice (korax-catalogue --help tells more)\n"},
      {"korax-catalogue --korax missing", catalogue("--korax /nonexistent " + quoted(scenario_)), 2,
       "korax-catalogue: --korax /nonexistent does not exist\n"},
      {"a scenario with a key twice",
       korax("--scenario " + quoted(folder_.file("twice.json", R"({"card": {"pos4": 2}, "card": null})")) + keys),
       2, "korax: scenario: 'card' is given twice (" + (folder_ / "twice.json").string() + ")\n"},
      {"a scenario with a key twice inside the card",
       korax("--scenario " + quoted(folder_.file("twice2.json", R"({"card": {"pos4": 2, "pos4": 3}})")) + keys),
       2, "korax: scenario: 'card.pos4' is given twice (" + (folder_ / "twice2.json").string() + ")\n"},
      {"a scenario followed by a NUL and more",
       korax("--scenario " + quoted(folder_.file("nul.json", std::string("{\"card\": null}\0{\"x\": 1}", 24))) + keys),
       2, "korax: scenario: not valid JSON: a NUL byte at byte 15 (" + (folder_ / "nul.json").string() + ")\n"},
      {"a line input's WAV whose rate is 0",
       korax("--scenario " +
             quoted(folder_.file("rate0.json", R"({"card": {"audio_inputs": [{"wav": "rate0.wav"}, "none"]}})")) + keys),
       2, "korax: scenario: 'card.audio_inputs[0].wav' cannot be read: " + wav.string() +
              ": its header is damaged or incomplete (a rate, a channel count or a length is wrong) (" +
              (folder_ / "rate0.json").string() + ")\n"},
      {"a limit finer than a microsecond", korax("--keys - --max-virtual 0.000000001"), 3,
       "korax: stopped at the virtual-time limit of 0.000000001 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run(c.command, "@1s Enter\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
  }
}

// A scenario korax refuses shows, in the catalogue's table, korax's own line beside its status.
TEST_F(EveryProgram, TheCatalogueShowsWhyKoraxRefusedARun) {
  const fs::path bad = folder_.file("bad.json", R"({"card": {"pos4": "x"}, "expected": {"codes": []}})");
  const RunResult r = run(catalogue(quoted(bad)));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("(no report (exit status 2): korax: scenario: 'card.pos4' must be an "
                               "integer from 0 to 255 (" + bad.string() + "))"));
}

// One grammar on every program's command line: each option once, a value after a blank or "=",
// never empty, numbers in plain decimal, help alone, and each refusal status 2 with one line
// that points at --help, the first fault of the line told.
TEST_F(EveryProgram, EveryCommandLineKeepsOneGrammar) {
  const std::string s = " " + quoted(scenario_);
  const std::string korax_help = " (korax --help tells more)\n";
  const std::string cat_help = " (korax-catalogue --help tells more)\n";
  const std::string boot_help = " (korax-boot --help tells more)\n";
  const std::string pic_usage = " (usage: korax-showpic FILE.PIC OUT.PNG)\n";
  const struct {
    std::string command, message;
  } cases[] = {
      {korax("--bogus --speed 0"), "korax: unknown option --bogus" + korax_help},
      {korax("--speed 0 --bogus"), "korax: --speed takes a whole number from 1 to 100, not '0'" + korax_help},
      {korax("stray --speed 0"), "korax: unexpected argument 'stray'" + korax_help},
      {korax("-"), "korax: unexpected argument '-'" + korax_help},
      {korax("--"), "korax: unknown option --" + korax_help},
      {korax("-hx"), "korax: unknown option -hx" + korax_help},
      {korax("--help=yes"), "korax: --help takes no value" + korax_help},
      {korax("--log= x"), "korax: --log needs a value" + korax_help},
      {korax("--log"), "korax: --log needs a value" + korax_help},
      {korax("--log=a --log b"), "korax: --log is given twice" + korax_help},
      {korax("--speed 1e1"), "korax: --speed takes a whole number from 1 to 100, not '1e1'" + korax_help},
      {korax("--speed=+3"), "korax: --speed takes a whole number from 1 to 100, not '+3'" + korax_help},
      {korax("--report a.json --report b.JSON"), "korax: --report is given twice for a JSON report" + korax_help},
      {boot("--request 1e2"), "korax-boot: --request needs a command code from 1 to 255, not '1e2' "
                              "(INIT is sent by the boot itself)" + boot_help},
      {boot("--scenario"), "korax-boot: --scenario needs a value" + boot_help},
      {boot("-x"), "korax-boot: unknown option -x" + boot_help},
      {catalogue("-j2" + s), "korax-catalogue: -j is given twice" + cat_help},
      {quoted(KORAX_CATALOGUE_BINARY) + " -j", "korax-catalogue: -j needs a number" + cat_help},
      {quoted(KORAX_CATALOGUE_BINARY) + " -j -3", "korax-catalogue: -j needs a number from 1 to 64, not '-3'" + cat_help},
      {quoted(KORAX_CATALOGUE_BINARY) + " -j0x2", "korax-catalogue: -j needs a number from 1 to 64, not '0x2'" + cat_help},
      {catalogue("--timeout 1e2" + s), "korax-catalogue: --timeout needs seconds above 0, not '1e2'" + cat_help},
      {catalogue("--timeout 0x10" + s), "korax-catalogue: --timeout needs seconds above 0, not '0x10'" + cat_help},
      {catalogue("--timeout +5" + s), "korax-catalogue: --timeout needs seconds above 0, not '+5'" + cat_help},
      {catalogue("--timeout=' 5'" + s), "korax-catalogue: --timeout needs seconds above 0, not ' 5'" + cat_help},
      {catalogue("--keep a --keep=b" + s), "korax-catalogue: --keep is given twice" + cat_help},
      {catalogue("-" + s), "korax-catalogue: unexpected argument '-'" + cat_help},
      {showpic("--bogus a b"), "korax-showpic: unknown option --bogus" + pic_usage},
      {showpic("a"), "korax-showpic: two files are needed" + pic_usage},
      {showpic("a b c"), "korax-showpic: more than two files given" + pic_usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult r = run(c.command);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.err, c.message);
  }
  // A value may look like an option, and the values that the rules let through are taken.
  const RunResult dashed =
      run("env -C " + quoted(folder_.path()) + " " + korax("--keys - --transcript --x"), "Enter\n");
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_TRUE(fs::exists(folder_ / "--x"));
}

}  // namespace every_program
}  // namespace korax
