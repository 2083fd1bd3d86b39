// The run report as a page (--report FILE.html), looked at as a person would: headless Chromium
// opens the page of a healthy run and of a failing catalogue scenario, takes a screenshot whose
// pixels the tests check (the pictures decoded and shown, the regions and the plots drawn), and
// reads the DOM back after a small probe of the test's own has written into it what the browser
// made of the page (each picture's natural width, each player's duration). A page built from a
// scenario and a key script full of markup stays well formed. Chromium starts slowly: the suite
// launches it five times in all.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "host/html_text.h"
#include "machine/rgb.h"
#include "tests/support/run_program.h"

namespace korax::e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::run_program;
using testsupport::slurp;
using testsupport::TestFolder;

// Chromium without a display, bounded in time; the sandbox needs a user namespace a container
// may not have.
std::string chromium(const std::string& args) {
  return "timeout 180 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
         "--mute-audio --no-first-run --disable-dev-shm-usage " +
         args;
}

bool have_chromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// The page with the test's probe before its end: each picture's natural width and each player's
// duration written into the DOM once the browser has them.
fs::path probed_copy(const fs::path& page, const fs::path& copy) {
  std::string text = slurp(page);
  const std::string probe = R"(<script>
window.addEventListener('load', () => {
  for (const i of document.images) i.setAttribute('data-natural-width', i.naturalWidth);
  for (const a of document.querySelectorAll('audio')) {
    const note = () => a.setAttribute('data-duration', a.duration.toFixed(3));
    a.addEventListener('error', () => a.setAttribute('data-duration', 'error'));
    if (a.readyState >= 1) note(); else a.addEventListener('loadedmetadata', note);
  }
});
</script>)";
  const std::size_t at = text.rfind("</body>");
  text.insert(at == std::string::npos ? text.size() : at, probe);
  std::ofstream(copy, std::ios::binary) << text;
  return copy;
}

// The DOM as Chromium built it, after the probe ran.
std::string dump_dom(const fs::path& page, const TestFolder& folder) {
  const fs::path copy = probed_copy(page, folder / "probed.html");
  const testsupport::RunResult r = run_program(
      chromium("--virtual-time-budget=10000 --dump-dom " + testsupport::quoted("file://" + copy.string())), folder);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

machine::RgbImage screenshot(const fs::path& page, const TestFolder& folder, int width, int height) {
  const fs::path shot = folder / "shot.png";
  const testsupport::RunResult r =
      run_program(chromium("--window-size=" + std::to_string(width) + "," + std::to_string(height) +
                           " --screenshot=" + testsupport::quoted(shot) + " " + testsupport::quoted("file://" + page.string())),
                  folder);
  EXPECT_EQ(r.status, 0) << r.err;
  // libpng's simple reader: a page's screenshot is taller than the monitor pictures read_png is for.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  machine::RgbImage image;
  if (!png_image_begin_read_from_file(&png, shot.c_str())) {
    ADD_FAILURE() << "cannot read " << shot << ": " << png.message;
    return image;
  }
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot read " << shot << ": " << png.message;
    return machine::RgbImage{};
  }
  return image;
}

// How many dots of the screenshot are within `tolerance` of a colour (each part).
long dots_of(const machine::RgbImage& m, machine::Rgb c, int tolerance = 6) {
  long n = 0;
  for (std::size_t i = 0; i + 2 < m.rgb.size(); i += 3)
    n += std::abs(m.rgb[i] - c.r) <= tolerance && std::abs(m.rgb[i + 1] - c.g) <= tolerance &&
         std::abs(m.rgb[i + 2] - c.b) <= tolerance;
  return n;
}

