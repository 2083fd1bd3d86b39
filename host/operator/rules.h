#pragma once
// The rules, one per question: the question's entry of the README's table and the body that
// judges it from what was seen. Each group of tests keeps its part of the table beside the bodies
// (rules_tests_1_to_4.cpp, rules_test_6.cpp, rules_test_7.cpp, rules_test_8.cpp,
// rules_test_9.cpp, rules_audio.cpp); rules() puts them together in the diagnostics' order.

#include <span>
#include <string>
#include <vector>

#include "host/operator/automatic_operator.h"
#include "host/operator/seen.h"

namespace korax::op {

struct Rule {
  QuestionRule info;
  bool (*yes)(Seen&);
};

// Each group's rules, in the order of its questions.
std::span<const Rule> rules_tests_1_to_4();
std::span<const Rule> rules_test_6();
std::span<const Rule> rules_test_7();
std::span<const Rule> rules_test_8();
std::span<const Rule> rules_test_9();
std::span<const Rule> rules_audio();

// Every rule, test by test.
const std::vector<Rule>& rules();

// The rule of the question on the screen, or null when none reads well enough.
const Rule* find_rule(const std::vector<std::string>& text);

// Why a rule cannot measure the pictures it is given (the layout it expects is not there), or
// null when it can: a person who cannot make out what the question points to does not guess.
const char* cannot_make_out(const Rule& rule, const machine::RgbImage& first,
                            const machine::RgbImage& later);

}  // namespace korax::op
