#pragma once
// The healthy card brought up once by the diagnostics, in advanced mode (pictures and sounds
// stand for their time; nobody is asked), on a diskette of the harness's own: the bench on which
// a harness runs a test again and again with another data file each time.

#include <filesystem>
#include <memory>
#include <string>

#include "diag/korax.h"
#include "fuzz/harness.h"
#include "machine/machine.h"

namespace korax::fuzz {

struct BroughtUp {
  std::filesystem::path disk;
  std::unique_ptr<machine::Machine> machine;
  std::unique_ptr<diag::Korax> program;

  explicit BroughtUp(const std::string& name) : disk(scratch_folder() / name) {
    std::filesystem::create_directories(disk);
    std::filesystem::copy_file(std::filesystem::path(KORAX_FUZZ_DISK) / "korax.raw",
                               disk / "korax.raw",
                               std::filesystem::copy_options::overwrite_existing);
    machine = std::make_unique<machine::Machine>(machine::Scenario{}, disk);
    program = std::make_unique<diag::Korax>(machine->pc());
    diag::Korax& k = *program;
    require(k.chk_mach() == 0 && k.XILINIT("korax.raw") == 0 && k.ck_card_level() == 0 &&
                k.init_vexil() == 0 && k.init_iic() == 0,
            "the healthy card comes up");
    k.load_pattern_ram(1);
    k.input_lock_reset();
    k.wrt_fbdata(1);
    k.outp(k.reg_vidoutcr, 0x02);
    k.vid_chk();
    k.reset_vexil();
    k.advanced = 1;
  }

  // A run of a test has ten virtual minutes from now.
  void limit_run() {
    machine->pc().set_time_limit(machine->pc().now() + 600 * machine::kSecond);
  }
};

}  // namespace korax::fuzz