std::vector<std::string> all(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

// A run of korax with the automatic operator writing both reports, once for the suite.
struct PageRun {
  fs::path page, json;
  nlohmann::json report;
};

class ReportPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::path(::testing::TempDir()) / ("korax-report-page." + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    healthy_ = new PageRun(run("healthy", ""));
    // The failing scenario's page as korax-catalogue --html keeps it, beside a scenario whose
    // expectation is wrong and whose name holds markup.
    const fs::path cat = *dir_ / "cat";
    fs::create_directories(cat);
    fs::copy_file(std::string(KORAX_SCENARIOS_DIR) + "/catalogue/v100-vga-red-stuck-off.json",
                  cat / "v100-vga-red-stuck-off.json");
    std::ofstream(cat / "mis <&>.json")
        << R"({"card": null, "expected": {"codes": ["V999"], "end_screen": null}})";
    const std::string command = std::string(KORAX_CATALOGUE_BINARY) + " -j 2 --disk " +
                                testsupport::quoted(KORAX_TEST_DISK_DIR) + " --keep " + testsupport::quoted(*dir_ / "keep") +
                                " --html " + testsupport::quoted(*dir_ / "catalogue.html") + " " + testsupport::quoted(cat) +
                                " >" + testsupport::quoted(*dir_ / "catalogue.txt") + " 2>&1";
    catalogue_status_ = std::system(command.c_str());
    failing_ = new PageRun;
    failing_->page = *dir_ / "catalogue-runs" / "v100-vga-red-stuck-off.html";
    failing_->json = *dir_ / "keep" / "v100-vga-red-stuck-off.report.json";
    failing_->report = nlohmann::json::parse(slurp(failing_->json), nullptr, false);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete healthy_;
    delete failing_;
    delete dir_;
  }
  static PageRun run(const std::string& name, const std::string& scenario) {
    PageRun r;
    r.page = *dir_ / (name + ".html");
    r.json = *dir_ / (name + ".json");
    const std::string command = std::string(KORAX_BINARY) + " --operator auto --disk " +
                                testsupport::quoted(KORAX_TEST_DISK_DIR) +
                                (scenario.empty() ? "" : " --scenario " + testsupport::quoted(scenario)) +
                                " --report " + testsupport::quoted(r.page) + " --report " + testsupport::quoted(r.json) +
                                " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    r.report = nlohmann::json::parse(slurp(r.json), nullptr, false);
    return r;
  }
  void SetUp() override {
    if (!have_chromium()) FAIL() << "chromium is not installed (scripts/setup.sh installs it)";
  }
  static fs::path* dir_;
  static PageRun* healthy_;
  static PageRun* failing_;
  static int catalogue_status_;
};
int ReportPage::catalogue_status_ = -1;
fs::path* ReportPage::dir_ = nullptr;
PageRun* ReportPage::healthy_ = nullptr;
PageRun* ReportPage::failing_ = nullptr;

TEST_F(ReportPage, AHealthyRunsPageHasEveryQuestionEveryPictureLoadedAndPlayableSound) {
  TestFolder folder("report-page");
  const std::string dom = dump_dom(healthy_->page, folder);
  ASSERT_FALSE(dom.empty());
  // Every question of the JSON report, in order, each with its picture.
  std::vector<std::string> expected;
  for (const auto& q : healthy_->report["questions"]) expected.push_back(std::to_string(q["question"].get<int>()));
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_EQ(all(dom, "<article class=\"card question[^\"]*\" id=\"q\\d+\" data-question=\"(\\d+)\""), expected);
  // Every picture decoded: 25 answers and the end screen.
  const std::vector<std::string> widths = all(dom, "data-natural-width=\"(\\d+)\"");
  EXPECT_EQ(widths.size(), 26u);
  for (const std::string& w : widths) EXPECT_GT(std::stoi(w), 0);
  EXPECT_EQ(all(dom, "(<img )").size(), widths.size());
  // Four players (right, left, the recording, the playback), each as long as the page says.
  const std::vector<std::string> said = all(dom, ", (\\d+\\.\\d) s</p>\\s*<audio");
  const std::vector<std::string> durations = all(dom, "data-duration=\"([^\"]*)\"");
  ASSERT_EQ(said.size(), 4u) << "the players' lengths as the page states them";
  ASSERT_EQ(durations.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_NE(durations[i], "error") << "player " << i;
    EXPECT_NEAR(std::stod(durations[i]), std::stod(said[i]), 0.2) << "player " << i;
    EXPECT_GT(std::stod(durations[i]), 1.0) << "player " << i;
  }
  // Test 23's five steps, each within its limit; the verdict; nothing failed.
  EXPECT_EQ(all(dom, "<article class=\"card step\" data-step=\"(\\d)\"").size(), 5u);
  EXPECT_NE(dom.find("PASSED — DIAGNOSTICS HAS SUCCESSFULLY COMPLETED."), std::string::npos);
  EXPECT_EQ(dom.find("class=\"card question failed\""), std::string::npos);
}

