#pragma once
// Numbers as the host programs' users write them, read strictly: decimal digits, for a fraction a
// point and more digits, and nothing else (no sign, no blank, no exponent, no hexadecimal).

#include <cstdint>
#include <optional>
#include <string_view>

namespace korax::host {

// "2.5" times `unit`, done in integers so that "0.1" of a second is exactly 100 ms; digits finer
// than one part of `unit` add nothing. At most nine digits before the point, which keeps the
// product of a second (10^9) inside 64 bits. nullopt for anything else.
inline std::optional<std::int64_t> parse_decimal(std::string_view text, std::int64_t unit) {
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() || whole.size() > 9) return std::nullopt;
  if (dot != std::string_view::npos && frac.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  value *= unit;
  std::int64_t place = unit;
  for (const char c : frac) {
    if (c < '0' || c > '9') return std::nullopt;
    place /= 10;
    value += place * (c - '0');
  }
  return value;
}

}  // namespace korax::host
