#pragma once
// The card's fault vocabulary, one row a key of a scenario's "card.faults": the key, the values
// it takes and what it does (the README's fault table is these rows), and how its value is read
// into the CardFaults field it sets. The scenario reader's allow-list and its parsing both follow
// from the rows.

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "machine/card/card_scenario.h"

namespace korax::machine {

struct FaultKey {
  std::string_view key;
  std::string_view values;  // README: what the key takes (Markdown)
  std::string_view effect;  // README: what the card then does (Markdown)
  // Reads the key's value (`name` is its full name, for messages) into the field it sets.
  std::function<void(const nlohmann::json& value, const std::string& name, CardFaults& faults)> read;
};

// The rows, in the README's order.
std::span<const FaultKey> fault_keys();

// The README's row of a key: "| `key` | values | effect |".
std::string readme_row(const FaultKey& key);

// "card.faults" of a scenario: an object of the keys above. Throws ScenarioError naming the key
// at fault.
CardFaults read_card_faults(const nlohmann::json& faults);

}  // namespace korax::machine
