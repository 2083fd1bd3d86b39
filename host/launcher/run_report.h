#pragma once
// The run report: what a run showed, in order, as the screen showed it. It watches the program's
// screen through the front end's hooks: the title of each test as it comes up (looked at every
// poll, so that tests that ask nothing are seen too), each question answered (the question read
// from the screen, the key, who gave it and the reason the front end gave), each error box when
// its key is taken, and the end-of-run screen.
//
// This is the one model of the run; two writers turn it into a file: run_report_json.cpp (the
// JSON object of --report FILE.json) and run_report_html.cpp (the page of --report FILE.html).
// For the page the report also keeps, when asked to (keep_media), what a person saw and heard:
// the monitor's picture at each answer, at each error box and at the end, the speakers while
// tests 21 and 22 are on the screen, and test 23's loop-back as the machine's probe records it.
//
// A test failed when an error box was shown or a question was answered N while it was on the
// screen; it passed otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/operator/automatic_operator.h"
#include "machine/pc.h"
#include "machine/rgb.h"
#include "machine/speakers.h"

namespace korax::host {

// Who typed the keys of a run.
enum class AnsweredBy { AutomaticOperator, KeyScript, Terminal, Window, WebPage };
// "the automatic operator", "the key script", "a person at the terminal", "a person at the window", "a person at the web page".
std::string_view answered_by_text(AnsweredBy by);

// A picture as the page shows it: PNG bytes (made smaller when the picture is mostly live video)
// and the monitor's size, in whose dots regions are given.
struct KeptPicture {
  int width = 0, height = 0;
  std::string png;
};

class RunReport : private machine::SpeakerListener {
 public:
  RunReport() = default;
  ~RunReport() override;
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  struct Test {
    int number;
    bool failed;
    machine::Nanos at;
    machine::Nanos end = -1;  // when another screen replaced it; -1 while it was up at the end
  };
  struct Question {
    int number;
    std::string text;
    char answer;  // 'Y' or 'N'
    std::string reason;
    int test;  // -1: none
    machine::Nanos at;
    AnsweredBy by;
    std::vector<op::Region> regions;  // where the automatic operator measured
    std::shared_ptr<const KeptPicture> picture;
  };
  struct ErrorBox {
    int number;
    std::string code, message;
    int test;  // -1: during the bring-up
    machine::Nanos at;
    std::shared_ptr<const KeptPicture> picture;
  };
  // The speakers while test 21 or 22 was up (one tape a time the test came up).
  struct Tape {
    std::size_t test;  // index into tests()
    machine::Nanos start = 0;
    double rate = 0;
    std::vector<float> left, right;
  };
  // One pass of test 23's loop-back: the 2,100 slots of its rows when it stopped.
  struct LoopPass {
    std::size_t test;  // index into tests()
    machine::Nanos at;
    std::vector<std::uint16_t> slots;
  };

  // ---- What the front end tells -------------------------------------------------------------
  // The program's screen looked at: a test's title may have come up.
  void poll(const machine::Pc& pc);
  // The program waits for a key: the end-of-run screen may be up.
  void key_needed(const machine::Pc& pc);
  // The program took a key: the answer to a question, an error box, the sign-on's choice.
  void key_taken(const machine::Pc& pc, machine::Key key);
  // Why the front end gives the next Y or N.
  void reason(std::string why) { reason_ = std::move(why); }
  // Where the automatic operator measured for the next Y or N.
  void regions(std::vector<op::Region> where) { regions_ = std::move(where); }
  // Who types the keys.
  void answered_by(AnsweredBy by) { by_ = by; }

  // ---- What a page needs besides ----------------------------------------------------------------
  // The monitor to take pictures of and the speakers to listen to (either may be empty).
  struct Media {
    std::function<void(machine::RgbImage&)> look;
    machine::Speakers* speakers = nullptr;
  };
  void keep_media(Media media) { media_ = std::move(media); }
  // The loop-back's probe: a pass ended at `at` leaving these slots.
  void loop_pass(machine::Nanos at, const std::vector<std::uint16_t>& slots);
  // The scenario (its file's name and text) and the key script's text, as given.
  void sources(std::string scenario_name, std::string scenario_text, std::string keys_text);
  // The run ended: the last picture, the speakers' last sound.
  void run_ended(const machine::Pc& pc);

