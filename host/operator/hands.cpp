// The operator's hands: what it does at each wait for a key. The end of the run and the error
// boxes, the screens that need no judgement (the sign-on, help and controls, test 5's cable
// prompts), the test menu, and the questions, which go to the rules. Keys are given by their
// names in the machine's key table, the one the launcher's key scripts use.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

#include "host/operator/automatic_operator.h"
#include "host/operator/measures.h"
#include "host/operator/rules.h"
#include "host/operator/screen_map.h"
#include "host/operator/screen_reader.h"
#include "host/operator/seen.h"
#include "machine/keys.h"

namespace korax::op {

namespace {

using machine::Nanos;
using machine::Rgb;
using machine::RgbImage;

// Arrow keys towards one item of the test menu before the operator gives up on its highlight
// (the menu has 13 rows), and keys to one unchanged screen before it stops (decided: more than
// any screen of the diagnostics takes, the test menu's way across included).
constexpr int kMenuMoves = 26;
constexpr int kUnchangedKeys = 40;

// The row of rows [from, to) that stands out: the one whose background (the most common colour
// of its cells right of the text, columns 50 to 59) differs from the colour most of the others
// share. The menu's highlight is such a row whatever colours the VGA shows; -1 when no single
// row stands out.
int highlighted_row(const RgbImage& m, const std::vector<std::string>& text, int from, int to) {
  const int cell_w = m.width / screen::kColumns;
  const int cell_h = m.height / std::max<int>(1, static_cast<int>(text.size()));
  std::vector<Rgb> backgrounds;
  to = std::min(to, m.height / std::max(1, cell_h));
  if (cell_w < 1 || cell_h < 1 || to <= from) return -1;
  for (int r = from; r < to; ++r) {
    std::map<std::uint32_t, int> counts;
    for (int y = r * cell_h; y < (r + 1) * cell_h; ++y)
      for (int x = screen::menu::kGroundFrom * cell_w; x < screen::menu::kGroundTo * cell_w; ++x) {
        const Rgb c = m.at(x, y);
        ++counts[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
      }
    const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
      return a.second < b.second;
    });
    backgrounds.push_back({static_cast<std::uint8_t>(most->first >> 16),
                           static_cast<std::uint8_t>(most->first >> 8),
                           static_cast<std::uint8_t>(most->first)});
  }
  const auto apart = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 48;
  };
  int lit = -1;
  for (std::size_t i = 0; i < backgrounds.size(); ++i) {
    std::size_t alike = 0;
    for (const Rgb b : backgrounds) alike += !apart(b, backgrounds[i]);
    if (alike == 1 && 2 * (backgrounds.size() - 1) >= backgrounds.size()) {
      if (lit >= 0) return -1;
      lit = from + static_cast<int>(i);
    }
  }
  return lit;
}

// The test menu's choices, in order: the video group and the video controls, the audio menu,
// the audio controls and the audio group, then back to DOS.
constexpr std::string_view kMenuPlan[] = {
    " 0 - Run tests 1 through 9", "10 - Video Controls", "11 - AUDIO TEST MENU",
    "24 - Audio Controls",        "20 - Run tests 21 through 23", "26 - RETURN TO DOS",
};

}  // namespace

void AutomaticOperator::give(machine::Pc& pc, Step step) {
  steps.push_back(step);
  if (on_step) on_step(steps.back());
  last_key_ = pc.now();
  pc.type_key(machine::key_for_token(step.key).value(), true);
}

void AutomaticOperator::stop(std::string why, const std::string& screen) {
  stopped_ = std::move(why);
  steps.push_back({screen, 0, "", stopped_});
  if (on_step) on_step(steps.back());
  throw machine::Halt{machine::Halt::Reason::OperatorGaveUp};
}

// In the test menu: move the highlight to the plan's next item and choose it. False when the
// screen is not the menu.
bool AutomaticOperator::menu_step(machine::Pc& pc, const RgbImage& picture,
                                  const std::vector<std::string>& text) {
  if (!has(text, "Use the Up and Down Arrow keys")) return false;
  if (menu_plan_ >= std::size(kMenuPlan)) stop("the test menu again after its last choice", "test menu");
  const std::string_view target = kMenuPlan[menu_plan_];
  int target_row = -1;
  using namespace screen::menu;
  for (int r = kFirstRow; r < static_cast<int>(text.size()) && r < kEndRow; ++r)
    if (legible({text[static_cast<std::size_t>(r)]}, target) >= 0.9) target_row = r;
  const int lit_row = highlighted_row(picture, text, kFirstRow, kEndRow);
  if (target_row < 0) stop("the test menu without the item \"" + std::string(target) + "\"", "test menu");
  if (lit_row == target_row) {
    ++menu_plan_;
    menu_moves_ = 0;
    give(pc, {trimmed(std::string(target)), 0, "Enter", "the item is highlighted"});
  } else {
    // The highlight moves a row a key: a menu of 13 rows needs at most 12 keys each way; one that
    // does not follow the keys (or none that stands out) stops the run rather than press on.
    if (++menu_moves_ > kMenuMoves)
      stop(format("the test menu's highlight did not reach \"%s\" after %d keys",
                  trimmed(std::string(target)).c_str(), kMenuMoves),
           "test menu");
    give(pc, {"test menu", 0, lit_row >= 0 && lit_row > target_row ? "Up" : "Down",
              "towards \"" + trimmed(std::string(target)) + "\""});
  }
  return true;
}

