// The run report's writer on any screen the program could show and any key it could take. The
// input is a list of steps, a line each, its first byte saying what the step does:
//
//   T r text     put the text's bytes (code page 437) on text row r % 25 from column 0
//   M m          set video mode m (a BIOS mode number; one the VGA lacks changes nothing)
//   G r c text   the graphics library writes the text at row r, column c (each a byte, wrapped)
//   P            the screen is looked at          W   the program waits for a key
//   K a s        the program takes the key with ASCII a and scan code s
//   R text       the reason the front end gives for its next answer (the front ends word their
//                reasons in printable ASCII: other bytes are left out)
//   S n          n × 10 ms of virtual time pass
//
// Whatever the steps, the report must be JSON that writes out (strings valid UTF-8) and reads back
// as itself, shaped as the README's --report section says, and telling a consistent story: error
// boxes numbered from 1, a test that showed a box or got an N marked failed, the clocks in order.

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/harness.h"
#include "host/launcher/run_report.h"
#include "machine/pc.h"

namespace {

using korax::fuzz::require;
using nlohmann::json;

bool one_of(const json& value, std::initializer_list<const char*> names) {
  return value.is_string() &&
         std::ranges::any_of(names, [&](const char* n) { return value.get<std::string>() == n; });
}

// A test number or null, as a question or a box names the test it came in.
bool test_or_null(const json& value) {
  return value.is_null() || (value.is_number_integer() && value.get<int>() > 0);
}

// A clock reading: a number, not before 0 and not after the run's end.
bool clock(const json& value, double end) {
  return value.is_number() && value.get<double>() >= 0 && value.get<double>() <= end;
}

void check_report(const json& report) {
  require(report.is_object() && report.size() == 9, "the report has its nine fields",
          report.dump());
  const double end = report.at("virtual_seconds").get<double>();
  require(end >= 0, "the run's virtual time is not negative");
  require(report.at("mode").is_null() || one_of(report.at("mode"), {"normal", "advanced", "factory"}),
          "the mode is null or one of the three", report.dump());
  require(report.at("end_screen").is_null() == report.at("verdict").is_null(),
          "a verdict goes with an end screen, and only with one", report.dump());
  require(report.at("verdict").is_null() || one_of(report.at("verdict"), {"passed", "failed"}),
          "the verdict is passed or failed", report.dump());
  require(report.at("ended").is_string(), "how the run ended is a string");

  const json& tests = report.at("tests");
  require(tests.is_array(), "tests are a list");
  double last = 0;
  for (const json& t : tests) {
    require(t.at("test").is_number_integer() && t.at("test").get<int>() > 0,
            "a test is named by its number", t.dump());
    require(one_of(t.at("result"), {"passed", "failed"}), "a test passed or failed", t.dump());
    require(clock(t.at("virtual_seconds"), end) && t.at("virtual_seconds").get<double>() >= last,
            "tests come up in the order of the clock", t.dump());
    last = t.at("virtual_seconds").get<double>();
  }
  // The test a box or an N came in failed; the report names it by number, so some test of that
  // number must have failed.
  const auto failed = [&](const json& number) {
    return number.is_null() || std::ranges::any_of(tests, [&](const json& t) {
             return t.at("test") == number && t.at("result") == "failed";
           });
  };

  const json& boxes = report.at("error_boxes");
  require(boxes.is_array(), "error boxes are a list");
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const json& b = boxes[i];
    require(b.at("number") == i + 1, "error boxes are numbered from 1 in order", b.dump());
    require(b.at("code").is_string() &&
                b.at("code").get<std::string>().find(' ') == std::string::npos,
            "a box's code is one word", b.dump());
    require(b.at("message").is_string(), "a box's message is a string", b.dump());
    require(test_or_null(b.at("test")) && failed(b.at("test")),
            "the test a box came in failed", b.dump());
    require(clock(b.at("virtual_seconds"), end), "a box's time lies within the run", b.dump());
  }

  const json& questions = report.at("questions");
  require(questions.is_array(), "questions are a list");
  for (const json& q : questions) {
    require(q.at("question").is_number_integer(), "a question is named by its number", q.dump());
    require(q.at("text").is_string() && q.at("reason").is_string(), "a question's texts", q.dump());
    require(one_of(q.at("answer"), {"Y", "N"}), "a question is answered Y or N", q.dump());
    require(test_or_null(q.at("test")) && (q.at("answer") == "Y" || failed(q.at("test"))),
            "the test a question was answered N in failed", q.dump());
    require(clock(q.at("virtual_seconds"), end), "a question's time lies within the run", q.dump());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::machine::Pc;
  const std::string_view input = korax::fuzz::text_of(data, size);
  Pc pc;
  korax::host::RunReport report;

  for (std::size_t at = 0; at < input.size();) {
    std::size_t eol = input.find('\n', at);
    if (eol == std::string_view::npos) eol = input.size();
    const std::string_view step = input.substr(at, eol - at);
    at = eol + 1;
    if (step.empty()) continue;
    const std::string_view arg = step.substr(1);
    const auto byte = [&](std::size_t i) {
      return i < arg.size() ? static_cast<std::uint8_t>(arg[i]) : std::uint8_t{0};
    };
    switch (step[0]) {
      case 'T': {
        const int row = byte(0) % Pc::kTextRows;
        const std::string_view text = arg.substr(std::min<std::size_t>(1, arg.size()));
        const auto cols = static_cast<std::size_t>(pc.text_cols());
        for (std::size_t c = 0; c < text.size() && c < cols; ++c) {
          const auto cell = static_cast<std::uint32_t>((row * pc.text_cols() + static_cast<int>(c)) * 2);
          pc.poke_text(cell, static_cast<std::uint8_t>(text[c]));
          pc.poke_text(cell + 1, 0x07);
        }
        break;
      }
      case 'M':
        pc._setvideomode(byte(0));
        break;
      case 'G':
        pc._settextposition(static_cast<std::int16_t>(byte(0) % 30 + 1),
                            static_cast<std::int16_t>(byte(1) % 80 + 1));
        pc._outtext(arg.substr(std::min<std::size_t>(2, arg.size())));
        break;
      case 'P':
        report.poll(pc);
        break;
      case 'W':
        report.key_needed(pc);
        break;
      case 'K':
        report.key_taken(pc, {byte(0), byte(1)});
        break;
      case 'R': {
        std::string why;
        for (const char c : arg)
          if (c >= 0x20 && c < 0x7F) why.push_back(c);
        report.reason(why);
        break;
      }
      case 'S':
        pc.idle_until(pc.now() + byte(0) * 10 * korax::machine::kMilli);
        break;
      default:
        break;
    }
  }

  const json written = report.json("keys used up", pc.now(), 0.25);
  std::string text;
  try {
    text = written.dump(2);
  } catch (const json::exception& e) {
    require(false, "the report writes out as JSON", e.what());
  }
  json reread;
  try {
    reread = json::parse(text);
  } catch (const json::exception& e) {
    require(false, "the written report reads back", e.what());
  }
  require(reread == written, "the written report reads back as itself", text);
  check_report(reread);
  return 0;
}