TEST_F(ReportPage, AHealthyRunsPageShowsItsPicturesRegionsAndPlots) {
  TestFolder folder("report-page");
  // A wide screen: three cards a row.
  const machine::RgbImage shot = screenshot(healthy_->page, folder, 1800, 9000);
  ASSERT_GT(shot.width, 0);
  // The pictures decoded and shown: test 1's samples keep their text colours exactly (a picture
  // of at most 256 colours keeps every dot), light magenta and yellow among them.
  EXPECT_GT(dots_of(shot, {0xFF, 0x55, 0xFF}, 2), 600);
  EXPECT_GT(dots_of(shot, {0xFF, 0xFF, 0x55}, 2), 600);
  // The regions the operator measured, drawn over the pictures in yellow.
  EXPECT_GT(dots_of(shot, {0xFF, 0xEB, 0x3B}, 10), 3000);
  // The header's green rule of a passed run, the timeline's green bars.
  EXPECT_GT(dots_of(shot, {0x1A, 0x7F, 0x37}, 4), 20000);
  // The plots: the right channel's level and the looped traces in red, the left's level in blue.
  EXPECT_GT(dots_of(shot, {0xC6, 0x28, 0x28}, 30), 1500);
  EXPECT_GT(dots_of(shot, {0x15, 0x65, 0xC0}, 30), 300);
}

TEST_F(ReportPage, TheCataloguesPageListsMismatchesFirstEachOpeningItsRunsPage) {
  // One mismatch: exit status 1.
  EXPECT_TRUE(WIFEXITED(catalogue_status_) && WEXITSTATUS(catalogue_status_) == 1)
      << slurp(*dir_ / "catalogue.txt");
  const std::string page = slurp(*dir_ / "catalogue.html");
  const std::size_t mismatch = page.find("<tr class=\"mismatch\"><td><a href=\"catalogue-runs/mis%20%3C%26%3E.html\">mis &lt;&amp;&gt;</a>");
  const std::size_t ok = page.find("<tr class=\"ok\"><td><a href=\"catalogue-runs/v100-vga-red-stuck-off.html\">");
  ASSERT_NE(mismatch, std::string::npos) << page;
  ASSERT_NE(ok, std::string::npos) << page;
  EXPECT_LT(mismatch, ok) << "the mismatch comes first";
  EXPECT_NE(page.find("<td>V999</td><td>V10</td>"), std::string::npos);
  // Each row sums up what failed first, as the run's own page does.
  EXPECT_NE(page.find("<span class=\"first-n\">Do the colors on the left match the adjacent "
                      "description? (Y/N) <span class=\"mark bad\">N</span> sample 4 nearest Black, "
                      "named Red</span><br><span class=\"first-box\">V100 Error VGA pass "
                      "through.</span>"),
            std::string::npos);
  // Each row's page is there beside it.
  EXPECT_TRUE(fs::is_regular_file(*dir_ / "catalogue-runs" / "mis <&>.html"));
  EXPECT_TRUE(fs::is_regular_file(failing_->page));
}

