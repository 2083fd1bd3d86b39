#pragma once
// Pictures of the screen: what the monitor shows (the VGA picture, with the card's video keyed
// in where the card's overlay says) as PNG files, one each time the program takes a key.

#include <filesystem>
#include <string>
#include <string_view>

#include "host/output_file.h"
#include "machine/machine.h"
#include "machine/png_file.h"
#include "machine/vga.h"

namespace korax::host {

// The picture on the monitor now: the VGA's picture with the card's video keyed in.
machine::RgbImage screen_picture(machine::Machine& machine);

// A name of a run's pictures (key-0001.png … and final.png).
bool snapshot_picture_name(std::string_view name);

// The pictures of a run, "key-0001.png", "key-0002.png" … in a folder, numbered like the keys
// of the transcript, and "final.png" when the run ends. They are written into a hidden folder
// inside it and go in as one set when the run has ended: only then are an earlier run's
// pictures there removed, so that a run stopped half way leaves the earlier set whole. A picture
// that cannot be written is remembered, and the run goes on.
class Snapshots {
 public:
  // Makes `dir` if it is missing and the hidden folder in it. False with the message when
  // either cannot be made (nothing is then left behind).
  bool begin(const std::filesystem::path& dir, std::string& error);
  // Where the pictures come from; set before the first key.
  void watch(machine::Machine& machine) { machine_ = &machine; }
  void key_taken();
  // The last picture, and the set put in place; false (the message in error()) when either
  // fails. The earlier set then stays.
  bool run_ended();
  // Takes this run's pictures away: the folder stays as it was.
  void discard() { staging_.discard(); }
  // The first failure, or empty.
  const std::string& error() const { return error_; }

 private:
  void write(const std::string& name);

  machine::Machine* machine_ = nullptr;
  std::filesystem::path dir_;
  StagingFolder staging_;
  int count_ = 0;
  std::string error_;
};

}  // namespace korax::host