void AutomaticOperator::key_needed(machine::Pc& pc) {
  if (!listening_ && senses_.speakers != nullptr) {
    senses_.speakers->listen(&ears_, pc.now());
    listening_ = true;
  }
  const Nanos asked = pc.now();
  look_after(pc, kGlance, first_);
  const RgbImage& first = first_;
  const std::vector<std::string> text = read_screen(first);
  stop_if_unchanged(text);

  // The end of the run and the error boxes first, then the screens that need no judgement,
  // the test menu, the questions, and the prompts; anything else stops the operator.
  if (end_or_error_box(pc, text) || fixed_screen(pc, text) || menu_step(pc, first, text) ||
      question(pc, first, text, asked))
    return;
  for (const std::string& row : text)
    if (row.find("(Y/N)") != std::string::npos)
      stop("no rule for the question \"" + trimmed(row) + "\"", trimmed(row));
  if (has(text, "Press Enter to continue") || has(text, "Press Enter to Continue")) {
    give(pc, {"prompt", 0, "Enter", ""});
    return;
  }
  const std::string first_row = first_text_row(text);
  stop("a screen it cannot make out (\"" + first_row + "\")", first_row);
}

void AutomaticOperator::stop_if_unchanged(const std::vector<std::string>& text) {
  // A screen that does not change whatever the operator types: it stops rather than type on.
  if (text == last_text_ && !text.empty()) {
    if (++unchanged_ >= kUnchangedKeys) {
      const std::string first_row = first_text_row(text);
      stop(format("the screen stayed the same after %d keys (\"%s\")", kUnchangedKeys,
                  first_row.substr(0, 80).c_str()),
           first_row);
    }
  } else {
    last_text_ = text;
    unchanged_ = 0;
  }
}

bool AutomaticOperator::end_or_error_box(machine::Pc& pc, const std::vector<std::string>& text) {
  for (const std::string& row : text)
    if (row.find("DIAGNOSTICS HAS") != std::string::npos) {
      verdict = trimmed(row);
      steps.push_back({verdict, 0, "", ""});
      if (on_step) on_step(steps.back());
      throw machine::Halt{machine::Halt::Reason::OperatorFinished};
    }
  for (const std::string& row : text) {
    const std::size_t at = row.find("ERROR #");
    if (at == std::string::npos) continue;
    std::string code = row.substr(at + 7);
    code = code.substr(0, code.find(' '));
    codes.push_back(code);
    // Factory mode asks whether to go on after a bring-up error: no, the run stops at it.
    if (has(text, "Continue? (Y/N).")) {
      give(pc, {"error box " + code, 0, "N", "Continue? (Y/N): no, the run stops at the error"});
    } else {
      give(pc, {"error box " + code, 0, "Enter", ""});
    }
    return true;
  }
  return false;
}

bool AutomaticOperator::fixed_screen(machine::Pc& pc, const std::vector<std::string>& text) {
  if (has(text, "Diagnostics Version")) {
    const char* key = mode_ == Mode::Advanced ? "^A" : mode_ == Mode::Factory ? "^F" : "Enter";
    give(pc, {"sign-on", 0, key,
              mode_ == Mode::Advanced ? "advanced mode" : mode_ == Mode::Factory ? "factory mode"
                                                                                  : "normal mode"});
    return true;
  }
  if (has(text, "PRESS THE ESC KEY TO CONTINUE.") || has(text, "ESC=RETURN")) {
    give(pc, {"help or controls", 0, "Esc", ""});
    return true;
  }
  if (has(text, "ENTER TO CONTINUE") && has(text, "LEFT&RIGHT ARROW=CHANGE CONTROL")) {
    give(pc, {"audio controls", 0, "Enter", ""});
    return true;
  }
  if (has(text, "CONNECTOR PROBLEM!") || has(text, "ALL USED")) {
    if (follows_cable_prompts && senses_.cable) {
      senses_.cable(2, false);
      v3_unplugged_ = true;
    }
    give(pc, {has(text, "ALL USED") ? "all inputs used" : "connector problem", 0, "Enter",
              follows_cable_prompts ? "unplugged V3" : "left the cables as they are"});
    return true;
  }
  if (has(text, "NOTE!!!")) {
    if (v3_unplugged_ && senses_.cable) senses_.cable(2, true);
    give(pc, {"reconnect", 0, "Enter", v3_unplugged_ ? "plugged V3 back" : ""});
    v3_unplugged_ = false;
    return true;
  }
  if (has(text, "Do want to print and plot the sine waves?")) {
    give(pc, {"print and plot the sine waves?", 0, "N", "no plots"});
    return true;
  }
  return false;
}


}  // namespace korax::op
