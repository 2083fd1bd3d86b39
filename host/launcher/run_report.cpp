/*
 * Builds the account of a diagnostics run by reading the emulated screen: which test is up, which
 * questions and error boxes were answered, and how it ended. ObservedFrontend stands around a real
 * front end and passes each call to the report before the inner one. There poll recognises titles
 * and set_current moves from test to test, starting and stopping the sound tape; key_taken files
 * answers and boxes under the current test. current_ is an index into tests_, or -1 between tests,
 * and the other records refer back to a test by its index or number.
 */
#include "host/launcher/run_report.h"

#include <cctype>

#include "host/launcher/page_media.h"
#include "host/launcher/snapshot.h"
#include "host/launcher/transcript.h"
#include "host/operator/automatic_operator.h"
#include "machine/vga.h"

namespace korax::host {

namespace {

bool contains(const std::vector<std::string>& rows, std::string_view what) {
  for (const std::string& row : rows)
    if (row.find(what) != std::string::npos) return true;
  return false;
}

// A row of a box without its sides and the blanks around its text.
std::string box_text(std::string row) {
  // Each side is several bytes in UTF-8 and becomes one blank, so a row such as "║  PASSED  ║"
  // ends up as "PASSED".
  for (const std::string_view side : {"\u2502", "\u2551"})
    for (std::size_t at; (at = row.find(side)) != std::string::npos;) row.replace(at, side.size(), " ");
  const std::size_t first = row.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return row.substr(first, row.find_last_not_of(' ') - first + 1);
}

// The test whose screen is up, by its title; -1 for a screen of no test (the menu); 0 when the
// screen says nothing either way. The title stands on row 0; test 23 writes a line to standard
// output at the bottom, which scrolls its title away and brings its heading to row 0.
int title_of(const machine::Pc& pc) {
  for (int row = 0; row < 2; ++row) {
    const std::string text = pc.row_text(row);
    // This must be looked for before the general marks below: the title contains "TEST #" itself
    // and would be read as test 12, where 10 is wanted.
    if (text.find("QUORVANE VIDEO ADAPTER DIAGNOSTICS TEST #12") != std::string::npos) return 10;
    if (text.find("QUORVANE AUDIO") != std::string::npos) return 24;
    if (row == 0 && text.find("    Audio Loop Back") != std::string::npos) return 23;
    if (row == 1 && text.find("QUORVANE VIDEO ADAPTER DIAGNOSTICS") != std::string::npos)
      return -1;  // the test menu
    // The digits right after the mark are the number: "TEST  #7" gives 7. The bound on n stops a
    // long run of digits before it can overflow, and a mark with no number is passed over.
    for (const std::string_view mark : {"TEST  #", "TEST #"}) {
      const std::size_t at = text.find(mark);
      if (at == std::string::npos) continue;
      int n = 0;
      for (std::size_t i = at + mark.size();
           i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 1000; ++i)
        n = n * 10 + (text[i] - '0');
      if (n > 0) return n;
    }
  }
  return 0;
}

}  // namespace

// In a graphics mode the rows come from the text cells, with anything outside printable ASCII as a
// blank, so box sides vanish there but words can still be found.
std::vector<std::string> screen_rows(const machine::Pc& pc) {
  std::vector<std::string> rows;
  const machine::Vga& vga = pc.vga();
  if (!vga.graphics()) {
    for (int r = 0; r < machine::Pc::kTextRows; ++r) rows.push_back(pc.row_text(r));
    return rows;
  }
  const auto& cells = vga.text_cells();
  const int cols = vga.mode().cols;
  for (int r = 0; r < vga.mode().rows; ++r) {
    std::string row;
    for (int c = 0; c < cols; ++c) {
      const std::uint8_t ch = cells[static_cast<std::size_t>(r * cols + c)].ch;
      row.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ' ');
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string_view answered_by_text(AnsweredBy by) {
  switch (by) {
    case AnsweredBy::AutomaticOperator: return "the automatic operator";
    case AnsweredBy::KeyScript: return "the key script";
    case AnsweredBy::Terminal: return "a person at the terminal";
    case AnsweredBy::Window: return "a person at the window";
    case AnsweredBy::WebPage: return "a person at the web page";
  }
  return "";
}

RunReport::~RunReport() {
  // The speakers hold a pointer to this report while listening_ is set, so they must still exist
  // here.
  if (listening_) media_.speakers->stop_listening(this);
}

void RunReport::fail_current() {
  if (current_ >= 0) tests_[static_cast<std::size_t>(current_)].failed = true;
}

std::string RunReport::verdict() const {
  // Empty means no end screen was seen, which is neither a pass nor a failure.
  if (!end_screen_) return "";
  return end_screen_->find("SUCCESSFULLY") != std::string::npos ? "passed" : "failed";
}

// Tests 21 and 22 are heard: the speakers are listened to while one of them is up.
static bool heard_test(int number) { return number == 21 || number == 22; }

// The one place where current_ changes, which keeps end times and listening in step with it.
// Repeating the same index does nothing, so a test's end is not overwritten.
void RunReport::set_current(int index, machine::Nanos now) {
  if (index == current_) return;
  if (current_ >= 0) {
    Test& left = tests_[static_cast<std::size_t>(current_)];
    left.end = now;
    if (listening_) {
      // Sound up to `now` is delivered while this report still listens, so the end of the test
      // reaches its tape.
      media_.speakers->catch_up(now);
      media_.speakers->stop_listening(this);
      listening_ = false;
    }
  }
  current_ = index;
  if (index >= 0 && media_.speakers != nullptr && tape_seconds_ < kMostTapeSeconds &&
      heard_test(tests_[static_cast<std::size_t>(index)].number)) {
    // The tape is pushed before listening starts, because hear writes to the last tape.
    tapes_.push_back({static_cast<std::size_t>(index), now, 0, {}, {}});
    media_.speakers->listen(this, now);
    listening_ = true;
  }
}

// Appends a block to the newest tape. The limit on tape_seconds_ covers all tapes together and is
// tested before the block is added, so the last block may run past it.
void RunReport::hear(const machine::SpeakerBlock& block) {
  if (tapes_.empty() || block.count == 0 || tape_seconds_ >= kMostTapeSeconds) return;
  Tape& tape = tapes_.back();
  if (tape.left.empty()) {
    // The first block's own start replaces the time the test came up, so sample 0 is the first
    // sound heard.
    tape.start = block.start;
    tape.rate = block.rate;
  } else if (block.rate != tape.rate) {
    return;  // the card's timing changed under the test: the tape keeps its first rate
  }
  // A gap (silence no block covers) is kept as silence, so that a position is a time.
  const auto expected = static_cast<std::size_t>(
      std::llround(static_cast<double>(block.start - tape.start) * tape.rate / 1e9));
  // At 16000 samples a second, a block starting 2 s after the tape belongs at sample 32000; if the
  // tape holds 16000, another 16000 zeros go in first. A gap of 960000 samples or more is not
  // filled. Added silence does not count towards tape_seconds_.
  if (expected > tape.left.size() && expected - tape.left.size() < 60 * 16000) {
    tape.left.resize(expected, 0.0f);
    tape.right.resize(expected, 0.0f);
  }
  tape.left.insert(tape.left.end(), block.left, block.left + block.count);
  tape.right.insert(tape.right.end(), block.right, block.right + block.count);
  tape_seconds_ += static_cast<double>(block.count) / block.rate;
}

// Null when there is nothing to look with or the run's allowance of pictures is used up; callers
// keep their record without a picture then.
std::shared_ptr<const KeptPicture> RunReport::picture() {
  if (!media_.look || pictures_ >= kMostPictures) return nullptr;
  ++pictures_;
  machine::RgbImage seen;
  media_.look(seen);
  auto kept = std::make_shared<KeptPicture>();
  kept->width = seen.width;
  kept->height = seen.height;
  kept->png = page_png(seen);
  return kept;
}

void RunReport::poll(const machine::Pc& pc) {
  if (pc.vga().graphics()) return;  // the text screen behind a graphics mode is not shown
  const int title = title_of(pc);
  // An unreadable title changes nothing, so a test stays current while its title is scrolled away
  // or covered.
  if (title == 0) return;
  if (title < 0) {
    set_current(-1, pc.now());
    return;
  }
  // Polling the same screen again adds no test. Going back to the menu in between does: 5, 5,
  // menu, 5 gives two entries for test 5.
  if (current_ >= 0 && tests_[static_cast<std::size_t>(current_)].number == title) return;
  tests_.push_back({title, false, pc.now()});
  set_current(static_cast<int>(tests_.size()) - 1, pc.now());
}

void RunReport::key_needed(const machine::Pc& pc) {
  poll(pc);
  for (const std::string& row : screen_rows(pc)) {
    const std::size_t at = row.find("DIAGNOSTICS HAS");
    if (at == std::string::npos) continue;
    const std::string line = box_text(row);
    // The end screen's picture (the last time it came up).
    if (auto kept = picture()) {
      end_picture_ = std::move(kept);
      end_picture_is_end_screen_ = true;
    }
    end_screen_ = line;
    set_current(-1, pc.now());
  }
}

// Has to run while the screen the key answers is still up, since question, box and test are all
// read from it. An error box is handled before any question and ends the call.
void RunReport::key_taken(const machine::Pc& pc, machine::Key key) {
  poll(pc);
  const std::vector<std::string> rows = screen_rows(pc);
  const char ch = static_cast<char>(std::toupper(key.ascii));
  // The start screen's key sets the mode once: Enter, Ctrl-A or Ctrl-F. Later keys cannot change
  // it.
  if (contains(rows, "Diagnostics Version") && !mode_) {
    if (key.ascii == 0x0D) mode_ = "normal";
    if (key.ascii == 0x01) mode_ = "advanced";
    if (key.ascii == 0x06) mode_ = "factory";
  }
  const int test = current_ >= 0 ? tests_[static_cast<std::size_t>(current_)].number : -1;
  // An error box takes one key: Enter, or in factory mode Y or N to "Continue?".
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t mark = rows[r].find("ERROR #");
    if (mark == std::string::npos) continue;
    const bool continue_box = contains(rows, "Continue? (Y/N).");
    // A key the box does not accept records nothing, and the pending reason and regions are kept
    // for the one that does.
    if (!(continue_box ? ch == 'Y' || ch == 'N' : key.ascii == 0x0D)) return;
    // Skips the 7 characters of "ERROR #" and stops at the next blank: "ERROR #2105 x" gives 2105.
    // The message is taken from two rows further down.
    std::string code = rows[r].substr(mark + 7);
    code = code.substr(0, code.find(' '));
    const std::string message = r + 2 < rows.size() ? box_text(rows[r + 2]) : "";
    boxes_.push_back({static_cast<int>(boxes_.size()) + 1, code, message, test, pc.now(), picture()});
    fail_current();
    // Cleared so that a reason meant for this key is not attached to the next question.
    reason_.clear();
    regions_.clear();
    return;
  }
  if (ch != 'Y' && ch != 'N') return;
  const std::optional<op::QuestionRule> asked = op::identify_question(rows);
  if (!asked) return;
  // A front end that gives no reason of its own: the key was typed, by a script or a person.
  std::string why = reason_;
  // An automatic answer without a reason keeps it empty, as nobody typed it.
  if (why.empty() && by_ != AnsweredBy::AutomaticOperator)
    why = "typed by " + std::string(answered_by_text(by_));
  questions_.push_back({asked->number, std::string(asked->question), ch, std::move(why), test,
                        pc.now(), by_, std::move(regions_), picture()});
  if (ch == 'N') fail_current();
  reason_.clear();
  // A moved-from vector need not be empty, so it is cleared explicitly.
  regions_.clear();
}

// Passes count only while test 23 is current, and are tied to that entry of tests_, so a second
// run of the test keeps its own.
void RunReport::loop_pass(machine::Nanos at, const std::vector<std::uint16_t>& slots) {
  if (current_ < 0 || tests_[static_cast<std::size_t>(current_)].number != 23 ||
      loop_passes_.size() >= kMostLoopPasses)
    return;
  loop_passes_.push_back({static_cast<std::size_t>(current_), at, slots});
}

void RunReport::sources(std::string scenario_name, std::string scenario_text,
                        std::string keys_text) {
  scenario_name_ = std::move(scenario_name);
  scenario_text_ = std::move(scenario_text);
  keys_text_ = std::move(keys_text);
}

void RunReport::run_ended(const machine::Pc& pc) {
  set_current(-1, pc.now());
  // The end screen's picture is kept if there is one; otherwise the last screen of the run is
  // taken, as for a run stopped early.
  if (!end_picture_is_end_screen_)
    if (auto kept = picture()) end_picture_ = std::move(kept);
}

void ObservedFrontend::key_needed(machine::Pc& pc) {
  if (report_) report_->key_needed(pc);
  inner_.key_needed(pc);
}

void ObservedFrontend::poll(machine::Pc& pc) {
  if (report_) report_->poll(pc);
  inner_.poll(pc);
}

// The report and the transcript read the screen before the inner front end gets the key and may
// act on it.
void ObservedFrontend::key_taken(machine::Pc& pc, machine::Key key) {
  if (report_) report_->key_taken(pc, key);
  if (transcript_) transcript_->key_taken(pc, key, note_);
  // The note belongs to this one key, and is dropped even when there is no transcript.
  note_.clear();
  if (snapshots_) snapshots_->key_taken();
  inner_.key_taken(pc, key);
}

}  // namespace korax::host
