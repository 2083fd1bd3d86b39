#include "host/launcher/snapshot.h"

#include <cstdio>
#include <fstream>

#include "host/output_file.h"

namespace korax::host {

machine::RgbImage screen_picture(machine::Machine& machine) { return machine.monitor(); }

bool prepare_snapshot_dir(const std::filesystem::path& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    error = "--snapshot " + dir.string() + ": cannot make the folder";
    return false;
  }
  // Permissions alone do not say it (root passes them; a read-only file system does not):
  // write a file and take it away again.
  const std::filesystem::path probe = dir / ".korax-snapshot-probe";
  bool written = static_cast<bool>(std::ofstream(probe, std::ios::binary) << 'x');
  std::filesystem::remove(probe, ec);
  if (!written) {
    error = "--snapshot " + dir.string() + ": cannot write in the folder";
    return false;
  }
  // An earlier run's pictures would stand beside this run's as if they were its own: its
  // key-*.png and final.png go (those names only; nothing else in the folder is touched).
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    const bool ours = name == "final.png" || (name.starts_with("key-") && name.ends_with(".png"));
    if (!ours || entry.is_directory(ec)) continue;
    std::filesystem::remove(entry.path(), ec);
    if (ec) {
      error = "--snapshot " + dir.string() + ": cannot remove the earlier run's " + name;
      return false;
    }
  }
  return true;
}

void Snapshots::key_taken() {
  ++count_;
  char name[32];
  std::snprintf(name, sizeof name, "key-%04d.png", count_);
  write(name);
}

void Snapshots::run_ended() { write("final.png"); }

void Snapshots::write(const std::string& name) {
  // Each picture goes in whole: one that cannot be finished leaves the older picture of that
  // name as it was.
  OutputFile file;
  std::string why;
  if (file.begin(dir_ / name, why)) {
    std::string png_why;
    if (!machine::write_png(file.path(), screen_picture(machine_), png_why)) why = "cannot be written";
    else if (file.commit(why)) return;
  }
  if (error_.empty()) error_ = "cannot write " + (dir_ / name).string() + ": it " + why;
}

}  // namespace korax::host
