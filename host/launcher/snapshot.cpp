#include "host/launcher/snapshot.h"

#include <cstdio>

#include "machine/excerpt.h"

namespace korax::host {

machine::RgbImage screen_picture(machine::Machine& machine) { return machine.monitor(); }

bool snapshot_picture_name(std::string_view name) {
  return name == "final.png" || (name.starts_with("key-") && name.ends_with(".png"));
}

bool Snapshots::begin(const std::filesystem::path& dir, std::string& error) {
  const std::string shown = "--snapshot " + machine::path_text(dir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    error = shown + ": cannot make the folder";
    return false;
  }
  // Permissions alone do not say whether files can be written there (root passes them; a
  // read-only file system does not): the hidden folder is made, which says it.
  std::string why;
  if (!staging_.begin(dir, why)) {
    error = shown + ": cannot write in the folder: it " + why;
    return false;
  }
  dir_ = dir;
  return true;
}

void Snapshots::key_taken() {
  ++count_;
  char name[32];
  std::snprintf(name, sizeof name, "key-%04d.png", count_);
  write(name);
}

bool Snapshots::run_ended() {
  write("final.png");
  if (!error_.empty()) {
    staging_.discard();
    return false;
  }
  std::string why;
  if (!staging_.commit(snapshot_picture_name, why)) {
    error_ = "--snapshot " + machine::path_text(dir_) + ": the pictures " + why;
    return false;
  }
  return true;
}

void Snapshots::write(const std::string& name) {
  if (!error_.empty() || !staging_.begun() || machine_ == nullptr) return;
  std::string why;
  const std::optional<std::string> png = machine::encode_png(screen_picture(*machine_), why);
  // The hidden folder is this run's alone: each picture is written there directly.
  if (png && write_new_file(staging_.path() / name, *png, why)) return;
  error_ = cannot_write(dir_ / name, why);
}

}  // namespace korax::host
