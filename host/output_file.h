#pragma once
// The files a host program writes (korax's transcript, dump, report, pictures and WAV,
// korax-boot's dump and log, korax-catalogue's run files and page, korax-showpic's PNG) never
// destroy an input or one another, and a run that fails or is stopped leaves the file that stood
// there before whole:
//
//  - the whole command line is checked before anything is opened for writing: an output that is
//    the same file as an input or as another output is refused (the same device and inode where
//    the file exists, the same resolved path where it does not). Every file a run reads is an
//    input: the files named, the file on standard input, and every file a program on the
//    simulated PC may open in a drive's folder, its subfolders' included;
//  - each output is written to a temporary file in the folder it goes to, and renamed over the
//    old file only once it is complete (a link to a file keeps the link and replaces the file it
//    names); a signal that ends the program takes the temporary files away first;
//  - a device or a pipe (/dev/null, /dev/stdout on a terminal or a pipe, a process substitution)
//    is written in place: there is no file to keep, and a write that fails there removes
//    nothing. A named pipe nobody reads is refused, since writing to it would wait for ever;
//  - a set of files that stand together (korax's --snapshot pictures) is written into a hidden
//    folder of its own and put in place only once the whole set is complete.
//
// A message names a path through machine::path_text, and says why an output failed in the
// system's words ("No space left on device"), never a library's.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korax::host {

// An input or output as the command line gave it, with the option that named it ("--report").
struct NamedPath {
  enum class Is {
    File,           // the file at `path`
    Folder,         // every file a DOS program may open in the folder `path`, at any depth
    StandardInput,  // the file on standard input (`path` is how messages show it: "-")
  };
  std::string option;
  std::filesystem::path path;
  Is is = Is::File;
};

// A drive's or a diskette's folder as an input: each file in it and in its folders whose names
// are all DOS names (eight characters and an extension of three) can be opened by a program on
// the simulated PC. Other files of the folder may be outputs.
inline NamedPath folder_input(std::string option, std::filesystem::path folder) {
  return {std::move(option), std::move(folder), NamedPath::Is::Folder};
}
// The file on standard input (korax --keys -), compared by its descriptor's device and inode.
inline NamedPath standard_input(std::string option) {
  return {std::move(option), "-", NamedPath::Is::StandardInput};
}

// Checks every output against every input and against the other outputs. Returns a one-line
// message naming both options when one would write over the other, or when an output names an
// existing folder; empty when all can be written. Outputs that share a device or a pipe
// (`/dev/null` twice) are no conflict, nor an output on the device or pipe an input is read
// from (`--keys - < /dev/null`): nothing is kept there to destroy.
std::string output_conflict(const std::vector<NamedPath>& inputs,
                            const std::vector<NamedPath>& outputs);

// The one line for an output that could not be written, from the reason begin(), commit(),
// write_whole() or stream_failure() gave: "cannot write PATH: No space left on device",
// "cannot write PATH: it is a folder, not a file".
std::string cannot_write(const std::filesystem::path& path, const std::string& why);
// Why a stream written to an output failed, as the failing call left it in errno (saved by the
// caller right after the failure): "cannot be written: No space left on device".
std::string stream_failure(int saved_errno);

// One output file: begun before the run (so that a folder that cannot be written in stops the
// program before anything happens), written through path(), and committed when complete.
// Destroyed without commit(), it is discarded and the old file stays as it was.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the temporary file beside `target` (or opens a device or pipe in place). False with
  // the reason in `why`, in words that follow "it": "cannot be made: Permission denied".
  bool begin(const std::filesystem::path& target, std::string& why);
  // Where the writer writes: the temporary file, or the device itself.
  const std::filesystem::path& path() const { return write_path_; }
  // The name the user gave.
  const std::filesystem::path& target() const { return target_; }
  bool begun() const { return fd_ >= 0; }

  // Writes `bytes` as the whole output through the file begun, and commits it; false with the
  // reason (the old file then stays).
  bool write_whole(std::string_view bytes, std::string& why);
  // Puts the written file in place of the old one (after flushing it to the disk). False with
  // the reason when that cannot be done; the old file then stays.
  bool commit(std::string& why);
  // Takes the temporary file away; the old file stays.
  void discard();

 private:
  std::filesystem::path target_;      // as given
  std::filesystem::path final_;       // the file renamed over at the end (links followed)
  std::filesystem::path write_path_;  // the temporary file, or the device
  int fd_ = -1;                       // held open until the end (a named pipe keeps its reader)
  bool in_place_ = false;
  int slot_ = -1;                     // its place in the signal clean-up list
};

// A set of files written together into a hidden folder inside `dir` (.korax-XXXXXX) and moved
// into `dir` at once when the set is complete; a set not committed, or stopped by a signal, goes
// with its folder and leaves `dir` as it was.
class StagingFolder {
 public:
  StagingFolder() = default;
  ~StagingFolder() { discard(); }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Makes the hidden folder; false with the reason ("cannot be made: …").
  bool begin(const std::filesystem::path& dir, std::string& why);
  bool begun() const { return !path_.empty(); }
  // Where the set's files are written.
  const std::filesystem::path& path() const { return path_; }
  // Moves each file of the set into the folder over the file of its name, then removes the
  // folder's files for which `earlier(name)` holds that the set does not replace (an earlier
  // set's), with the program's stop signals held meanwhile. False with the reason.
  bool commit(bool (*earlier)(std::string_view name), std::string& why);
  // Takes the set away; the folder stays as it was.
  void discard();

 private:
  std::filesystem::path dir_, path_;
  int slot_ = -1;
};

// Writes `bytes` as the new file `path` (in a StagingFolder: no file of that name is there);
// false with the reason, and no file left.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes, std::string& why);

// Sets the clean-up on SIGINT, SIGTERM and SIGHUP: the temporary files of every OutputFile not
// yet committed and every StagingFolder are removed, and the signal then ends the program as it
// would have (a shell sees 128 + n). Front ends that take those signals themselves (the
// terminal) hold them meanwhile. Also ignores SIGPIPE (see ignore_broken_pipes).
void remove_outputs_on_signal();

// A pipe whose reader has gone makes a write fail (EPIPE) instead of ending the program without
// a word: the output is then named as not written and the status says so. Every host program
// calls it first. A program it starts gets the default back (restore_broken_pipes in the child).
void ignore_broken_pipes();
void restore_broken_pipes();

}  // namespace korax::host
