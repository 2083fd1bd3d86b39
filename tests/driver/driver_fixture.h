#pragma once
// What the driver's tests share: a boot drive in a scratch folder, a machine with the kernel and a
// freshly loaded driver on it, a listener that sits in front of a range of ports and keeps every
// access with its virtual time, and the I2C transfers read back from what the master drove.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "driver/korxinit.h"
#include "machine/card/bitstream.h"
#include "machine/card/card.h"
#include "machine/kestrel.h"
#include "machine/machine.h"

namespace korax::driver::testing {

namespace fs = std::filesystem;
using machine::Nanos;

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = fs::path(::testing::TempDir()) / ("korxinit." + std::to_string(getpid())) / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~ScratchFolder() { fs::remove_all(dir_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return dir_; }
  // Writes a file below the folder, making its folders.
  fs::path write(const fs::path& relative, const std::vector<std::uint8_t>& bytes) const {
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  fs::path write(const fs::path& relative, std::string_view text) const {
    return write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
  }

 private:
  fs::path dir_;
};

// The logic image the diskette carries.
inline const std::vector<std::uint8_t>& logic_image() {
  static const std::vector<std::uint8_t> image = machine::bitstream::make_image();
  return image;
}

inline constexpr std::string_view kDeviceLine = "C:\\PRISMO\\KORXINIT.SYS C:\\PRISMO\\KORAX.RAW";

struct Reply {
  std::uint16_t status = 0;
  std::uint16_t code_end = 0;
  std::uint16_t data_end = 0;
};

// A machine of the scenario with drive C: on `drive`, the kernel, and the driver as loaded.
struct Boot {
  Boot(const machine::Scenario& scenario, const fs::path& drive)
      : machine(scenario, drive), os(machine.pc()), driver(machine.pc(), os) {
    os.map_drive('C', drive);
    // Every wait of the driver is bounded: a run that gets here has hung.
    machine.pc().set_time_limit(machine.pc().now() + 120 * machine::kSecond);
  }

  machine::Pc& pc() { return machine.pc(); }
  machine::Card& card() { return *machine.card(); }

  Reply request(std::uint8_t command, std::string_view arguments = {}) {
    const machine::FarPtr packet = *os.new_request(command, arguments);
    driver.strategy(packet);
    return {os.peek16(packet + offsetof(machine::RequestPacket, status)),
            os.peek16(packet + offsetof(machine::RequestPacket, code_end)),
            os.peek16(packet + offsetof(machine::RequestPacket, data_end))};
  }
  Reply init(std::string_view arguments = kDeviceLine) { return request(0, arguments); }

  // The last value written to the card's register at `offset`.
  std::uint16_t written(std::uint16_t offset) {
    const auto writes = machine.card_port_writes();
    const auto it = writes.find(static_cast<std::uint16_t>(card().iobase() + offset));
    return it == writes.end() ? 0xDEAD : it->second;
  }

  machine::Machine machine;
  machine::Kestrel os;
  Korxinit driver;
};

// Every access to a range of ports, with the time it was made, handed on to the device behind.
class PortSpy : public machine::PortDevice {
 public:
  struct Access {
    Nanos t;
    std::uint16_t port;
    std::uint16_t value;
    bool write;
  };

  PortSpy(machine::Pc& pc, machine::PortDevice& behind, std::uint16_t first, std::uint16_t last)
      : pc_(pc), behind_(behind) {
    pc.attach_ports(this, first, last);
  }

  std::uint8_t read8(std::uint16_t port) override {
    const std::uint8_t v = behind_.read8(port);
    log.push_back({pc_.now(), port, v, false});
    return v;
  }
  void write8(std::uint16_t port, std::uint8_t value) override {
    log.push_back({pc_.now(), port, value, true});
    behind_.write8(port, value);
  }
  std::uint16_t read16(std::uint16_t port) override {
    const std::uint16_t v = behind_.read16(port);
    log.push_back({pc_.now(), port, v, false});
    return v;
  }
  void write16(std::uint16_t port, std::uint16_t value) override {
    log.push_back({pc_.now(), port, value, true});
    behind_.write16(port, value);
  }

  std::vector<Access> writes_to(std::uint16_t port) const {
    std::vector<Access> out;
    for (const Access& a : log) {
      if (a.write && a.port == port) out.push_back(a);
    }
    return out;
  }
  int reads_of(std::uint16_t port) const {
    int n = 0;
    for (const Access& a : log) n += !a.write && a.port == port;
    return n;
  }

  std::vector<Access> log;

 private:
  machine::Pc& pc_;
  machine::PortDevice& behind_;
};

// The I2C transfers the master drove, from the writes to reg_sda and reg_scl: a start is SDA
// taken low while SCL is released; the bits are SDA at each release of SCL, nine to a byte with
// the acknowledge clock dropped. `bit_delay` is the wait between the start's two writes (each
// write costs one port access).
struct Transfer {
  std::vector<std::uint8_t> bytes;
  int bit_delay = 0;
};

inline std::vector<Transfer> transfers(const PortSpy& spy, std::uint16_t base) {
  std::vector<Transfer> out;
  bool sda = true, scl = true, open = false;
  Nanos start_time = 0;
  std::vector<bool> bits;
  const auto finish = [&] {
    if (!open) return;
    Transfer& t = out.back();
    for (std::size_t i = 0; i + 8 <= bits.size(); i += 9) {
      std::uint8_t b = 0;
      for (std::size_t k = 0; k < 8; ++k) b = static_cast<std::uint8_t>(b << 1 | bits[i + k]);
      t.bytes.push_back(b);
    }
    bits.clear();
    open = false;
  };
  for (const PortSpy::Access& a : spy.log) {
    if (!a.write) continue;
    const bool level = a.value & 1;
    if (a.port == base + reg_sda) {
      if (sda && !level && scl) {
        finish();
        out.push_back({});
        open = true;
        start_time = a.t;
        out.back().bit_delay = -1;
      } else if (!sda && level && scl) {
        finish();
      }
      sda = level;
    } else if (a.port == base + reg_scl) {
      if (open && out.back().bit_delay < 0 && !level) {
        out.back().bit_delay = static_cast<int>(
            (a.t - start_time - machine::kPortAccessCost) / machine::kBusyLoopIterationCost);
      } else if (open && !scl && level) {
        bits.push_back(sda);
      }
      scl = level;
    }
  }
  finish();
  return out;
}

}  // namespace korax::driver::testing
