#pragma once
// A catalogue bigger than one machine: each machine runs its share of the list (--shard K/N),
// keeps its runs with a summary of its own (shard.json in the --keep folder), and --merge joins
// the shards' summaries into the one table and page a single machine would have made.

#include <filesystem>
#include <string>
#include <vector>

#include "host/catalogue/case.h"

namespace korax::catalogue {

// The summary's name in a --keep folder.
inline constexpr const char* kShardSummary = "shard.json";

// What a shard ran, as its summary holds it.
struct Shard {
  int shard = 1, shards = 1;  // the K-th of N
  std::size_t scenarios = 0;  // in the whole list
  std::string list;           // the whole list's mark: shards of one list have the same
  int jobs = 1;
  double wall = 0;  // its wall seconds
  std::vector<Case> runs;  // its share, in list order
};

// The K-th of N shares of the whole list: the cases whose names, sorted, stand at K-1, K-1+N,
// K-1+2N …, in list order. Names are unique in the list and the same on every machine for the
// same list, so the shares are too, and every case is in exactly one.
std::vector<Case> share(std::vector<Case> all, int k, int n);

// A mark of the whole list (its names in order): a hash, as 16 hexadecimal digits.
std::string list_mark(const std::vector<Case>& all);

// The summary as its file holds it.
std::string summary_json(const Shard& s);

// The shards' summaries read from their folders and checked: one list, each shard once, no
// scenario twice, none missing. The runs in list order, each naming its folder; false, with
// the reason, when they cannot be joined.
bool join_shards(const std::vector<fs::path>& folders, std::vector<Case>& runs, Shard& joined,
                 std::string& why);

}  // namespace korax::catalogue