TEST_F(ReportPage, AFailingCatalogueScenariosPageShowsItsErrorBoxAndTheAnswerN) {
  ASSERT_EQ(failing_->report["verdict"], "failed");
  TestFolder folder("report-page");
  const std::string dom = dump_dom(failing_->page, folder);
  EXPECT_NE(dom.find("FAILED — DIAGNOSTICS HAS COMPLETED."), std::string::npos);
  // The error box with its code, message and picture; the question answered N, marked failed.
  ASSERT_NE(dom.find("<article class=\"card error failed\" id=\"e1\">"), std::string::npos);
  EXPECT_NE(dom.find("<dt>Code</dt><dd>V100</dd>"), std::string::npos);
  EXPECT_NE(dom.find("class=\"card question failed\""), std::string::npos);
  const std::vector<std::string> widths = all(dom, "data-natural-width=\"(\\d+)\"");
  // Each answer's and error box's, the end screen's, and the summary's (the answer N's again).
  EXPECT_EQ(widths.size(), failing_->report["questions"].size() + failing_->report["error_boxes"].size() + 2);
  for (const std::string& w : widths) EXPECT_GT(std::stoi(w), 0);

  // On a phone's width the page is one column, its header red.
  const machine::RgbImage shot = screenshot(failing_->page, folder, 420, 3000);
  ASSERT_GT(shot.width, 0);
  EXPECT_GT(dots_of(shot, {0xC6, 0x28, 0x28}, 4), 1500);
  EXPECT_LT(dots_of(shot, {0x1A, 0x7F, 0x37}, 4), 20000) << "no passed run's green header";
  // The pictures shown: the VGA's blue of test 1's list, and the error box's own colours.
  EXPECT_GT(dots_of(shot, {0x00, 0x00, 0xAA}, 2) + dots_of(shot, {0xAA, 0x00, 0x00}, 2), 500);
}

