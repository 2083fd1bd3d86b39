/*
 * Deals a list of cases out to several machines and puts their results back together. share()
 * picks one machine's cases and list_mark() hashes the whole list's names; summary_json() writes a
 * finished shard as JSON, and join_shards() reads one such file per folder through read_summary().
 * A case's index, its place in the whole list, travels through the JSON, so that the joined runs
 * can be checked for gaps and sorted back. A refused summary or set of shards ends in false with
 * the reason in `why`.
 */
#include "host/catalogue/shards.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "machine/excerpt.h"
#include "machine/host_file.h"

namespace korax::catalogue {

namespace {

using nlohmann::json;

// A summary holds a few hundred bytes a run: 64 MiB is some hundreds of thousands of runs.
constexpr std::size_t kLargestSummary = std::size_t{64} << 20;

json strings(const std::vector<std::string>& v) { return json(v); }

// Lenient, unlike the checks on the required fields: a value that is not an array gives an empty
// list, and entries that are not strings are dropped.
std::vector<std::string> strings_of(const json& j) {
  std::vector<std::string> out;
  if (j.is_array())
    for (const json& s : j)
      if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

bool read_summary_fields(const fs::path& folder, Shard& s, std::string& why);

// One folder's summary, read and checked for its fields. False, with the reason.
bool read_summary(const fs::path& folder, Shard& s, std::string& why) {
  try {
    // value() throws when a field is there with a type it cannot convert, such as "jobs": "two";
    // an absent field takes its default and throws nothing.
    return read_summary_fields(folder, s, why);
  } catch (const json::exception&) {  // a field of another type
    why = "--merge " + machine::path_text(folder) + ": " + machine::path_text(folder / kShardSummary) +
          " is not a shard's summary";
    return false;
  }
}

// Fills `s` as it goes, so after a false it may hold part of a summary; join_shards() passes a
// fresh Shard for each folder.
bool read_summary_fields(const fs::path& folder, Shard& s, std::string& why) {
  const fs::path file = folder / kShardSummary;
  const auto text = machine::read_text_file(file, kLargestSummary, why);
  if (!text) {
    why = "--merge " + machine::path_text(folder) + ": " + machine::path_text(file) + " " + why;
    return false;
  }
  // With exceptions off, malformed text gives a discarded value, which the check below refuses.
  const json doc = json::parse(*text, nullptr, false);
  // The upper bound keeps the later get<int>() in range, and 0 is refused because shards count
  // from 1. contains() comes first since operator[] on a const object needs the key to exist.
  const auto is_count = [&](const char* key) {
    return doc.contains(key) && doc[key].is_number_unsigned() && doc[key].get<std::uint64_t>() >= 1 &&
           doc[key].get<std::uint64_t>() <= 1'000'000'000;
  };
  if (doc.is_discarded() || !doc.is_object() || !is_count("shard") || !is_count("shards") ||
      !doc.contains("scenarios") || !doc["scenarios"].is_number_unsigned() ||
      !doc.contains("list") || !doc["list"].is_string() || !doc.contains("runs") ||
      !doc["runs"].is_array()) {
    why = "--merge " + machine::path_text(folder) + ": " + machine::path_text(file) +
          " is not a shard's summary";
    return false;
  }
  s.shard = doc["shard"].get<int>();
  s.shards = doc["shards"].get<int>();
  s.scenarios = doc["scenarios"].get<std::size_t>();
  s.list = doc["list"].get<std::string>();
  s.jobs = doc.value("jobs", 1);
  s.wall = doc.value("wall_seconds", 0.0);
  // An index must lie below the scenario count; join_shards() relies on this when it takes the
  // number of runs as proof that none is missing.
  for (const json& r : doc["runs"]) {
    if (!r.is_object() || !r.contains("index") || !r["index"].is_number_unsigned() ||
        r["index"].get<std::size_t>() >= s.scenarios || !r.contains("name") || !r["name"].is_string()) {
      why = "--merge " + machine::path_text(folder) + ": " + machine::path_text(file) +
            " holds a run without its place and name";
      return false;
    }
    Case c;
    c.index = r["index"].get<std::size_t>();
    c.name = r["name"].get<std::string>();
    c.expected = strings_of(r.value("expected", json::array()));
    c.shown = strings_of(r.value("shown", json::array()));
    c.end = r.value("end", std::string("-"));
    c.virtual_seconds = r.value("virtual_seconds", 0.0);
    c.wall = r.value("wall_seconds", 0.0);
    c.problem = r.value("problem", std::string());
    // What failed first (a shard's summary of an older korax-catalogue has none).
    const auto text = [&](const char* key) {
      // Unlike value(), this treats a field of another type as an absent one.
      return r.contains(key) && r[key].is_string() ? r[key].get<std::string>() : std::string();
    };
    c.first_n = text("first_n");
    c.first_n_reason = text("first_n_reason");
    c.first_box = text("first_box");
    // write_page() copies the run's report out of this folder.
    c.files = folder;
    s.runs.push_back(std::move(c));
  }
  return true;
}

}  // namespace

// For names d, a, c, b, e with k = 2 and n = 2, ranks 1 and 3 of the sorted a, b, c, d, e are b
// and d, returned in list order as d, b. n must be at least 1 for the rank to advance; with more
// shares than cases the last ones are empty.
std::vector<Case> share(std::vector<Case> all, int k, int n) {
  std::vector<const Case*> by_name;
  for (const Case& c : all) by_name.push_back(&c);
  std::stable_sort(by_name.begin(), by_name.end(),
                   [](const Case* a, const Case* b) { return a->name < b->name; });
  // The pointers lead into `all`, so subtracting all.data() gives a case's place in the list;
  // nothing may be moved out of `all` until the marking is done.
  std::vector<bool> mine(all.size(), false);
  for (std::size_t rank = static_cast<std::size_t>(k - 1); rank < by_name.size();
       rank += static_cast<std::size_t>(n))
    mine[static_cast<std::size_t>(by_name[rank] - all.data())] = true;
  std::vector<Case> out;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (mine[i]) out.push_back(std::move(all[i]));
  return out;
}

// The newline keeps the borders between names in the hash: without it "ab", "c" and "a", "bc"
// would give the same mark.
std::string list_mark(const std::vector<Case>& all) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the names, each ended by a newline
  for (const Case& c : all)
    for (const char ch : c.name + "\n") {
      // Without the cast a byte above 127 would be sign-extended where char is signed, and two
      // machines could disagree on the mark of one list.
      h ^= static_cast<unsigned char>(ch);
      h *= 0x100000001b3ull;
    }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The keys have to match those read_summary_fields() looks up. The case's `files` is left out, as
// the reader sets it to the folder it reads from.
std::string summary_json(const Shard& s) {
  json runs = json::array();
  for (const Case& c : s.runs)
    runs.push_back({{"index", c.index},
                    {"name", c.name},
                    {"expected", strings(c.expected)},
                    {"shown", strings(c.shown)},
                    {"end", c.end},
                    {"virtual_seconds", c.virtual_seconds},
                    {"wall_seconds", c.wall},
                    {"problem", c.problem},
                    {"first_n", c.first_n},
                    {"first_n_reason", c.first_n_reason},
                    {"first_box", c.first_box}});
  const json doc = {{"shard", s.shard},   {"shards", s.shards},     {"scenarios", s.scenarios},
                    {"list", s.list},     {"jobs", s.jobs},         {"wall_seconds", s.wall},
                    {"runs", std::move(runs)}};
  // A name or a code that is not UTF-8 (the user's bytes) has U+FFFD in its place.
  return doc.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool join_shards(const std::vector<fs::path>& folders, std::vector<Case>& runs, Shard& joined,
                 std::string& why) {
  std::map<int, fs::path> shard_folder;
  std::map<std::size_t, fs::path> scenario_folder;
  fs::path first;
  for (const fs::path& folder : folders) {
    Shard s;
    if (!read_summary(folder, s, why)) return false;
    if (first.empty()) {
      first = folder;
      joined.shards = s.shards;
      joined.scenarios = s.scenarios;
      joined.list = s.list;
      // The sum below starts from 0, not from Shard's default of one job.
      joined.jobs = 0;
    } else if (s.shards != joined.shards || s.scenarios != joined.scenarios || s.list != joined.list) {
      why = "--merge " + machine::path_text(folder) + " holds a shard of another list than " +
            machine::path_text(first) + " (" + std::to_string(s.shards) + " shards of " +
            std::to_string(s.scenarios) + " scenarios against " + std::to_string(joined.shards) +
            " of " + std::to_string(joined.scenarios) + ", or other names)";
      return false;
    }
    // Without this, shard 5 of 3 would slip past the search for missing shards, which looks up 1
    // to 3 only.
    if (s.shard > s.shards) {
      why = "--merge " + machine::path_text(folder) + " names shard " + std::to_string(s.shard) +
            " of " + std::to_string(s.shards);
      return false;
    }
    // emplace() keeps the earlier entry when the key is taken, so `at` names the folder that came
    // first.
    if (const auto [at, fresh] = shard_folder.emplace(s.shard, folder); !fresh) {
      why = "--merge: shard " + std::to_string(s.shard) + "/" + std::to_string(s.shards) +
            " is given twice, in " + machine::path_text(at->second) + " and " + machine::path_text(folder);
      return false;
    }
    for (Case& c : s.runs) {
      if (const auto [at, fresh] = scenario_folder.emplace(c.index, folder); !fresh) {
        why = "--merge: scenario " + machine::excerpt(c.name) + " appears twice, in " +
              machine::path_text(at->second) + " and " + machine::path_text(folder);
        return false;
      }
      runs.push_back(std::move(c));
    }
    // Jobs add up while the longest wall time counts: 4 jobs in 100 s and 8 jobs in 140 s give 12
    // jobs and 140 s.
    joined.jobs += s.jobs;
    joined.wall = std::max(joined.wall, s.wall);
  }
  // Stops at the first gap, so a large shard count costs no more lookups than there are folders,
  // plus one.
  for (int k = 1; k <= joined.shards; ++k)
    if (!shard_folder.count(k)) {
      why = "--merge: shard " + std::to_string(k) + "/" + std::to_string(joined.shards) +
            " is missing (" + std::to_string(shard_folder.size()) + " of " +
            std::to_string(joined.shards) + " given)";
      return false;
    }
  // The indexes are distinct and below the scenario count, so an equal number of runs means that
  // every place in the list is filled.
  if (runs.size() != joined.scenarios) {
    why = "--merge: the shards hold " + std::to_string(runs.size()) + " of the list's " +
          std::to_string(joined.scenarios) + " scenarios";
    return false;
  }
  std::sort(runs.begin(), runs.end(), [](const Case& a, const Case& b) { return a.index < b.index; });
  return true;
}

}  // namespace korax::catalogue
