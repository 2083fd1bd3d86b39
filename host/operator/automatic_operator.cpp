// The operator's eyes and judgement: a question's two looks, the rule that judges them, and the
// answer it gives. Its hands are in hands.cpp, the rules in rules*.cpp.

#include "host/operator/automatic_operator.h"

#include "host/operator/rules.h"
#include "host/operator/screen_reader.h"
#include "host/operator/seen.h"

namespace korax::op {

using machine::Nanos;
using machine::RgbImage;

// False means either N or that no judgement was possible; only the reason tells them apart.
bool judge_picture(const RgbImage& first, const RgbImage& later, std::string& reason) {
  const std::vector<std::string> text = read_screen(first);
  const Rule* rule = find_rule(text);
  if (rule == nullptr) {
    reason = "no question on the screen";
    return false;
  }
  // Checked before the rule runs, since the rule measures places that these pictures may lack.
  if (const char* why = cannot_make_out(*rule, first, later)) {
    reason = "q" + std::to_string(rule->info.number) + ": cannot make out " + why;
    return false;
  }
  const Ears deaf;
  Remembered nothing;
  Seen seen{.first = first, .later = later, .text = text, .ears = deaf, .memory = nothing};
  const bool yes = rule->yes(seen);
  reason = "q" + std::to_string(rule->info.number) + ": " + seen.note;
  return yes;
}

AutomaticOperator::AutomaticOperator(Senses senses, Mode mode)
    : senses_(std::move(senses)), mode_(mode) {}

AutomaticOperator::~AutomaticOperator() {
  // The speakers were given the address of ears_, so it is withdrawn before the member is
  // destroyed; they must still exist at this point.
  if (listening_) senses_.speakers->stop_listening(&ears_);
}

void AutomaticOperator::look_after(machine::Pc& pc, double seconds, RgbImage& picture) {
  // The clock moves first, so the look shows the screen after the wait.
  pc.idle_until(pc.now() + static_cast<Nanos>(seconds * machine::kSecond));
  senses_.look(picture);
}

// Returns false before any time passes or key is given when no rule matches the text; otherwise it
// gives one key or stops.
bool AutomaticOperator::question(machine::Pc& pc, const RgbImage& first,
                                 const std::vector<std::string>& text, Nanos asked) {
  const Rule* rule = find_rule(text);
  if (rule == nullptr) return false;
  if (senses_.speakers != nullptr) senses_.speakers->catch_up(pc.now());
  look_after(pc, kSecondLook, later_);
  const RgbImage& later = later_;
  // The wait moved the clock, so the speakers are brought up to date again before the rule
  // consults ears_.
  if (senses_.speakers != nullptr) senses_.speakers->catch_up(pc.now());
  // stop does not return, so a picture that cannot be made out never gets a Y or N.
  if (const char* why = cannot_make_out(*rule, first, later))
    stop("q" + std::to_string(rule->info.number) + ": cannot make out " + why,
         std::string(rule->info.question));
  // last_key_ still holds the time of the previous key, as this answer has not gone in yet, while
  // now includes the wait for the second look.
  Seen seen{.first = first,
            .later = later,
            .text = text,
            .ears = ears_,
            .since = last_key_,
            .asked = asked,
            .now = pc.now(),
            .memory = memory_,
            .senses = &senses_};
  // Must run before the step is built: the note and regions reported with the key come from seen.
  const bool yes = rule->yes(seen);
  give(pc, {std::string(rule->info.question), rule->info.number, yes ? "Y" : "N", seen.note,
            std::move(seen.regions)});
  return true;
}

std::string AutomaticOperator::answers() const {
  std::string out;
  for (const Step& s : steps)
    if (s.question != 0) out += s.key;
  return out;
}

}  // namespace korax::op
