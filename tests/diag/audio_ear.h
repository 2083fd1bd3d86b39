#pragma once
// An operator who answers the audio tests' questions by ear: from the speakers' signal alone, as
// a person at the speakers would, one rule per question; any other wait for a key (an error box,
// a controls screen) gets Enter. It reads the question from the bottom row of the screen, and
// keeps every screen it waited at.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/speakers.h"
#include "tests/diag/diag_fixture.h"

namespace korax::diag::testing {

using machine::Nanos;
using machine::SpeakerTape;

// The mono signal's level in frames of 20 ms over [from, to): its envelope.
inline std::vector<double> envelope(const SpeakerTape& tape, Nanos from, Nanos to) {
  constexpr Nanos kFrame = 20 * machine::kMilli;
  std::vector<double> out;
  for (Nanos t = from; t + kFrame <= to; t += kFrame) {
    const double l = tape.rms(0, t, t + kFrame), r = tape.rms(1, t, t + kFrame);
    out.push_back(std::sqrt((l * l + r * r) / 2));
  }
  return out;
}

// The best normalised correlation of two envelopes, one shifted against the other by up to
// `lags` frames either way.
inline double best_match(const std::vector<double>& a, const std::vector<double>& b, int lags) {
  double best = -1;
  for (int lag = -lags; lag <= lags; ++lag) {
    std::vector<double> x, y;
    for (int i = 0; i < static_cast<int>(a.size()); ++i) {
      const int j = i + lag;
      if (j < 0 || j >= static_cast<int>(b.size())) continue;
      x.push_back(a[static_cast<std::size_t>(i)]);
      y.push_back(b[static_cast<std::size_t>(j)]);
    }
    if (x.size() < 10) continue;
    const auto mean = [](const std::vector<double>& v) {
      double s = 0;
      for (double e : v) s += e;
      return s / static_cast<double>(v.size());
    };
    const double mx = mean(x), my = mean(y);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      sxy += (x[i] - mx) * (y[i] - my);
      sxx += (x[i] - mx) * (x[i] - mx);
      syy += (y[i] - my) * (y[i] - my);
    }
    if (sxx > 0 && syy > 0) best = std::max(best, sxy / std::sqrt(sxx * syy));
  }
  return best;
}

class EarOperator : public machine::Frontend {
 public:
  static constexpr double kHeard = 0.01;  // rms: clearly sounding
  static constexpr Nanos kListen = 3 * machine::kSecond;

  explicit EarOperator(machine::Speakers& speakers) : speakers_(speakers) {}

  struct Answer {
    std::string question;
    char key;
    Nanos at;
  };
  std::vector<Answer> answers;
  std::vector<Screen> waits;
  SpeakerTape tape;
  int enters_left = 40;  // a run that keeps asking for Enter is stopped

  void start(Pc& pc) { speakers_.listen(&tape, pc.now()); }
  ~EarOperator() override { speakers_.stop_listening(&tape); }

  void key_needed(Pc& pc) override {
    waits.push_back(Screen::of(pc));
    speakers_.catch_up(pc.now());
    // The question stands before the "F1=HELP" at column 72; an error box over it wants Enter.
    std::string question = waits.back().text(24, 0, 72);
    question.erase(question.find_last_not_of(' ') + 1);
    const bool box = waits.back().text(21, 27, 24) == "Press Enter to Continue.";
    if (const auto rule = rules().find(question); !box && rule != rules().end()) {
      const char key = rule->second(*this, pc.now()) ? 'Y' : 'N';
      answers.push_back({question, key, pc.now()});
      pc.type_key(testing::key(key), true);
      return;
    }
    if (enters_left-- == 0) throw Halt{Halt::Reason::KeysExhausted};
    pc.type_key(kEnter, true);
  }
  void poll(Pc&) override {}

  // The keys given to the questions, in order.
  std::string keys() const {
    std::string s;
    for (const Answer& a : answers) s += a.key;
    return s;
  }

 private:
  using Rule = std::function<bool(const EarOperator&, Nanos now)>;

  double level(int channel, Nanos now) const { return tape.rms(channel, now - kListen, now); }
  // The time of the question asked before the last one.
  Nanos previous_question() const { return answers.empty() ? 0 : answers.back().at; }

  static const std::map<std::string, Rule>& rules() {
    static const std::map<std::string, Rule> table = {
        // Sound on the right and (nearly) nothing on the left.
        {"Did you hear Right Channel audio? (Y/N)",
         [](const EarOperator& e, Nanos now) {
           const double l = e.level(0, now), r = e.level(1, now);
           return r > kHeard && l < 0.25 * r;
         }},
        {"Did you hear Left Channel audio?  (Y/N)",
         [](const EarOperator& e, Nanos now) {
           const double l = e.level(0, now), r = e.level(1, now);
           return l > kHeard && r < 0.25 * l;
         }},
        // Line audio on both speakers.
        {"Did you hear line audio? (Y/N)",
         [](const EarOperator& e, Nanos now) {
           return e.level(0, now) > kHeard && e.level(1, now) > kHeard;
         }},
        // What played now sounds like what was heard before the last question.
        {"Did you hear the same audio from the previous step? (Y/N)",
         [](const EarOperator& e, Nanos now) {
           const Nanos before = e.previous_question();
           if (e.level(0, now) < kHeard && e.level(1, now) < kHeard) return false;
           const auto played = envelope(e.tape, now - kListen, now);
           const auto heard = envelope(e.tape, before - kListen, before);
           return best_match(heard, played, 15) > 0.7;
         }},
    };
    return table;
  }

  machine::Speakers& speakers_;
};

}  // namespace korax::diag::testing