  // ---- The writers --------------------------------------------------------------------------------
  // The JSON object (run_report_json.cpp), with how the run ended and the clocks at its end.
  nlohmann::json json(const std::string& ended, machine::Nanos virtual_end,
                      double wall_seconds) const;

  const std::optional<std::string>& mode() const { return mode_; }
  const std::vector<Test>& tests() const { return tests_; }
  const std::vector<Question>& questions() const { return questions_; }
  const std::vector<ErrorBox>& error_boxes() const { return boxes_; }
  const std::optional<std::string>& end_screen() const { return end_screen_; }
  // "passed" or "failed" by the end screen; empty without one.
  std::string verdict() const;
  const std::vector<Tape>& tapes() const { return tapes_; }
  const std::vector<LoopPass>& loop_passes() const { return loop_passes_; }
  const std::string& scenario_name() const { return scenario_name_; }
  const std::string& scenario_text() const { return scenario_text_; }
  const std::string& keys_text() const { return keys_text_; }
  AnsweredBy by() const { return by_; }
  // The end screen's picture, or the last screen's when the run ended before it.
  const std::shared_ptr<const KeptPicture>& end_picture() const { return end_picture_; }
  bool end_picture_is_end_screen() const { return end_picture_is_end_screen_; }
  // Pictures taken; beyond a bound the rest of a long session goes without.
  static constexpr std::size_t kMostPictures = 400;
  static constexpr std::size_t kMostLoopPasses = 64;
  static constexpr double kMostTapeSeconds = 600;

 private:
  void fail_current();
  void set_current(int index, machine::Nanos now);
  std::shared_ptr<const KeptPicture> picture();
  void hear(const machine::SpeakerBlock& block) override;

  std::optional<std::string> mode_;
  std::vector<Test> tests_;
  int current_ = -1;  // index into tests_ of the test on the screen, -1 for none
  std::vector<Question> questions_;
  std::vector<ErrorBox> boxes_;
  std::optional<std::string> end_screen_;
  std::string reason_;
  std::vector<op::Region> regions_;
  AnsweredBy by_ = AnsweredBy::Terminal;

  Media media_;
  std::size_t pictures_ = 0;
  std::shared_ptr<const KeptPicture> end_picture_;
  bool end_picture_is_end_screen_ = false;
  bool listening_ = false;
  double tape_seconds_ = 0;
  std::vector<Tape> tapes_;
  std::vector<LoopPass> loop_passes_;
  std::string scenario_name_, scenario_text_, keys_text_;
};

// The text a person reads on the program's screen now, a string a row: the text screen in text
// modes; in graphics modes what the graphics library wrote (titles, questions).
std::vector<std::string> screen_rows(const machine::Pc& pc);

// A front end seen by a report, and (for a front end that does not keep them itself) by the
// transcript and the snapshots. Everything goes on to `inner`.
class ObservedFrontend : public machine::Frontend {
 public:
  ObservedFrontend(machine::Frontend& inner, RunReport* report, class Transcript* transcript,
                   class Snapshots* snapshots)
      : inner_(inner), report_(report), transcript_(transcript), snapshots_(snapshots) {}

  // A line for the transcript under the next key taken.
  void note(std::string line) { note_ = std::move(line); }

  void key_needed(machine::Pc& pc) override;
  void key_wanted(machine::Pc& pc) override { inner_.key_wanted(pc); }
  void poll(machine::Pc& pc) override;
  void key_taken(machine::Pc& pc, machine::Key key) override;
  void bell(machine::Pc& pc) override { inner_.bell(pc); }
  // The report looks at the screen as the wait begins (key_needed); the screen does not change
  // while the program waits.
  machine::Nanos idle_poll_due(const machine::Pc& pc) const override { return inner_.idle_poll_due(pc); }

 private:
  machine::Frontend& inner_;
  RunReport* report_;
  Transcript* transcript_;
  Snapshots* snapshots_;
  std::string note_;
};

}  // namespace korax::host
