// The terminal's view of the monitor: characters only where the monitor shows them, the picture
// (video keyed in included) everywhere else, thin features kept through the scaling, colours by
// a perceptual distance; and, over the normal run of every fault that shows on the monitor, a
// terminal that shows a difference wherever the monitor does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/launcher/cable_panel.h"
#include "host/launcher/graphics_view.h"
#include "host/launcher/key_script.h"
#include "host/launcher/launcher.h"
#include "host/launcher/script_frontend.h"
#include "machine/machine.h"
#include "machine/text_font.h"
#include "tests/support/run_program.h"

namespace korax::host {
namespace {

namespace fs = std::filesystem;
using machine::Pc;
using machine::Rgb;
using machine::RgbImage;

void paint(RgbImage& picture, int x0, int x1, int y0, int y1, Rgb c) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                             static_cast<std::size_t>(x)) * 3;
      picture.rgb[i] = c.r, picture.rgb[i + 1] = c.g, picture.rgb[i + 2] = c.b;
    }
  }
}

// Eight bars of video, as test 3 draws them, across the width.
constexpr Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                          {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {31, 31, 31}};

TEST(TerminalView, BlanksOverTheKeyShowThePictureAndOnlyCharactersThatStandOutAreText) {
  Pc pc;
  pc._setvideomode(0x12);  // 640 × 480, 80 × 30 text cells of 8 × 16
  pc._settextcolor(0);
  pc._outtext(std::string(80 * 29, ' '));  // the screen blanked with spaces in the key colour
  pc._settextposition(5, 10);
  pc._outtext("HIDDEN");  // in the key colour too: the video shows through its dots
  pc._settextposition(30, 1);
  pc._settextcolor(15);
  pc._outtext("Does this display match the 1ST? (Y/N)");
  // The monitor: video keyed in wherever the VGA shows colour 0.
  RgbImage monitor = machine::plain_monitor(pc.vga().picture());
  const machine::VgaPicture vga = pc.vga().picture();
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (vga.at(x, y) == 0) paint(monitor, x, x + 1, y, y + 1, kBars[x / 80]);

  const GraphicsView view = screen_view(pc, monitor, 80, 30);
  ASSERT_EQ(view.cols, 80);
  ASSERT_EQ(view.rows, 30);
  for (int r = 0; r < 29; ++r) {
    for (int c = 0; c < 80; ++c) {
      EXPECT_EQ(view.at(c, r).ch, U' ') << c << "," << r;  // no text, not "HIDDEN"
      EXPECT_EQ(view.at(c, r).bg, kBars[c / 10]) << c << "," << r;
    }
  }
  // The question stands in white over the bars behind it.
  EXPECT_EQ(view.at(0, 29).ch, U'D');
  EXPECT_EQ(view.at(0, 29).fg, (Rgb{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(view.at(0, 29).bg, kBars[0]);
  EXPECT_EQ(view.at(13, 29).ch, U'p');
  EXPECT_EQ(view.at(13, 29).bg, kBars[1]);
  EXPECT_EQ(view.at(4, 29).ch, U' ');  // a blank of the question: the picture
  EXPECT_EQ(view.at(4, 29).fg, kBars[0]);
}

TEST(TerminalView, ATextScreensCellsShowWhatTheMonitorShowsThem) {
  Pc pc;
  pc.bios_set_mode(3);
  pc.poke_text(0, 'A');
  pc.poke_text(1, 0x8C);  // blinking light red on black
  pc.poke_text(2, ' ');
  pc.poke_text(3, 0x0C);
  RgbImage monitor = machine::plain_monitor(pc.vga().picture());
  paint(monitor, 9, 18, 0, 16, {0x20, 0x80, 0x20});  // video through the blank second cell
  // The A's dots as a monitor without the red channel shows them.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 9; ++x)
      if (pc.vga().picture().at(x, y) == 12) paint(monitor, x, x + 1, y, y + 1, {0, 0x55, 0x55});

  const GraphicsView view = screen_view(pc, monitor, 200, 100);
  ASSERT_EQ(view.cols, 80);
  ASSERT_EQ(view.rows, 25);
  EXPECT_EQ(view.at(0, 0).ch, U'A');
  EXPECT_TRUE(view.at(0, 0).blink);
  EXPECT_EQ(view.at(0, 0).fg, (Rgb{0, 0x55, 0x55}));
  EXPECT_EQ(view.at(1, 0).ch, U' ');
  EXPECT_EQ(view.at(1, 0).fg, (Rgb{0x20, 0x80, 0x20}));
  EXPECT_EQ(view.at(2, 0).bg, (Rgb{0, 0, 0}));
}

TEST(TerminalView, ThinDarkAndBrightFeaturesSurviveTheScalingAndEvenAreasKeepTheirMean) {
  RgbImage picture{640, 480, std::vector<std::uint8_t>(640 * 480 * 3)};
  paint(picture, 0, 640, 0, 480, {0xC0, 0x30, 0xC0});
  const Rgb band = area_colour(picture, 96, 104, 0, 10);
  EXPECT_EQ(band, (Rgb{0xC0, 0x30, 0xC0}));
  paint(picture, 100, 102, 0, 480, {0, 0, 0});  // two black dots at a switch
  EXPECT_EQ(area_colour(picture, 96, 104, 0, 10), (Rgb{0, 0, 0}));
  paint(picture, 0, 640, 205, 206, {0xFF, 0xFF, 0xFF});  // a one-dot white line
  EXPECT_EQ(area_colour(picture, 200, 208, 200, 210), (Rgb{0xFF, 0xFF, 0xFF}));
  // A gentle ramp is no feature: its mean.
  for (int x = 300; x < 308; ++x)
    paint(picture, x, x + 1, 300, 310, {static_cast<std::uint8_t>(100 + 2 * (x - 300)), 100, 100});
  EXPECT_EQ(area_colour(picture, 300, 308, 300, 310), (Rgb{107, 100, 100}));
}

// In 256 colours each of the PC's sixteen keeps its hue: the cube's nearest level in each
// channel (Light Blue 85,85,255 as 95,95,255, not the violet 95,0,215), the greys as greys.
TEST(TerminalView, InTwoHundredFiftySixColoursEachOfTheSixteenKeepsItsHue) {
  auto cube = [](int r, int g, int b) { return 16 + 36 * r + 6 * g + b; };
  auto grey = [](int v) { return 232 + (v - 8) / 10; };
  const int want[16] = {cube(0, 0, 0), cube(0, 0, 3), cube(0, 3, 0), cube(0, 3, 3),
                        cube(3, 0, 0), cube(3, 0, 3), cube(3, 1, 0), grey(168),
                        grey(88),      cube(1, 1, 5), cube(1, 5, 1), cube(1, 5, 5),
                        cube(5, 1, 1), cube(5, 1, 5), cube(5, 5, 1), cube(5, 5, 5)};
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(terminal_colour(machine::ega_colours()[static_cast<std::size_t>(i)],
                              TerminalColours::Palette256),
              want[i])
        << "colour " << i;
}

TEST(TerminalView, ColoursGoToTheNearestByEyeAndLightRedStaysRed) {
  const Rgb light_red{0xFF, 0x55, 0x55};
  EXPECT_EQ(terminal_colour(light_red, TerminalColours::Direct), 0xFF5555);
  EXPECT_EQ(terminal_colour(light_red, TerminalColours::Sixteen), 9);  // the terminal's bright red
  EXPECT_EQ(terminal_colour(light_red, TerminalColours::Eight), 1);
  EXPECT_EQ(terminal_colour({0xAA, 0x55, 0x00}, TerminalColours::Sixteen), 3);  // brown
  // In 256 colours: a red, green and blue alike, not an orange (green above blue).
  const int n = terminal_colour(light_red, TerminalColours::Palette256) - 16;
  ASSERT_TRUE(n >= 0 && n < 216) << n;
  EXPECT_EQ(n / 36, 5);
  EXPECT_EQ((n / 6) % 6, n % 6) << n;
  EXPECT_EQ(terminal_colour({0, 0, 0}, TerminalColours::Direct), 8);  // not the terminal's own 0
  EXPECT_EQ(terminal_colour({0x80, 0x80, 0x80}, TerminalColours::Palette256), 232 + 12);
  // A half block of one terminal colour is a blank; without colours, brightness decides.
  EXPECT_EQ(terminal_cell({kUpperHalf, {0xFF, 0x55, 0x55}, {0xFF, 0x56, 0x55}}, TerminalColours::Sixteen).ch, U' ');
  EXPECT_EQ(terminal_cell({kUpperHalf, {0, 0, 0}, {0xFF, 0xFF, 0xFF}}, TerminalColours::None).ch, U'\u2584');
}

// ---- The normal run, as the terminal shows its questions -----------------------------------------

// A question screen of a run: its text, the monitor's picture and the terminal's cells (80 × 24, a
// 256-colour terminal, as at a terminal of 80 × 25).
struct QuestionScreen {
  std::string question;
  RgbImage monitor;
  std::vector<TerminalCell> cells;
};

// The question on the screen, or "" when there is none: the text row or graphics text row that
// holds "(Y/N)".
std::string question_on(const Pc& pc) {
  const machine::Vga& vga = pc.vga();
  if (!vga.graphics()) {
    const std::string row = pc.row_text(24);
    return row.find("(Y/N)") != std::string::npos ? row : "";
  }
  const machine::VideoModeInfo& m = vga.mode();
  for (int r = 0; r < m.rows; ++r) {
    std::string row;
    for (int c = 0; c < m.cols; ++c) {
      const std::uint8_t ch = vga.text_cells()[static_cast<std::size_t>(r * m.cols + c)].ch;
      row += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ' ';
    }
    if (row.find("(Y/N)") != std::string::npos) return row;
  }
  return "";
}

// Types the key script and notes each question screen as the key answering it is taken.
class Watcher : public machine::Frontend {
 public:
  Watcher(machine::Machine& machine, ScriptFrontend& keys) : machine_(machine), keys_(keys) {}
  void key_needed(Pc& pc) override { keys_.key_needed(pc); }
  void key_wanted(Pc& pc) override { keys_.key_wanted(pc); }
  void poll(Pc& pc) override { keys_.poll(pc); }
  void key_taken(Pc& pc, machine::Key key) override {
    if (pc.screen_text().find("ERROR #V") != std::string::npos) error_box = true;
    if (std::string q = question_on(pc); !q.empty()) {
      QuestionScreen s{q, machine_.monitor(), {}};
      const GraphicsView view = screen_view(pc, s.monitor, 80, 24);
      for (const ViewCell& c : view.cells) s.cells.push_back(terminal_cell(c, TerminalColours::Palette256));
      screens.push_back(std::move(s));
    }
    keys_.key_taken(pc, key);
  }
  std::vector<QuestionScreen> screens;
  bool error_box = false;  // the program's own check showed a video error box

 private:
  machine::Machine& machine_;
  ScriptFrontend& keys_;
};

struct NormalRun {
  std::vector<QuestionScreen> screens;
  bool error_box = false;
};

NormalRun normal_run(const std::string& scenario) {
  const machine::Scenario s =
      scenario.empty() ? machine::Scenario{}
                       : machine::load_scenario(fs::path(KORAX_SCENARIOS_DIR) / scenario);
  machine::Machine machine(s, KORAX_TEST_DISK_DIR);
  // The standard sequence through the video tests (the audio tests show nothing new).
  std::string script = testsupport::slurp(fs::path(KORAX_KEYS_DIR) / "standard-sequence.keys");
  script = script.substr(0, script.find("# test 21"));
  script = script.substr(0, script.rfind('\n') + 1);
  ScriptFrontend keys(parse_key_script(script),
                      nullptr, nullptr,
                      [&machine](const CableAction& action) { change_cable(machine, action); });
  Watcher watcher(machine, keys);
  machine.pc().set_time_limit(600 * machine::kSecond);
  machine.pc().set_frontend(&watcher);
  try {
    diagnostics_program()(machine.pc());
  } catch (const machine::Halt&) {
  }
  machine.pc().set_frontend(nullptr);
  return {std::move(watcher.screens), watcher.error_box};
}

const std::vector<QuestionScreen>& healthy_run() {
  static const std::vector<QuestionScreen> screens = normal_run("").screens;
  return screens;
}

TEST(TerminalView, Test3sGraphicsQuestionShowsTheBarsOnTheHealthyCard) {
  const std::vector<QuestionScreen>& run = healthy_run();
  const auto q = std::find_if(run.begin(), run.end(), [](const QuestionScreen& s) {
    return s.question.find("Does this display match the 1ST?") != std::string::npos;
  });
  ASSERT_NE(q, run.end());
  // The upper rows: the bars, not black; several colours side by side.
  int lit = 0, cells = 0;
  std::set<int> colours;
  for (int r = 2; r < 20; ++r) {
    for (int c = 0; c < 80; ++c) {
      const TerminalCell& t = q->cells[static_cast<std::size_t>(r * 80 + c)];
      const int black = terminal_colour({0, 0, 0}, TerminalColours::Palette256);
      ++cells;
      lit += t.bg != black ? 1 : 0;
      colours.insert(t.bg);
    }
  }
  EXPECT_GT(lit, cells * 3 / 4);
  EXPECT_GE(colours.size(), 6u);
  // The question itself is there to read (a 40-column mode: each character in the first of its
  // two cells).
  std::u32string bottom;
  for (int c = 0; c < 80; ++c)
    if (const char32_t ch = q->cells[static_cast<std::size_t>(23 * 80 + c)].ch; ch != U' ') bottom += ch;
  EXPECT_NE(bottom.find(U"Doesthisdisplaymatchthe1ST?"), std::u32string::npos) << "bottom row";
}

// Test 4's stripes: the frame buffer's bands through every other cell's line character. A cell
// shows only colours its area of the monitor shows: where a band's edge passes behind a line
// character, the cell takes one band's colour, not a mix of the two (a dark block beside the
// line, like the black stripe the test asks about).
TEST(TerminalView, Test4sStripesShowOnlyColoursTheMonitorShowsThere) {
  const std::vector<QuestionScreen>& run = healthy_run();
  const auto q = std::find_if(run.begin(), run.end(), [](const QuestionScreen& s) {
    return s.question.starts_with("Is the display correct?");
  });
  ASSERT_NE(q, run.end());
  ASSERT_EQ(q->monitor.width, 720);
  ASSERT_EQ(q->cells.size(), 80u * 25u);
  int characters = 0;
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 80; ++c) {
      std::set<int> shown;
      for (int y = 16 * r; y < 16 * r + 16; ++y)
        for (int x = 9 * c; x < 9 * c + 9; ++x)
          shown.insert(terminal_colour(q->monitor.at(x, y), TerminalColours::Palette256));
      const TerminalCell& t = q->cells[static_cast<std::size_t>(r * 80 + c)];
      characters += t.ch != kUpperHalf && t.ch != U' ' ? 1 : 0;
      EXPECT_TRUE(shown.contains(t.fg)) << "cell " << c << "," << r << " foreground " << t.fg;
      EXPECT_TRUE(shown.contains(t.bg)) << "cell " << c << "," << r << " background " << t.bg;
    }
  }
  EXPECT_GE(characters, 24 * 40);  // the line characters are there
}

// The faults that show on the monitor: at each question where the monitor's picture differs
// from the healthy card's at the same question, the terminal's cells differ too. Two of them the
// program measures itself (test 5's black level, test 7's sampling) and stops at its error box
// before any question shows them.
struct Fault {
  const char* scenario;
  bool caught_by_the_program = false;
};

class FaultOnTheMonitor : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultOnTheMonitor, TheTerminalShowsADifferenceWhereTheMonitorDoes) {
  const std::vector<QuestionScreen>& healthy = healthy_run();
  const NormalRun run = normal_run(GetParam().scenario);
  const std::vector<QuestionScreen>& faulty = run.screens;
  // The k-th time a question is asked in one run against the k-th time in the other.
  std::map<std::string, std::vector<const QuestionScreen*>> asked;
  for (const QuestionScreen& s : healthy) asked[s.question].push_back(&s);
  std::map<std::string, std::size_t> seen;
  int differing = 0;
  for (const QuestionScreen& s : faulty) {
    const std::size_t k = seen[s.question]++;
    const auto it = asked.find(s.question);
    if (it == asked.end() || k >= it->second.size()) continue;
    const QuestionScreen& h = *it->second[k];
    // A difference no eye sees (black dots on the video's black, RGB 0 against 1) is none.
    const auto visibly_different = [](const RgbImage& a, const RgbImage& b) {
      if (a.width != b.width || a.rgb.size() != b.rgb.size()) return true;
      for (std::size_t i = 0; i < a.rgb.size(); ++i)
        if (std::abs(a.rgb[i] - b.rgb[i]) > 8) return true;
      return false;
    };
    if (!visibly_different(h.monitor, s.monitor)) continue;
    ++differing;
    EXPECT_NE(h.cells, s.cells) << "the terminal shows the same at: " << s.question;
  }
  if (GetParam().caught_by_the_program) {
    EXPECT_TRUE(run.error_box);
  } else {
    EXPECT_GT(differing, 0) << "no question's picture differs from the healthy card's";
  }
}

INSTANTIATE_TEST_SUITE_P(
    VideoFaults, FaultOnTheMonitor,
    ::testing::Values(Fault{"vga-red-stuck-off.json"}, Fault{"output-chroma-dead.json"},
                      Fault{"display-column-stuck.json"}, Fault{"double-scan-broken.json"},
                      Fault{"pel-clock-320-ignored.json"}, Fault{"switch-black-pels.json"},
                      Fault{"black-level-offset.json", true}, Fault{"sampling-dead.json", true},
                      Fault{"decoder-colour-stuck-on.json"}, Fault{"decoder-colour-stuck-off.json"},
                      Fault{"lines-350-broken.json"}, Fault{"two-colour-keying-broken.json"},
                      Fault{"window-position-ignored.json"}, Fault{"pattern-ram-stuck-bit.json"},
                      Fault{"input-protect-dead.json"}, Fault{"input-protect-deaf.json"},
                      Fault{"graphics-protect-dead.json"}, Fault{"expansion-dead.json"}),
    [](const ::testing::TestParamInfo<Fault>& info) {
      std::string name = info.param.scenario;
      name = name.substr(0, name.find('.'));
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
}  // namespace korax::host
