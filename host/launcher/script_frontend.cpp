#include "host/launcher/script_frontend.h"

namespace korax::host {

using machine::Halt;
using machine::Nanos;
using machine::Pc;

ScriptFrontend::ScriptFrontend(KeyScript keys, Transcript* transcript, Snapshots* snapshots,
                               Cables cables)
    : keys_(std::move(keys)),
      transcript_(transcript),
      snapshots_(snapshots),
      cables_(std::move(cables)) {
  if (more()) upcoming_ = keys_[0];
}

Nanos ScriptFrontend::release_time() const {
  return upcoming_.hold ? last_taken_ + *upcoming_.hold : 0;
}

void ScriptFrontend::hand_over(Pc& pc) {
  if (cables_)
    for (const CableAction& action : upcoming_.cables) cables_(action);
  // A held-back key is typed; any other is the answer the program asked for.
  pc.type_key(upcoming_.key, /*asked_for=*/!upcoming_.hold);
  ++next_;
  ++in_flight_;
  if (more()) upcoming_ = keys_[next_];
}

void ScriptFrontend::key_needed(Pc& pc) {
  // The buffer is empty. A key handed over and not taken was typed ahead and dropped by the
  // flush this read began with: the next held-back key's time runs from now.
  if (in_flight_ > 0) last_taken_ = pc.now();
  in_flight_ = 0;
  if (!more()) throw Halt{Halt::Reason::KeysUsedUp};
  const Nanos release = release_time();
  if (pc.now() < release) pc.idle_until(release);
  // The idle wait polls, which may already have put the held-back key in.
  if (pc.type_ahead_empty()) hand_over(pc);
}

void ScriptFrontend::key_wanted(Pc& pc) {
  if (more() && in_flight_ == 0 && pc.now() >= release_time()) hand_over(pc);
}

void ScriptFrontend::poll(Pc& pc) {
  // Only a held-back key goes in unasked; its clock runs once the previous key was taken.
  if (more() && in_flight_ == 0 && upcoming_.hold && pc.now() >= release_time())
    hand_over(pc);
}

Nanos ScriptFrontend::idle_poll_due(const Pc& /*pc*/) const {
  return more() && in_flight_ == 0 && upcoming_.hold ? release_time() : machine::kNever;
}

void ScriptFrontend::key_taken(Pc& pc, machine::Key key) {
  if (in_flight_ > 0) --in_flight_;
  last_taken_ = pc.now();
  if (transcript_) transcript_->key_taken(pc, key);
  if (snapshots_) snapshots_->key_taken();
}

}  // namespace korax::host
