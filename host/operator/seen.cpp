/*
 * Finds which source's picture best explains the first look at the screen. Each of the three
 * inputs is compared at the first look's time, then, if its picture moves and fits poorly, at
 * earlier moments. Frames are kept in the Seen passed in, so later comparisons reuse them.
 */
#include "host/operator/seen.h"

namespace korax::op {

// Reads s.senses unchecked for a new key, so callers test it first. An empty result is kept too,
// and the source isn't asked again.
SourceLines* source_at(Seen& s, int input, Nanos t) {
  auto [it, made] = s.frames.try_emplace({input, t});
  if (made) {
    if (auto frame = s.senses->source(input, t)) it->second.emplace(std::move(*frame));
  }
  return it->second ? &*it->second : nullptr;
}

Nanos first_look(const Seen& s) {
  return s.now - static_cast<Nanos>(kSecondLook * static_cast<double>(machine::kSecond));
}

std::optional<SourceSeen> source_seen(Seen& s, int x0, int x1, int y0, int y1,
                                      const std::vector<bool>* skip, Placement at) {
  if (s.senses == nullptr || !s.senses->source) return std::nullopt;
  std::optional<SourceSeen> best;
  for (int input = 0; input < 3; ++input) {
    const Nanos t = first_look(s);
    SourceLines* frame = source_at(s, input, t);
    if (frame == nullptr) continue;
    SourceSeen seen{compare_with_source(s.first, *frame, x0, x1, y0, y1, skip, at), input,
                    frame->frame().kind() != machine::SourceFrame::Kind::Still};
    // A moving picture may show a frame from a moment before the look (the card shows what it
    // last sampled): the moments up to kShownLate before, where the picture lies as found.
    Placement found = at;
    // The scale found is above zero, which makes the comparisons below skip the costly search for
    // the place.
    found.column += seen.match.shift;
    found.line += seen.match.down;
    found.scale = seen.match.scale;
    found.tall *= seen.match.tall;
    // At most eight earlier moments, 50 to 400 ms back, ending once 0.9 of the blocks match.
    for (Nanos late = kLateStep; seen.moving && late <= kShownLate && seen.match.shown < kSourceShown; late += kLateStep) {
      SourceLines* earlier = source_at(s, input, t - late);
      if (earlier == nullptr) break;
      SourceMatch m = compare_with_source(s.first, *earlier, x0, x1, y0, y1, skip, found);
      // Compared at the place found, m's offsets are zero; these restore them relative to `at`.
      m.shift = seen.match.shift, m.down = seen.match.down, m.tall = seen.match.tall;
      if (m.shown > seen.match.shown) seen.match = std::move(m);
    }
    // On a tie the lower input stays.
    if (!best || seen.match.shown > best->match.shown) best = std::move(seen);
  }
  return best;
}

}  // namespace korax::op
