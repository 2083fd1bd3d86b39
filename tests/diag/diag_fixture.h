#pragma once
// What the diagnostics' tests share: an operator who types from a list and ends the run when
// the list is used up, a copy of the screen each time the program waited for a key (and each
// time the screen had changed when the machine looked in), a diskette with the logic image, and a
// program on a fresh machine.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "diag/korax.h"
#include "host/disk/parrot.h"
#include "host/disk/tune.h"
#include "machine/card/bitstream.h"
#include "machine/card/card.h"
#include "machine/machine.h"
#include "machine/pic8259.h"

namespace korax::diag::testing {

// The colour-bar quads, in the order of the bars on the screen (WHITE … BLK).
using Quad = std::array<std::uint16_t, 4>;
inline constexpr Quad kBarQuads[8] = {
    {0x0BF, 0x0BF, 0x0BF, 0x0BF}, {0xBBF, 0xBBF, 0xBBF, 0xBBF}, {0x2B3, 0xAB3, 0x5B3, 0xAB3},
    {0xA97, 0xF97, 0x597, 0x097}, {0x569, 0x069, 0xF69, 0x069}, {0xD4D, 0x54D, 0xA4D, 0xA4D},
    {0x63F, 0x63F, 0x63F, 0x63F}, {0x001, 0x001, 0x001, 0x001}};

using machine::Halt;
using machine::Key;
using machine::Pc;

inline Key key(char c) { return Key{static_cast<std::uint8_t>(c), 0}; }
inline Key byte_key(std::uint8_t c) { return Key{c, 0}; }
inline Key ctrl(char letter) { return Key{static_cast<std::uint8_t>(letter - 'A' + 1), 0}; }
inline Key extended(std::uint8_t scan) { return Key{0, scan}; }
inline const Key kEnter{0x0D, 0x1C};
inline const Key kEsc{0x1B, 0x01};

// The text screen as bytes (code page 437), rows 0 to 24.
struct Screen {
  std::array<std::uint8_t, 80 * 25> chars{};
  std::array<std::uint8_t, 80 * 25> attrs{};

  static Screen of(const Pc& pc) {
    Screen s;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        s.chars[r * 80 + c] = pc.char_at(r, c);
        s.attrs[r * 80 + c] = pc.attr_at(r, c);
      }
    return s;
  }
  // `len` characters of row `row` from column `col`.
  std::string text(int row, int col, int len) const {
    std::string out;
    for (int i = 0; i < len; ++i) out.push_back(static_cast<char>(chars[row * 80 + col + i]));
    return out;
  }
  std::string row(int r) const { return text(r, 0, 80); }
  std::uint8_t attr(int row, int col) const { return attrs[row * 80 + col]; }
  bool blank_row(int r) const { return row(r) == std::string(80, ' '); }
  bool operator==(const Screen&) const = default;
};

// Hands over the listed keys one at a time, when the program asks for one, and keeps the screen
// as it stood at every request. With the list used up, the operator switches the PC off.
class ScriptedOperator : public machine::Frontend {
 public:
  std::deque<Key> keys;
  std::vector<Screen> waits;
  std::vector<Screen> seen;  // every new state of the screen the polls found

  void key_needed(Pc& pc) override {
    waits.push_back(Screen::of(pc));
    if (keys.empty()) throw Halt{Halt::Reason::KeysUsedUp};
    pc.type_key(keys.front(), true);
    keys.pop_front();
  }
  void poll(Pc& pc) override {
    Screen now = Screen::of(pc);
    if (seen.empty() || !(seen.back() == now)) seen.push_back(std::move(now));
  }
  // The last screen seen (polls and key waits) for which `pred` holds.
  template <class Pred>
  std::optional<Screen> last_seen(Pred pred) const {
    std::optional<Screen> out;
    for (const Screen& s : seen)
      if (pred(s)) out = s;
    for (const Screen& s : waits)
      if (pred(s)) out = s;
    return out;
  }
};