TEST_F(ReportPage, MarkupInTheScenarioAndTheKeyScriptStaysText) {
  TestFolder folder("report-page");
  const std::string hostile = R"(</pre></details><script>document.title="pwned"</script><b id="x">&amp;"'</b>)";
  // A scenario whose name and text hold markup, and a key script full of it in its comments.
  const fs::path scenario = folder.file(
      "odd <&\">.json",
      "{\"expected\": {\"codes\": [], \"end_screen\": " + nlohmann::json(hostile).dump() + "}}");
  const fs::path keys = folder.file("odd.keys", "Enter  # " + hostile + "\n\"<&>\"  # \x01\xff broken\n");
  const fs::path page = folder / "page.html";
  const testsupport::RunResult run =
      run_program(std::string(KORAX_BINARY) + " --disk " + testsupport::quoted(KORAX_TEST_DISK_DIR) +
                      " --scenario " + testsupport::quoted(scenario) + " --keys " + testsupport::quoted(keys) + " --report " +
                      testsupport::quoted(page),
                  folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = slurp(page);
  EXPECT_EQ(text.find("<script"), std::string::npos) << "the page has no script, the run's none";
  EXPECT_EQ(text.find("<b id"), std::string::npos);
  EXPECT_NE(text.find("&lt;/pre&gt;&lt;/details&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(text.find("\\x01\\xFF broken"), std::string::npos);
  // The run ended before the end-of-run screen: the summary says how.
  EXPECT_NE(text.find("<section id=\"summary\" class=\"summary none\">\n<dl class=\"facts summary-facts\">\n"
                      "<dt>Why</dt><dd class=\"why\">the run ended before the end-of-run screen: the key "
                      "script was used up</dd>"),
            std::string::npos);
  // As the browser reads it: the title is the page's, no element came from the texts, and both
  // texts stand whole in their blocks.
  const std::string dom = dump_dom(page, folder);
  EXPECT_NE(dom.find("<title>KORAX run: "), std::string::npos);
  EXPECT_EQ(dom.find("pwned</title>"), std::string::npos);
  EXPECT_EQ(dom.find("<b id=\"x\">"), std::string::npos);
  EXPECT_EQ(all(dom, "(<details>)").size(), 2u);
  EXPECT_EQ(all(dom, "(</pre></details>)").size(), 2u);
}

// What failed, and why, comes first: under the verdict, before the run's facts and the tests, the
// first answer N with its picture and the operator's reason, and the first error box. A silent
// channel says so in words, not as a correlation of -1.
TEST_F(ReportPage, TheSummaryComesFirstWithTheFirstAnswerNItsReasonAndTheErrorBox) {
  const struct {
    const char* scenario;
    const char* question;
    const char* reason;
    const char* box;
    bool heard;
  } cases[] = {
      {"vga-red-stuck-off", "Do the colors on the left match the adjacent description? (Y/N)",
       "sample 4 nearest Black, named Red", "V100</a> Error VGA pass through.", false},
      {"audio-left-dead", "Did you hear Left Channel audio?  (Y/N)",
       "no tune in the left channel: silent (-120 dBFS)", "A1001</a> Left Playback Digitized Audio Error",
       true},
      {"audio-channels-swapped", "Did you hear Right Channel audio? (Y/N)",
       "no tune in the right channel: the tune's waveform at", "A1000</a>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const PageRun r = run(c.scenario, std::string(KORAX_SCENARIOS_DIR) + "/" + c.scenario + ".json");
    ASSERT_EQ(r.report["verdict"], "failed");
    const std::string html = slurp(r.page);
    const std::size_t summary = html.find("<section id=\"summary\" class=\"summary failed\">");
    const std::size_t end = html.find("</section>", summary);
    ASSERT_NE(summary, std::string::npos);
    EXPECT_LT(html.find("FAILED — DIAGNOSTICS HAS COMPLETED."), summary);
    EXPECT_LT(end, html.find("<dt>Scenario</dt>")) << "before the run's facts";
    EXPECT_LT(end, html.find("<section id=\"tests\">"));
    const std::string part = html.substr(summary, end - summary);
    // The first answer N: the JSON's, with its picture (the only one in the summary).
    std::string first_n;
    for (const auto& q : r.report["questions"])
      if (q["answer"] == "N") {
        first_n = q["reason"];
        break;
      }
    EXPECT_NE(first_n.find(c.reason), std::string::npos) << first_n;
    EXPECT_NE(part.find(host::html_text(c.question) + "</a> <span class=\"mark bad\">N</span>"),
              std::string::npos) << part.substr(0, 2000);
    EXPECT_NE(part.find("<dd class=\"why\">" + host::html_text(first_n) + "</dd>"), std::string::npos);
    EXPECT_EQ(all(part, "(<img )").size(), 1u);
    EXPECT_NE(part.find("alt=\"the monitor at the answer N to " + host::html_text(c.question)),
              std::string::npos);
    EXPECT_NE(part.find(c.box), std::string::npos);
    // An audio question's answer N comes with what the speakers played before it.
    EXPECT_EQ(all(part, "(<audio controls)").size(), c.heard ? 1u : 0u);
    EXPECT_EQ(html.find("correlation -1.00"), std::string::npos);
  }
  // A passed run says so in one line.
  const std::string healthy = slurp(healthy_->page);
  EXPECT_NE(healthy.find("<section id=\"summary\" class=\"summary\">\n<p class=\"why\">Every test "
                         "passed: 25 questions answered Y, no error box.</p>"),
            std::string::npos);
}

// The monitor's pictures stand in a dark frame, so that a white bar at a picture's edge (test 3's)
// does not run into the white page; the summary's picture is on the first screen.
TEST_F(ReportPage, PicturesAreFramedAndTheSummarysPictureIsOnTheFirstScreen) {
  TestFolder folder("report-page");
  const PageRun r = run("framed", std::string(KORAX_SCENARIOS_DIR) + "/audio-left-dead.json");
  const machine::RgbImage shot = screenshot(r.page, folder, 1300, 900);
  ASSERT_GT(shot.width, 0);
  // The frame: 6 dots on each side of a picture some 560 × 310 dots large.
  EXPECT_GT(dots_of(shot, {0x3C, 0x40, 0x48}, 3), 8000);
  // Test 21's blue text screen at the answer N, shown on the first screen.
  EXPECT_GT(dots_of(shot, {0x00, 0x00, 0xAA}, 2), 100000);
}

// Test 23's figures on the page are the diagnostics' own: factory mode prints them, and each
// step's line is the page's, measured from the machine's record of the loop-back.
TEST(ReportPageFigures, TheLoopBacksFiguresAreWhatFactoryModePrints) {
  TestFolder folder("report-page");
  const fs::path page = folder / "factory.html", dump = folder / "dump.json";
  const testsupport::RunResult run = run_program(
      std::string(KORAX_BINARY) + " --operator auto --mode factory --disk " + testsupport::quoted(KORAX_TEST_DISK_DIR) +
          " --scenario " + testsupport::quoted(std::string(KORAX_SCENARIOS_DIR) + "/loopback-noise.json") +
          " --report " + testsupport::quoted(page) + " --dump-json " + testsupport::quoted(dump),
      folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string printed = nlohmann::json::parse(slurp(dump))["stdout"].get<std::string>();
  const std::string html = slurp(page);
  const auto printed_lines = [&](const std::string& what) {
    std::vector<std::string> out;
    const std::regex re(what + " max = (\\d+)  \\w+ ?min = (\\d+)  \\w+ ?delta = (\\d+)");
    for (auto it = std::sregex_iterator(printed.begin(), printed.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
    return out;
  };
  const auto page_lines = [&](const std::string& what) {
    std::vector<std::string> out;
    const std::regex re("<td>" + what + "</td><td>(\\d+)</td><td>(\\d+)</td><td>(\\d+)</td>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
    return out;
  };
  // Every check factory mode printed is a pass on the page, in order; the noisy loop fails the
  // low-level steps and tries them again, and after the third failed check the loop runs once
  // more unchecked, which the page shows too.
  for (const std::string what : {"loop", "input"}) {
    const std::vector<std::string> said = printed_lines(what), shown = page_lines(what);
    ASSERT_GT(said.size(), 5u) << what << ": the low-level steps were tried again";
    ASSERT_GE(shown.size(), said.size()) << what;
    EXPECT_LE(shown.size(), said.size() + 2) << what;
    std::size_t next = 0;
    for (const std::string& line : shown)
      if (next < said.size() && line == said[next]) ++next;
    EXPECT_EQ(next, said.size()) << what << ": the printed figures are the page's, in order";
    for (std::size_t s = 0; s < 3; ++s) EXPECT_EQ(shown[s], said[s]) << what << " step " << s;
  }
  // The steps factory mode judged ERROR are outside their limits on the page.
  EXPECT_NE(html.find("outside"), std::string::npos);
  EXPECT_NE(printed.find("ERROR"), std::string::npos);
}

TEST(ReportPageText, EscapesMarkupAndWritesBytesThatAreNotTextAsCodes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"line\r\nnext\ttab", "line\nnext\ttab"},
      {std::string("nul\0esc\x1b", 8), "nul\\x00esc\\x1B"},
      {"caf\xc3\xa9 \xe2\x94\x82", "caf\xc3\xa9 \xe2\x94\x82"},  // é and a box line stay
      {"\xc3(", "\\xC3("},                                       // a broken sequence
      {"\xc0\xaf", "\\xC0\\xAF"},                                // an overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                       // a surrogate
      {"\xc2\x85", "\\xC2\\x85"},                                // a C1 control
  };
  for (const auto& c : cases) EXPECT_EQ(host::html_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace korax::e2e
