/*
 * Carries a run's output files from the check of their paths to their final place. The calls go in
 * order: check compares paths only, open begins what the options ask for, attach hooks the
 * recorders to the machine, and finish completes and commits the files; discard abandons them
 * instead. The optional members and pointers that open fills are what the later steps test to see
 * whether an output exists, so open has to come first. A failure in open undoes everything begun
 * so far, while a failure in finish is reported and the remaining outputs are still written.
 */
#include "host/launcher/run_outputs.h"

#include <cerrno>
#include <iostream>
#include <ostream>
#include <regex>
#include <sstream>

#include "host/launcher/report.h"
#include "machine/excerpt.h"

namespace korax::host {
namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return machine::path_text(p); }

// The resolved form of a path, for comparing folders.
fs::path resolved(const fs::path& p) {
  // weakly_canonical also takes a path whose last parts do not exist yet, as an output's often do
  // not. If it fails, the absolute path tidied by its text alone is used, without following links.
  std::error_code ec;
  fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::absolute(p, ec).lexically_normal() : r;
}

// Writes `text` to an output's file and puts it in place; false (with the reason) if either
// fails.
bool write_whole(OutputFile& file, const std::string& text, std::string& why) {
  return file.write_whole(text, why);
}

// Closes a stream an output was written through; false with the reason when a write or the
// close failed.
bool close_stream(std::ofstream& stream, std::string& why) {
  // Clearing errno first keeps an older, unrelated error out of the reason. The stream's state
  // also remembers a write that failed before the close; errno may then still be 0 here.
  errno = 0;
  if (stream.is_open()) stream.close();
  if (stream) return true;
  why = stream_failure(errno);
  return false;
}

}  // namespace

std::string RunOutputs::check(const std::vector<NamedPath>& inputs) const {
  std::vector<NamedPath> outputs;
  if (options_.transcript) outputs.push_back({"--transcript", *options_.transcript});
  if (options_.dump_json) outputs.push_back({"--dump-json", *options_.dump_json});
  if (options_.log) outputs.push_back({"--log", *options_.log});
  if (options_.report) outputs.push_back({"--report", *options_.report});
  if (options_.report_html) outputs.push_back({"--report", *options_.report_html});
  if (options_.audio_out) outputs.push_back({"--audio-out", *options_.audio_out});
  if (options_.video_out) outputs.push_back({"--video-out", *options_.video_out});
  if (options_.record) outputs.push_back({"--record", *options_.record});
  // Counted before the snapshot folder is added, so the loop over pictures below looks at the
  // files alone.
  const std::size_t files = outputs.size();
  if (options_.snapshot) outputs.push_back({"--snapshot", *options_.snapshot});
  if (std::string conflict = output_conflict(inputs, outputs); !conflict.empty()) return conflict;
  // A file written into the snapshot folder under a picture's name would be overwritten by it.
  if (options_.snapshot) {
    // At least four digits are needed: key-0012.png is a picture's name, key-12.png is not.
    static const std::regex picture(R"(key-\d{4,}\.png|final\.png)");
    const fs::path folder = resolved(*options_.snapshot);
    for (std::size_t i = 0; i < files; ++i) {
      const fs::path p = resolved(outputs[i].path);
      if (p.parent_path() == folder && std::regex_match(p.filename().string(), picture))
        return outputs[i].option + " " + shown(outputs[i].path) + " is one of the pictures of "
               "--snapshot " + shown(*options_.snapshot) + ": give it another name";
    }
    // An input there under a picture's name would be replaced by this run's picture, or removed
    // as an earlier run's.
    for (const NamedPath& in : inputs) {
      // Only inputs marked as files are compared with the pictures' names.
      if (in.is != NamedPath::Is::File) continue;
      const fs::path p = resolved(in.path);
      if (p.parent_path() == folder && snapshot_picture_name(p.filename().string()))
        return "--snapshot " + shown(*options_.snapshot) + " would replace " + in.option + " " +
               shown(in.path) + ": an output never writes over an input";
    }
  }
  return {};
}

bool RunOutputs::open(std::string& why) {
  // Pairs each option with its file so that one loop can begin them all. The log and the snapshot
  // folder have their own begin and are handled apart.
  const struct {
    const std::optional<fs::path>& path;
    OutputFile& file;
  } files[] = {{options_.transcript, transcript_file_},
               {options_.dump_json, dump_file_},
               {options_.report, report_file_},
               {options_.report_html, page_file_},
               {options_.audio_out, audio_file_},
               {options_.video_out, video_file_},
               {options_.record, record_file_}};
  for (const auto& f : files) {
    if (!f.path) continue;
    std::string reason;
    if (!f.file.begin(*f.path, reason)) {
      why = cannot_write(*f.path, reason);
      discard();
      return false;
    }
  }
  // The object is made first and begun at once; if begin fails, discard finds it in place and
  // undoes it too.
  if (options_.snapshot && !snapshots_.emplace().begin(*options_.snapshot, why)) {
    discard();
    return false;
  }
  // The recorders below write to the path the OutputFile gives, not to the one the user named, so
  // the named file changes only at commit. That is why the loop above must have begun the files
  // already. Messages still name the user's path.
  if (options_.audio_out) {
    recorder_ = std::make_unique<WavRecorder>();
    if (!recorder_->open(audio_file_.path(), why)) {
      why = cannot_write(*options_.audio_out, why);
      discard();
      return false;
    }
  }
  if (options_.video_out) {
    video_ = std::make_unique<VideoRecorder>();
    if (!video_->open(video_file_.path(), *options_.video_out, options_.video_codec, options_.video_rate, why)) {
      why = cannot_write(*options_.video_out, why);
      discard();
      return false;
    }
  }
  if (options_.transcript) {
    errno = 0;
    transcript_stream_.open(transcript_file_.path(), std::ios::binary | std::ios::trunc);
    if (!transcript_stream_) {
      why = cannot_write(*options_.transcript, stream_failure(errno));
      discard();
      return false;
    }
    // Made only once the stream is open, because the transcript writes through it; transcript()
    // returns null until then.
    transcript_.emplace(transcript_stream_);
  }
  if (options_.log && !log_.begin(*options_.log, why)) {
    discard();
    return false;
  }
  if (options_.record && !key_recorder_.open(record_file_.path(), why)) {
    why = cannot_write(*options_.record, why);
    discard();
    return false;
  }
  // One report gathers the run for both forms, JSON and page. It has nothing to open, so it cannot
  // fail here.
  if (options_.report || options_.report_html) report_.emplace();
  return true;
}

