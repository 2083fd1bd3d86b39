// The driver frame: the device header as the kernel finds it, the status word of every command,
// and the resident part that the INIT reply keeps.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/driver/driver_fixture.h"

namespace korax::driver::testing {
namespace {

TEST(KorxinitFrame, DeviceHeaderOpensTheFirstDataSegment) {
  ScratchFolder c;
  Boot boot(machine::Scenario{}, c.path());
  std::uint8_t bytes[26];
  std::memcpy(bytes, &boot.driver.data, sizeof bytes);
  const std::uint8_t expected[26] = {0xFF, 0xFF, 0xFF, 0xFF,  // no next header
                                     0x80, 0x88,              // attributes 0x8880
                                     0x00, 0x00,              // strategy at offset 0
                                     0xFF, 0xFF,              // no inter-driver entry
                                     'K', 'O', 'R', 'A', 'X', '$', ' ', ' ',
                                     0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(KorxinitFrame, StatusWordOfEveryCommandBesidesInit) {
  ScratchFolder c;
  Boot boot(machine::Scenario{}, c.path());
  for (int command = 1; command <= 255; ++command) {
    std::uint16_t expected = 0x8103;  // unknown command, done
    if (command == 13 || command == 14 || command == 20) expected = 0x0100;
    if (command == 16) expected = 0x810C;  // generic IOCTL refused: general failure
    EXPECT_EQ(boot.request(static_cast<std::uint8_t>(command)).status, expected)
        << "command " << command;
  }
  // The resident handlers touch only the packet.
  EXPECT_TRUE(boot.os.calls().empty());
  EXPECT_TRUE(boot.os.console().empty());
  EXPECT_TRUE(boot.machine.card_port_writes().empty());
}

TEST(KorxinitFrame, RequestErrorOfOneRequestDoesNotCarryOver) {
  ScratchFolder c;
  Boot boot(machine::Scenario{}, c.path());
  EXPECT_EQ(boot.request(16).status, 0x810C);
  EXPECT_EQ(boot.request(13).status, 0x0100);
}

// What the kernel keeps after INIT is every routine a later request can reach, and the data
// up to the end of the dispatch table; the INIT handler and the installation are dropped.
TEST(KorxinitFrame, ResidentEndsCoverEveryLaterRequestAndNoMore) {
  ScratchFolder c;
  Boot boot(machine::Scenario{}, c.path());
  const ResidentData& r = boot.driver.data.resident;
  for (int command = 0; command < kCommands; ++command) {
    if (command == 0) {
      EXPECT_GE(r.dispatch[command], kResidentCodeEnd) << "INIT stays resident";
    } else {
      EXPECT_LT(r.dispatch[command], kResidentCodeEnd) << "command " << command << " is dropped";
    }
  }
  // The header, the request-error flag, the 21 near addresses.
  EXPECT_EQ(kResidentDataEnd, 26 + 1 + 2 * 21);
  const auto* base = reinterpret_cast<const std::uint8_t*>(&boot.driver.data);
  const auto* install = reinterpret_cast<const std::uint8_t*>(&boot.driver.data.install);
  EXPECT_GE(install - base, kResidentDataEnd);
}

}  // namespace
}  // namespace korax::driver::testing
