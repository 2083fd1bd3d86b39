#include "host/operator/rules.h"

#include "host/operator/measures.h"
#include "host/operator/screen_map.h"
#include "host/operator/screen_reader.h"

namespace korax::op {

const std::vector<Rule>& rules() {
  static const std::vector<Rule> all = [] {
    std::vector<Rule> out;
    for (const auto group : {rules_tests_1_to_4(), rules_test_6(), rules_test_7(), rules_test_8(),
                             rules_test_9(), rules_audio()})
      out.insert(out.end(), group.begin(), group.end());
    return out;
  }();
  return all;
}

const char* cannot_make_out(const Rule& rule, const machine::RgbImage& first,
                            const machine::RgbImage& later) {
  if (first.width < 16 || first.height < 16) return "a picture too small to see";
  if (later.width != first.width || later.height != first.height)
    return "a picture that changed its size between the two looks";
  if (rule.info.text_screen && (first.width != screen::kWidth || first.height != screen::kHeight))
    return "a picture that is not the 80 x 25 text screen the question points into";
  return nullptr;
}

// The rule of the question on the screen: the one whose question reads best (the longest of
// those that read equally well: "(MODE 02)" tells the text screen's from the graphics
// screens'), among those whose further text reads too.
const Rule* find_rule(const std::vector<std::string>& text) {
  const Rule* asked = nullptr;
  double best = 0.8;
  for (const Rule& rule : rules()) {
    if (!rule.info.context.empty() && !has(text, rule.info.context)) continue;
    const double l = legible(text, rule.info.question);
    const bool longer_context = asked != nullptr && rule.info.context.size() > asked->info.context.size();
    if (l > best || (asked != nullptr && l == best &&
                     (rule.info.question.size() > asked->info.question.size() || longer_context)))
      asked = &rule, best = l;
  }
  return asked;
}

// The row of rows [from, to) that stands out: the one whose background (the most common colour
// of its cells right of the text, columns 50 to 59) differs from the colour most of the others

const std::vector<QuestionRule>& question_rules() {
  static const std::vector<QuestionRule> list = [] {
    std::vector<QuestionRule> out;
    for (const Rule& r : rules()) out.push_back(r.info);
    return out;
  }();
  return list;
}

std::optional<QuestionRule> identify_question(const std::vector<std::string>& text) {
  const Rule* r = find_rule(text);
  if (r == nullptr) return std::nullopt;
  return r->info;
}

}  // namespace korax::op
