// The walls of the tree: who may include whom, as one table. The libraries in CMake follow the
// same walls (machine/CMakeLists.txt), so that what the table keeps apart is linked apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_program.h"

namespace korax::walls {
namespace {

namespace fs = std::filesystem;

const fs::path kTreeRoot = fs::path(KORAX_SCENARIOS_DIR).parent_path();

// One wall. A file lies behind it when its path starts with `where` (and ends with `ending`, when
// one is given), unless it is one of `except`. With an `only` list the file may include its own
// folder (`where`) and those headers alone; `never` names what it may not include. A name that
// ends in "/" stands for everything in that folder.
struct Wall {
  std::string_view where;
  std::string_view ending;
  std::vector<std::string_view> only;
  std::vector<std::string_view> never;
  std::vector<std::string_view> except;
  std::string_view why;
};

const std::vector<Wall>& walls() {
  static const std::vector<Wall> table = {
      {"diag/", "", {"machine/pc.h"}, {}, {},
       "KORAX sees the machine only as the PC it runs on"},
      {"driver/", "", {"machine/kestrel.h"}, {}, {},
       "KORXINIT sees the boot-time kernel's services (and through them the PC's ports)"},
      {"machine/", "", {}, {"diag/", "driver/", "host/"}, {},
       "the machine knows nothing of the programs and the hosts"},
      {"machine/card/", "", {}, {"machine/pc.h", "machine/machine.h", "machine/pos_bus.h"}, {},
       "the card is plugged into a board (machine/device.h), not into the programs' PC, the "
       "assembled machine or the option-select bus that holds it"},
      {"machine/sources/", ".h",
       {"machine/device.h", "machine/rgb.h"}, {}, {},
       "the operator includes the sources: what they bring in is what the operator may see"},
      {"machine/sources/", "",
       {"machine/device.h", "machine/rgb.h", "machine/host_file.h", "machine/mix32.h"}, {}, {},
       "the sources stand beside the card and know nothing of it; they read their files and hash "
       "their noise"},
      {"host/operator/", "",
       {"machine/pc.h", "machine/device.h", "machine/keys.h", "machine/rgb.h",
        "machine/text_font.h", "machine/speakers.h", "machine/sources/", "host/disk/parrot.h",
        "host/disk/tune.h"},
       {}, {},
       "the operator sees the picture, hears the speakers, types (by the keys' names, keys.h) and "
       "knows the sources it plugged in and the project's own parrot and tune: never the card, "
       "the assembled machine or the launcher"},
      {"host/", "", {}, {"machine/card/"}, {"host/boot/boot.cpp"},
       "the hosts see the machine through Machine; only the boot host's dump looks inside the "
       "card"},
      {"host/launcher/", "", {}, {"host/launcher/launcher.h"},
       {"host/launcher/launcher.cpp", "host/launcher/diagnostics.cpp"},
       "the launcher's top file is not included by the parts it is made of"},
  };
  return table;
}

bool names(std::string_view name, std::string_view header) {
  return name.ends_with('/') ? header.starts_with(name) : header == name;
}

bool project_header(std::string_view header) {
  for (std::string_view top : {"diag/", "driver/", "machine/", "host/", "bench/", "fuzz/", "tests/"})
    if (header.starts_with(top)) return true;
  return false;
}

// What is wrong with `file` (a path from the tree's root) including `header`: one line for each
// wall it goes through, none when it may.
std::vector<std::string> wall_breaches(std::string_view file, std::string_view header) {
  std::vector<std::string> breaches;
  if (!project_header(header)) return breaches;
  for (const Wall& wall : walls()) {
    if (!file.starts_with(wall.where) || !file.ends_with(wall.ending)) continue;
    bool excepted = false;
    for (std::string_view e : wall.except) excepted = excepted || file == e;
    if (excepted) continue;
    bool wrong = false;
    if (!wall.only.empty() && !header.starts_with(wall.where)) {
      wrong = true;
      for (std::string_view o : wall.only) wrong = wrong && !names(o, header);
    }
    for (std::string_view n : wall.never) wrong = wrong || names(n, header);
    if (wrong)
      breaches.push_back(std::string(file) + " includes " + std::string(header) + ": " +
                         std::string(wall.why));
  }
  return breaches;
}

std::vector<std::string> quoted_includes(const std::string& text) {
  static const std::regex include(R"re(#include\s+"([^"]+)")re");
  std::vector<std::string> headers;
  for (std::sregex_iterator m(text.begin(), text.end(), include), end; m != end; ++m)
    headers.push_back((*m)[1]);
  return headers;
}

TEST(Walls, EveryFileOfTheTreeKeepsToTheTable) {
  std::vector<std::string> breaches;
  std::vector<int> behind(walls().size(), 0);
  int includes = 0;
  for (const char* top : {"diag", "driver", "machine", "host"}) {
    for (const auto& e : fs::recursive_directory_iterator(kTreeRoot / top)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string file = fs::relative(e.path(), kTreeRoot).generic_string();
      for (std::size_t i = 0; i < walls().size(); ++i)
        behind[i] += file.starts_with(walls()[i].where) && file.ends_with(walls()[i].ending);
      for (const std::string& header : quoted_includes(testsupport::slurp(e.path()))) {
        ++includes;
        for (std::string& b : wall_breaches(file, header)) breaches.push_back(std::move(b));
      }
    }
  }
  for (const std::string& b : breaches) ADD_FAILURE() << b;
  // Every wall stands in front of files (a folder renamed away would leave a wall guarding
  // nothing), and the includes were found at all.
  for (std::size_t i = 0; i < walls().size(); ++i)
    EXPECT_GE(behind[i], 2) << walls()[i].where << walls()[i].ending;
  EXPECT_GE(includes, 300);
}

// The table itself: what it lets through and what it stops.
TEST(Walls, TheTableStopsWhatCrossesAWallAndLetsTheRestThrough) {
  struct Case {
    const char* file;
    const char* header;
    bool breaches;
  } cases[] = {
      {"diag/shell/main.cpp", "machine/pc.h", false},
      {"diag/shell/main.cpp", "diag/adapter/regs.h", false},
      {"diag/shell/main.cpp", "machine/machine.h", true},
      {"diag/video/vram.cpp", "driver/korxinit.h", true},
      {"driver/frame.cpp", "machine/kestrel.h", false},
      {"driver/frame.cpp", "machine/pc.h", true},
      {"driver/frame.cpp", "diag/korax.h", true},
      {"machine/card/card.cpp", "machine/device.h", false},
      {"machine/card/card.cpp", "machine/pc.h", true},
      {"machine/card/card.cpp", "machine/pos_bus.h", true},
      {"machine/pos_bus.cpp", "machine/card/card.h", false},
      {"machine/card/audio.h", "machine/machine.h", true},
      {"machine/machine.cpp", "machine/card/card.h", false},
      {"machine/pc.cpp", "host/launcher/launcher.h", true},
      {"machine/sources/video_inputs.h", "machine/sources/ycc.h", false},
      {"machine/sources/video_inputs.h", "machine/mix32.h", true},
      {"machine/sources/video_inputs.cpp", "machine/mix32.h", false},
      {"machine/sources/line_input.h", "machine/pc.h", true},
      {"machine/sources/line_input.h", "machine/card/audio.h", true},
      {"host/operator/hearing.cpp", "machine/sources/line_input.h", false},
      {"host/operator/hearing.cpp", "host/disk/tune.h", false},
      {"host/operator/hearing.cpp", "machine/card/audio.h", true},
      {"host/operator/hearing.cpp", "machine/machine.h", true},
      {"host/operator/hearing.cpp", "host/launcher/launcher.h", true},
      {"host/operator/hearing.cpp", "machine/vga.h", true},
      {"host/boot/boot.cpp", "machine/card/card.h", false},
      {"host/boot/main.cpp", "machine/card/card.h", true},
      {"host/mkdisk.cpp", "machine/card/bitstream.h", true},
      {"host/launcher/cable_panel.cpp", "machine/card/card.h", true},
      {"host/launcher/cable_panel.cpp", "host/launcher/launcher.h", true},
      {"host/launcher/launcher.cpp", "host/launcher/cable_panel.h", false},
      {"host/launcher/diagnostics.cpp", "host/launcher/launcher.h", false},
      {"host/korax_main.cpp", "host/launcher/launcher.h", false},
      {"host/launcher/launcher.cpp", "ncursesw/curses.h", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!wall_breaches(c.file, c.header).empty(), c.breaches) << c.file << " " << c.header;
}

// Of the PC the operator uses only the keyboard and the clock: it types, waits and reads the
// time, and never looks at the programs' screen, ports or files.
TEST(Walls, TheOperatorUsesOfThePcOnlyTheKeyboardAndTheClock) {
  const std::regex pc_use(R"((?:^|[^/\w])pc\.(\w+))");
  int files = 0;
  for (const auto& e : fs::directory_iterator(kTreeRoot / "host/operator")) {
    ++files;
    const std::string text = testsupport::slurp(e.path());
    for (std::sregex_iterator m(text.begin(), text.end(), pc_use), end; m != end; ++m) {
      const std::string member = (*m)[1];
      EXPECT_TRUE(member == "type_key" || member == "idle_until" || member == "now")
          << e.path().filename() << " uses pc." << member;
    }
  }
  EXPECT_GE(files, 4);
}

}  // namespace
}  // namespace korax::walls
