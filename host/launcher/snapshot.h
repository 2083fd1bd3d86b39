#pragma once
// Pictures of the screen: what the monitor shows (the VGA picture, with the card's video keyed
// in where the card's overlay says) as PNG files, one each time the program takes a key.

#include <filesystem>
#include <string>

#include "machine/machine.h"
#include "machine/png_file.h"
#include "machine/vga.h"

namespace korax::host {

// The picture on the monitor now: the VGA's picture with the card's video keyed in.
machine::RgbImage screen_picture(machine::Machine& machine);

// Makes `dir` if it is missing, checks that files can be written in it and removes an earlier
// run's pictures from it (key-*.png and final.png). On failure returns false and says why in
// `error`.
bool prepare_snapshot_dir(const std::filesystem::path& dir, std::string& error);

// The pictures of a run, "key-0001.png", "key-0002.png" … in a folder, numbered like the keys
// of the transcript, and "final.png" when the run ends. A picture that cannot be written is
// remembered, and the run goes on.
class Snapshots {
 public:
  Snapshots(machine::Machine& machine, std::filesystem::path dir)
      : machine_(machine), dir_(std::move(dir)) {}
  void key_taken();
  void run_ended();
  // The first failure, or empty.
  const std::string& error() const { return error_; }

 private:
  void write(const std::string& name);

  machine::Machine& machine_;
  std::filesystem::path dir_;
  int count_ = 0;
  std::string error_;
};

}  // namespace korax::host
