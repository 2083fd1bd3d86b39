#pragma once
// The operator of a headless run: keys come from a key script and virtual time runs unpaced.
//
// A key is handed over when the program asks for one (a read, or a key-waiting test), so a flush
// of the type-ahead buffer never meets such a key. A key behind an @ delay is typed as a person
// types: held back until its time after the previous key was taken (or thrown away by a flush),
// it then goes into the buffer whether or not the program asks (that is how a loop test gets its
// Esc mid-run), and a flush drops it like any key typed ahead. A script that is used up while the
// program waits for a key ends the run. The cable tokens before a key are done, through
// `cables`, just before that key goes in.

#include <cstddef>
#include <functional>

#include "host/launcher/key_script.h"
#include "host/launcher/snapshot.h"
#include "host/launcher/transcript.h"
#include "machine/pc.h"

namespace korax::host {

class ScriptFrontend : public machine::Frontend {
 public:
  // The transcript and the snapshots may be null.
  using Cables = std::function<void(const CableAction&)>;
  ScriptFrontend(KeyScript keys, Transcript* transcript, Snapshots* snapshots = nullptr,
                 Cables cables = nullptr);

  void key_needed(machine::Pc& pc) override;
  void key_wanted(machine::Pc& pc) override;
  void poll(machine::Pc& pc) override;
  void key_taken(machine::Pc& pc, machine::Key key) override;
  // Only a held-back key's time needs a poll.
  machine::Nanos idle_poll_due(const machine::Pc& pc) const override;

  std::size_t keys_typed() const { return next_; }
  // Every key of the script has been handed over.
  bool used_up() const { return !more(); }
  // Keys handed over and not yet taken (nor flushed).
  int in_flight() const { return in_flight_; }
  // When the last key left the type-ahead buffer.
  machine::Nanos last_taken() const { return last_taken_; }

 private:
  bool more() const { return next_ < keys_.size(); }
  // When the next key may go in: now for a key that is not held back.
  machine::Nanos release_time() const;
  void hand_over(machine::Pc& pc);

  KeyScript keys_;
  ScriptKey upcoming_;          // keys_[next_], while there is one
  Transcript* transcript_;
  Snapshots* snapshots_;
  Cables cables_;
  std::size_t next_ = 0;        // the next key of the script to hand over
  int in_flight_ = 0;           // handed over, not yet taken by the program (nor flushed)
  // When the last key left the buffer; the clock starts at 0 with the machine.
  machine::Nanos last_taken_ = 0;
};

}  // namespace korax::host
