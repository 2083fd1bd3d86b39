#pragma once
// The files a host program writes (korax's transcript, dump, report, pictures and WAV,
// korax-boot's dump, korax-catalogue's run files) never destroy an input or one another, and a
// run that fails or is stopped leaves the file that stood there before whole:
//
//  - the whole command line is checked before anything is opened for writing: an output that is
//    the same file as an input or as another output is refused (the same device and inode where
//    the file exists, the same resolved path where it does not);
//  - each output is written to a temporary file in the folder it goes to, and renamed over the
//    old file only once it is complete (a link to a file keeps the link and replaces the file it
//    names); a signal that ends the program takes the temporary files away first;
//  - a device or a pipe (/dev/null, /dev/stdout on a terminal or a pipe, a process substitution)
//    is written in place: there is no file to keep. A named pipe nobody reads is refused, since
//    writing to it would wait for ever.

#include <filesystem>
#include <string>
#include <vector>

namespace korax::host {

// A path as the command line gave it, with the option that named it ("--report").
struct NamedPath {
  std::string option;
  std::filesystem::path path;
};

// Checks every output against every input and against the other outputs. Returns a one-line
// message naming both options when one would write over the other, or when an output names an
// existing folder; empty when all can be written. Outputs that share a device or a pipe
// (`/dev/null` twice) are no conflict: nothing is kept there to destroy.
std::string output_conflict(const std::vector<NamedPath>& inputs,
                            const std::vector<NamedPath>& outputs);

// The regular files directly in `folder` (a diskette, a drive) that a DOS program can open (an
// 8.3 name), as inputs named by `option`. Other files of the folder may be outputs.
std::vector<NamedPath> folder_files(const std::string& option, const std::filesystem::path& folder);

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
  // the reason in `why`, in words that follow the path: "cannot be written: Permission denied".
  bool begin(const std::filesystem::path& target, std::string& why);
  // Where the writer writes: the temporary file, or the device itself.
  const std::filesystem::path& path() const { return write_path_; }
  // The name the user gave.
  const std::filesystem::path& target() const { return target_; }
  bool begun() const { return fd_ >= 0; }
  bool in_place() const { return in_place_; }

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

// Sets the clean-up on SIGINT, SIGTERM and SIGHUP: the temporary files of every OutputFile not
// yet committed are removed, and the signal then ends the program as it would have (a shell sees
// 128 + n). Front ends that take those signals themselves (the terminal) hold them meanwhile.
void remove_outputs_on_signal();

}  // namespace korax::host
