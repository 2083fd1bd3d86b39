#pragma once
// The files one run of korax writes: the transcript, the final state (--dump-json), the machine's
// log (--log), the run report, the pictures (--snapshot), the speakers' WAV and the keys a person
// typed (--record). Checked against the inputs and one
// another before anything is written, opened (each as a temporary file beside its place) only
// once the run can go ahead, and put in place when the run ends; a run that fails before it
// starts, or that a signal stops, leaves every file that was there as it was.

#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/launcher/audio_out.h"
#include "host/launcher/key_record.h"
#include "host/launcher/options.h"
#include "host/launcher/run_report.h"
#include "host/launcher/run_report_html.h"
#include "host/launcher/snapshot.h"
#include "host/launcher/transcript.h"
#include "host/launcher/video_out.h"
#include "host/machine_log_output.h"
#include "host/output_file.h"
#include "machine/machine.h"

namespace korax::host {

class RunOutputs {
 public:
  explicit RunOutputs(const Options& options) : options_(options) {}

  // Refuses (with a one-line message) an output that is the same file as an input or another
  // output, or one of the snapshot folder's pictures. `inputs` are the run's files: the
  // scenario and the files it names, the key script, the diskette's files.
  std::string check(const std::vector<NamedPath>& inputs) const;
  // Begins every output (the temporary files, the snapshot folder, the WAV's header); on failure
  // none stays begun and `why` says which could not be.
  bool open(std::string& why);
  // Connects the outputs that follow the machine as it runs (the WAV listens to the speakers,
  // the pictures look at the monitor).
  void attach(machine::Machine& machine);

  // What the front ends feed; null when the option is not given.
  Transcript* transcript() { return transcript_ ? &*transcript_ : nullptr; }
  Snapshots* snapshots() { return snapshots_ ? &*snapshots_ : nullptr; }
  RunReport* report() { return report_ ? &*report_ : nullptr; }
  KeyRecorder* recorder() { return options_.record ? &key_recorder_ : nullptr; }

  // Ends the run's outputs: the last picture, the WAV up to the end, the dump and the report
  // (as JSON, as a page or both, told how the run ended), each put in place. Each one that
  // cannot be written is named on `err`; false if any.
  bool finish(machine::Machine& machine, const RunEnding& ending, std::ostream& err);
  // Leaves every old file as it was (the run was stopped by a signal).
  void discard();

 private:
  const Options& options_;
  OutputFile transcript_file_, dump_file_, report_file_, page_file_, audio_file_, record_file_, video_file_;
  LogOutput log_;
  KeyRecorder key_recorder_;
  std::ofstream transcript_stream_;
  std::optional<Transcript> transcript_;
  std::optional<Snapshots> snapshots_;
  std::optional<RunReport> report_;
  std::unique_ptr<WavRecorder> recorder_;
  std::unique_ptr<VideoRecorder> video_;
  machine::Machine* machine_ = nullptr;
};

}  // namespace korax::host