// A diskette folder of this test process holding what the build's diskette holds, the logic
// image "korax.raw", test 8's picture "korax.pic" and the recording "KORAX.DAT", removed when the
// process ends.
class TestDisk {
 public:
  static const std::filesystem::path& path() {
    static const TestDisk disk;
    return disk.dir_;
  }

 private:
  TestDisk()
      : dir_(std::filesystem::temp_directory_path() /
             ("korax_diag_disk_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    const std::vector<std::uint8_t> image = machine::bitstream::make_image();
    std::ofstream(dir_ / "korax.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const std::vector<std::uint8_t> picture = host::disk::make_parrot_file();
    std::ofstream(dir_ / "korax.pic", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()),
               static_cast<std::streamsize>(picture.size()));
    std::string error;
    host::write_tune(dir_, error);
  }
  ~TestDisk() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

// A diskette folder of one test, with the files it is given; removed with the object.
class ScratchDisk {
 public:
  explicit ScratchDisk(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() /
             ("korax_diag_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDisk() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDisk(const ScratchDisk&) = delete;
  ScratchDisk& operator=(const ScratchDisk&) = delete;

  void put(const std::string& file, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(dir_ / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// A program on a fresh machine of the given scenario, with a bound on virtual time so that a
// wait that never ends stops the test instead of hanging it.
struct Rig {
  explicit Rig(const machine::Scenario& scenario = {}, std::initializer_list<Key> typed = {},
               const std::filesystem::path& disk = TestDisk::path())
      : machine(scenario, disk), program(machine.pc()) {
    op.keys.assign(typed.begin(), typed.end());
    pc().set_frontend(&op);
    pc().set_time_limit(3600 * machine::kSecond);
  }
  Pc& pc() { return machine.pc(); }
  machine::Card& card() { return *machine.card(); }
  double seconds() const { return static_cast<double>(machine.pc().now()) / machine::kSecond; }

  // Finds the card and loads its logic, as the bring-up does; true when both worked.
  bool logic_up() { return program.chk_mach() == 0 && program.XILINIT("korax.raw") == 0; }
  // The bring-up's steps on to the detection: the logic loaded, the control chip and the three
  // I2C chips programmed, the first input with a signal classified; true when all worked.
  bool card_up() {
    return logic_up() && program.ck_card_level() == 0 && program.init_vexil() == 0 &&
           program.init_iic() == 0 && program.vid_chk() == 0;
  }

  // Runs the program's main until it returns (its exit status) or the machine halts it.
  std::optional<int> run_main() {
    try {
      return program.main();
    } catch (const Halt& h) {
      halt = h.reason;
      return std::nullopt;
    }
  }

  machine::Machine machine;
  ScriptedOperator op;
  Korax program;
  std::optional<Halt::Reason> halt;
};

// Brings the card up as the bring-up leaves it before the first test: the card found, its logic
// loaded, the chips programmed, the pattern RAM, the input lock and a black buffer, the inputs
// probed (V1 carries NTSC on the healthy card) and reset_vexil done.
inline void bring_up(Korax& program) {
  EXPECT_EQ(program.chk_mach(), 0);
  EXPECT_EQ(program.XILINIT("korax.raw"), 0);
  EXPECT_EQ(program.ck_card_level(), 0);
  EXPECT_EQ(program.init_vexil(), 0);
  EXPECT_EQ(program.init_iic(), 0);
  program.load_pattern_ram(1);
  program.input_lock_reset();
  program.wrt_fbdata(1);
  program.outp(program.reg_vidoutcr, 0x02);
  program.vid_chk();
  program.reset_vexil();
}

inline machine::Scenario no_card() {
  machine::Scenario s;
  s.card.reset();
  return s;
}

// The healthy card with one change to its scenario.
template <class Change>
machine::Scenario card_with(Change change) {
  machine::Scenario s;
  change(*s.card);
  return s;
}

}  // namespace korax::diag::testing
