#pragma once
// The scenario reader's checks of one JSON value: each returns the value read or throws
// ScenarioError with a message that names the key and says what it must be. Shared by the
// scenario file's reader and the card's fault table.

#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>

#include "machine/excerpt.h"
#include "machine/machine.h"

namespace korax::machine::scenario_json {

using nlohmann::json;

[[noreturn]] inline void fail(const std::string& key, const std::string& what) {
  throw ScenarioError("scenario: '" + key + "' " + what);
}

inline int integer_in(const json& value, const std::string& key, int lo, int hi) {
  if (!value.is_number_integer() || value.get<long long>() < lo || value.get<long long>() > hi) {
    fail(key, "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  return static_cast<int>(value.get<long long>());
}

inline void no_other_keys(const json& object, const std::string& prefix,
                          std::initializer_list<const char*> known) {
  for (const auto& [k, v] : object.items()) {
    bool ok = false;
    for (const char* name : known) ok = ok || k == name;
    if (!ok) throw ScenarioError("scenario: unknown key '" + excerpt(prefix + k) + "'");
  }
}

// A number of seconds (integer or fraction, 0 to `max_s`) as virtual nanoseconds.
inline Nanos seconds_in(const json& value, const std::string& key, double max_s) {
  const std::string what = "must be a number of seconds from 0 to " + std::to_string(int(max_s));
  if (!value.is_number()) fail(key, what);
  const double v = value.get<double>();
  if (!(v >= 0 && v <= max_s)) fail(key, what);
  return static_cast<Nanos>(v * kSecond + 0.5);
}

inline double number_in(const json& value, const std::string& key, double lo, double hi) {
  char what[96];
  std::snprintf(what, sizeof what, "must be a number from %g to %g", lo, hi);
  if (!value.is_number()) fail(key, what);
  const double v = value.get<double>();
  if (!(v >= lo && v <= hi)) fail(key, what);
  return v;
}

inline bool flag(const json& value, const std::string& key) {
  if (!value.is_boolean()) fail(key, "must be true or false");
  return value.get<bool>();
}

// One of the listed words; its index.
inline int word_in(const json& value, const std::string& key, std::span<const char* const> words) {
  std::string list;
  for (const char* w : words) list += std::string(list.empty() ? "" : ", ") + '"' + w + '"';
  if (value.is_string()) {
    for (std::size_t i = 0; i < words.size(); ++i)
      if (value.get<std::string>() == words[i]) return static_cast<int>(i);
  }
  fail(key, "must be one of " + list);
}
inline int word_in(const json& value, const std::string& key,
                   std::initializer_list<const char*> words) {
  return word_in(value, key, std::span<const char* const>(words.begin(), words.size()));
}

// [first, last] within lo…hi.
inline std::pair<int, int> range_in(const json& value, const std::string& key, int lo, int hi) {
  const std::string what = "must be [first, last] with " + std::to_string(lo) +
                           " <= first <= last <= " + std::to_string(hi);
  if (!value.is_array() || value.size() != 2) fail(key, what);
  const int first = integer_in(value[0], key, lo, hi);
  const int last = integer_in(value[1], key, lo, hi);
  if (first > last) fail(key, what);
  return {first, last};
}

// An object whose keys are all among `known`.
inline const json& object_in(const json& value, const std::string& key,
                             std::initializer_list<const char*> known) {
  if (!value.is_object()) fail(key, "must be an object");
  no_other_keys(value, key + ".", known);
  return value;
}

// An object's member that must be there.
inline const json& required(const json& object, const char* name, const std::string& key) {
  if (!object.contains(name)) fail(key + "." + name, "is required");
  return object[name];
}

inline Chip chip_named(const json& value, const std::string& key) {
  return static_cast<Chip>(word_in(value, key, {"6300", "9051", "8444"}));
}

}  // namespace korax::machine::scenario_json