void RunOutputs::attach(machine::Machine& machine) {
  // Kept for discard, which gets no machine of its own but has to take the recorder off the
  // speakers.
  machine_ = &machine;
  if (recorder_) machine.speakers().listen(recorder_.get(), machine.pc().now());
  if (snapshots_) snapshots_->watch(machine);
  // A headless run hears how the encoding goes when it takes a while.
  if (video_) video_->attach(machine, options_.operator_auto || options_.keys ? &std::cerr : nullptr);
  if (options_.log) log_.attach(machine.pc().log());
}

// `why` is shared by the steps and must be empty before each one: a reason left over from the WAV,
// say, would make the transcript count as failed.
bool RunOutputs::finish(machine::Machine& machine, const RunEnding& ending, std::ostream& err) {
  bool all = true;
  const auto failed = [&](const fs::path& path, const std::string& why) {
    err << "korax: " << cannot_write(path, why) << '\n';
    all = false;
  };
  std::string why;
  if (snapshots_) {
    if (!snapshots_->run_ended()) {
      err << "korax: " << snapshots_->error() << '\n';
      all = false;
    }
  }
  if (recorder_) {
    // The speakers are brought up to the end time while the recorder still listens; stopping first
    // would lose the sound since their last block.
    machine.speakers().catch_up(machine.pc().now());
    machine.speakers().stop_listening(recorder_.get());
    if (!recorder_->finish(machine.pc().now())) why = stream_failure(recorder_->failure());
    // A reason already set skips the commit, so an incomplete WAV never replaces the old file.
    if (!why.empty() || !audio_file_.commit(why)) {
      audio_file_.discard();
      failed(*options_.audio_out, why);
    }
    why.clear();
  }
  // Remembered for the page at the end, which may link to the video only if it was put in place.
  bool video_written = false;
  if (video_) {
    if (!video_->finish(machine.pc().now(), why) || !video_file_.commit(why)) {
      video_file_.discard();
      failed(*options_.video_out, why);
    } else {
      video_written = true;
    }
    why.clear();
  }
  if (transcript_) {
    // Each key's screen was flushed; a failed one has left its mark (and its reason, kept by
    // the transcript when the write failed).
    const int failed_errno = transcript_->failure();
    // The transcript's own errno comes from the write that failed, so it is preferred to whatever
    // the close left.
    if (!close_stream(transcript_stream_, why) && failed_errno != 0) why = stream_failure(failed_errno);
    // The stream has to be closed before the commit, so that its last buffered bytes are in the
    // file that is put in place.
    if (!why.empty() || !transcript_file_.commit(why)) {
      transcript_file_.discard();
      failed(*options_.transcript, why);
    }
    why.clear();
  }
  if (options_.log && !log_.finish(why)) failed(*options_.log, why);
  why.clear();
  if (options_.record && (!key_recorder_.finish() || !record_file_.commit(why))) {
    // The key recorder's finish gives no reason, only false; a failed commit has its own in `why`.
    if (why.empty()) why = stream_failure(0);
    record_file_.discard();
    failed(*options_.record, why);
  }
  why.clear();
  if (options_.dump_json && !write_whole(dump_file_, final_state(machine).dump(2) + "\n", why))
    failed(*options_.dump_json, why);
  why.clear();
  if (options_.report &&
      !write_whole(report_file_,
                   report_->json(ending.ended, ending.virtual_end, ending.wall_seconds).dump(2) + "\n",
                   why))
    failed(*options_.report, why);
  why.clear();
  if (options_.report_html) {
    std::ostringstream page;
    RunEnding with_video = ending;
    if (video_written) {
      with_video.video = *options_.video_out;
      // Relative to the page's folder, so the two can be moved together: a page out/run.html and a
      // video out/media/run.avi give media/run.avi.
      with_video.video_link = fs::relative(resolved(*options_.video_out), resolved(*options_.report_html).parent_path()).string();
      with_video.video_type = video_->media_type();
    }
    // The page comes last because it needs the video's outcome.
    write_run_report_html(page, *report_, with_video);
    if (!write_whole(page_file_, page.str(), why)) failed(*options_.report_html, why);
  }
  return all;
}

// Also called from open at any stage, hence the tests for what exists. Listeners and streams are
// let go before the files under them are discarded.
void RunOutputs::discard() {
  // The speakers hold a plain pointer to the recorder, so it is taken off before reset destroys
  // it. machine_ is still null when open fails, as nothing was attached yet.
  if (recorder_ && machine_) machine_->speakers().stop_listening(recorder_.get());
  recorder_.reset();
  if (video_) video_->detach();
  if (transcript_stream_.is_open()) transcript_stream_.close();
  log_.discard();
  if (snapshots_) snapshots_->discard();
  transcript_file_.discard();
  dump_file_.discard();
  report_file_.discard();
  page_file_.discard();
  audio_file_.discard();
  video_file_.discard();
  record_file_.discard();
}

}  // namespace korax::host
