// Scenario files: which card the machine has, where, and on which DOS. Every key is checked; an
// unknown key or a bad value stops the run with a message naming the key.

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "machine/machine.h"

namespace korax::machine {

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& key, const std::string& what) {
  throw ScenarioError("scenario: '" + key + "' " + what);
}

int integer_in(const json& value, const std::string& key, int lo, int hi) {
  if (!value.is_number_integer()) fail(key, "must be an integer from " + std::to_string(lo) +
                                               " to " + std::to_string(hi));
  const auto v = value.get<long long>();
  if (v < lo || v > hi) {
    fail(key, "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  return static_cast<int>(v);
}

// "HH:MM:SS.hh" (or "HH:MM:SS") to hundredths of a second since midnight.
std::uint32_t time_of_day(const json& value, const std::string& key) {
  const char* const what = "must be a time of day \"HH:MM:SS.hh\" before 24:00:00.00";
  if (!value.is_string()) fail(key, what);
  const std::string s = value.get<std::string>();
  unsigned h = 0, m = 0, sec = 0, hun = 0;
  char tail = 0;
  int n = std::sscanf(s.c_str(), "%2u:%2u:%2u.%2u%c", &h, &m, &sec, &hun, &tail);
  const bool with_hundredths = n == 4 && s.size() == 11;
  n = with_hundredths ? n : std::sscanf(s.c_str(), "%2u:%2u:%2u%c", &h, &m, &sec, &tail);
  if (!with_hundredths && !(n == 3 && s.size() == 8)) fail(key, what);
  if (h > 23 || m > 59 || sec > 59 || hun > 99) fail(key, what);
  return h * 360000 + m * 6000 + sec * 100 + hun;
}

void no_other_keys(const json& object, const std::string& prefix,
                   std::initializer_list<const char*> known) {
  for (const auto& [k, v] : object.items()) {
    bool ok = false;
    for (const char* name : known) ok = ok || k == name;
    if (!ok) throw ScenarioError("scenario: unknown key '" + prefix + k + "'");
  }
}

}  // namespace

Scenario parse_scenario(const std::string& json_text) {
  json doc;
  try {
    doc = json::parse(json_text);
  } catch (const json::parse_error& e) {
    throw ScenarioError(std::string("scenario: not valid JSON: ") + e.what());
  }
  if (!doc.is_object()) throw ScenarioError("scenario: the file must hold one JSON object");
  no_other_keys(doc, "", {"dos_version", "time_of_day", "card"});

  Scenario s;
  if (doc.contains("dos_version")) {
    const json& v = doc["dos_version"];
    if (!v.is_array() || v.size() != 2) fail("dos_version", "must be [major, minor]");
    s.dos_version = {static_cast<std::uint8_t>(integer_in(v[0], "dos_version", 0, 255)),
                     static_cast<std::uint8_t>(integer_in(v[1], "dos_version", 0, 255))};
  }
  if (doc.contains("time_of_day")) s.time_of_day = time_of_day(doc["time_of_day"], "time_of_day");
  if (doc.contains("card")) {
    const json& c = doc["card"];
    if (c.is_null()) {
      s.card.reset();
    } else {
      if (!c.is_object()) fail("card", "must be an object or null");
      no_other_keys(c, "card.", {"slot", "pos4"});
      CardScenario card;
      if (c.contains("slot")) card.slot = integer_in(c["slot"], "card.slot", 0, 7);
      if (c.contains("pos4")) {
        card.pos4 = static_cast<std::uint8_t>(integer_in(c["pos4"], "card.pos4", 0, 255));
      }
      s.card = card;
    }
  }
  return s;
}

Scenario load_scenario(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw ScenarioError("scenario: cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return parse_scenario(text.str());
}

}  // namespace korax::machine
