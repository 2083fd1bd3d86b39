#pragma once
// The automatic operator: a person at the monitor and the speakers who runs the diagnostics by
// what the screen shows and the speakers play. Each time the program waits for a key it takes a
// moment, looks at the composed picture (RGB pixels), reads the text on it, and answers: the
// sign-on key of its mode, Enter on prerequisites, prompts and error boxes, Esc on a help box or
// a controls screen, the arrows and Enter in the test menu, and Y or N to a question by the
// question's rule, which looks at the places the question points to or listens to what the
// speakers played. It does as test 5 asks with the cables (unplug V3, and plug it back when
// told), unless told not to. At the end-of-run screen it stops the machine; at a question it has
// no rule for, or a screen it cannot make out, it stops too and says why, rather than guess.
//
// It knows nothing else of the machine: its eyes are a picture of the monitor, its ears the
// speakers' signal, its hands the keyboard (the Pc's type-ahead and clock, through the front-end
// hooks) and the video cables. The rules, one per question, are in one table whose parts stand
// beside their bodies, test by test (rules_*.cpp); question_rules() lists them. The places on the
// screens they look at are in screen_map.h, the measures they take in measures.h, and what the
// operator does at each screen in hands.cpp.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/operator/hearing.h"
#include "machine/pc.h"
#include "machine/rgb.h"
#include "machine/sources/line_input.h"
#include "machine/sources/video_inputs.h"
#include "machine/speakers.h"

namespace korax::op {

// The path the operator takes at the sign-on: the standard sequence, or the test menu.
enum class Mode { Normal, Advanced, Factory };

// What the operator has of the machine besides the keyboard: its eyes, its ears, its hands on
// the cables, and what it knows of the sources on its table (never the card or its faults).
struct Senses {
  std::function<void(machine::RgbImage&)> look;    // the picture on the monitor now
  machine::Speakers* speakers = nullptr;           // what it listens to (none: deaf)
  std::function<void(int input, bool plug)> cable;  // takes a video input's cable (0 to 2:
                                                    // V1 to V3) out, or puts it back
  // The picture the source plugged into video input 0-2 sends at a virtual time, as it leaves
  // the source; none where nothing with a picture is plugged in (or nothing is known).
  std::function<std::optional<machine::SourceFrame>(int input, machine::Nanos t)> source;
  // What the source on line input 0 or 1 plays at a time in seconds (silence where none).
  std::function<machine::Stereo(int input, double seconds)> line;
};

// One question's rule as the README lists it.
struct QuestionRule {
  int number;                 // the question's step number (10, 11, 30 … 221)
  std::string_view question;  // its text as the screen shows it
  std::string_view context;   // more text that must be on the screen too, or empty
  std::string_view measure;   // what is measured, where, and the threshold
  // The rule measures places of the 80 × 25 text screen (720 × 400 dots); on any other picture
  // it cannot make out what the question points to.
  bool text_screen = true;
};
const std::vector<QuestionRule>& question_rules();

// The rule of the question a screen's text asks, if any reads well enough on it.
std::optional<QuestionRule> identify_question(const std::vector<std::string>& text);

// Judges a question about the picture by its rule from two looks at the screen, half a second
// apart, the text read from the first: Y (true) or N, and what was measured ("cannot make out"
// in `reason`, and N, where the pictures lack the layout the rule measures). What the operator
// remembers between questions (test 3's first bars) starts empty; the audio questions hear
// nothing here.
bool judge_picture(const machine::RgbImage& first, const machine::RgbImage& later,
                   std::string& reason);

// What the operator remembers from one question to the next (empty at the start).
struct Remembered {
  std::vector<int> bars;            // the colour classes of test 3's first bars, left to right
  machine::Nanos line_heard = -1;     // when the line audio question came up
  machine::Nanos line_answered = -1;  // and when it was answered: the playback comes after
};

// A part of the monitor's picture a rule measured, in its dots, with what was measured there.
struct Region {
  int x = 0, y = 0, width = 0, height = 0;
  std::string label;
};

class AutomaticOperator : public machine::Frontend {
 public:
  AutomaticOperator(Senses senses, Mode mode = Mode::Normal);
  ~AutomaticOperator() override;
  AutomaticOperator(const AutomaticOperator&) = delete;
  AutomaticOperator& operator=(const AutomaticOperator&) = delete;

  // One key the operator gave, and why.
  struct Step {
    std::string screen;  // the question, or what the screen was
    int question = 0;    // the question's number; 0 for any other screen
    std::string key;     // the key's name in the machine's key table ("Y", "N", "Enter",
                         // "Esc", "Down", "Up", "^A", "^F"); empty for the screen it stopped at
    std::string seen;    // what the rule measured
    std::vector<Region> regions = {};  // where it measured, if a rule says (optional)
  };
  std::vector<Step> steps;
  std::vector<std::string> codes;  // the codes of the error boxes, in order
  std::string verdict;             // the end-of-run screen's line
  bool follows_cable_prompts = true;
  // Called with each step as the key goes in (and with the last one when it stops).
  std::function<void(const Step&)> on_step;

  // Why the operator stopped before an end-of-run screen: empty while it has not.
  const std::string& stopped() const { return stopped_; }

  void key_needed(machine::Pc& pc) override;
  void poll(machine::Pc&) override {}

  // The answers given, as a string of Y and N.
  std::string answers() const;

 private:
  // Waits `seconds` of virtual time, then looks at the monitor.
  void look_after(machine::Pc& pc, double seconds, machine::RgbImage& picture);
  void give(machine::Pc& pc, Step step);
  [[noreturn]] void stop(std::string why, const std::string& screen);
  bool menu_step(machine::Pc& pc, const machine::RgbImage& picture,
                 const std::vector<std::string>& text);
  // The steps of key_needed, in its order; each gives a key and returns true when the screen
  // is its own.
  void stop_if_unchanged(const std::vector<std::string>& text);
  bool end_or_error_box(machine::Pc& pc, const std::vector<std::string>& text);
  bool fixed_screen(machine::Pc& pc, const std::vector<std::string>& text);
  bool question(machine::Pc& pc, const machine::RgbImage& first,
                const std::vector<std::string>& text, machine::Nanos asked);

  Senses senses_;
  Mode mode_;
  Ears ears_;
  machine::RgbImage first_, later_;  // the two looks at a screen (buffers used again)
  bool listening_ = false;
  Remembered memory_;  // what earlier questions left for later ones
  bool v3_unplugged_ = false;
  std::size_t menu_plan_ = 0;  // the next item of the test menu to choose
  int menu_moves_ = 0;         // arrow keys given towards it so far
  std::vector<std::string> last_text_;  // the text of the screen the last key went to
  int unchanged_ = 0;                   // keys given since that text last changed
  machine::Nanos last_key_ = -1;        // when the last key went in
  std::string stopped_;
};

}  // namespace korax::op
