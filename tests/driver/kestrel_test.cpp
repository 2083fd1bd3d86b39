// The boot-time kernel's services as the driver relies on them: files on mapped drives by DOS
// paths, the console, the information segment's millisecond counter, request packets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>
#include <ostream>
#include <string>

#include "tests/driver/driver_fixture.h"

namespace korax::driver::testing {
namespace {

using machine::FarPtr;
using machine::Kestrel;

// One path handed to open and what must come back. An error of 0 means the file opens and holds
// the text image; any other value is the exact code open returns.
struct OpenCase {
  const char* name;
  const char* path;
  std::uint16_t error;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class KestrelOpen : public ::testing::TestWithParam<OpenCase> {};

// The folder on disk spells its names in mixed case while the cases ask in upper or lower case, so
// a hit shows that the lookup ignores case. A successful open is followed by a read of the
// contents, which proves that the right file was reached.
TEST_P(KestrelOpen, DosPathsOnMappedDrives) {
  ScratchFolder c;
  c.write("Prismo/Korax.Raw", "image");
  c.write("top.txt", "x");
  machine::Pc pc;
  Kestrel os(pc);
  // Mapped with a small letter although the cases say C, so drive letters must match in either
  // case too.
  os.map_drive('c', c.path());
  std::uint16_t handle = 0, action = 0;
  const auto* name = reinterpret_cast<const std::uint8_t*>(GetParam().path);
  EXPECT_EQ(os.open(name, &handle, &action, 0, 0, 0x0001, 0x0020, 0), GetParam().error);
  if (GetParam().error == 0) {
    std::uint8_t buffer[16] = {};
    std::uint16_t n = 0;
    EXPECT_EQ(os.read(handle, buffer, sizeof buffer, &n), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), "image");
    EXPECT_EQ(os.close(handle), 0);
  }
  // This holds for the refused paths as well: a failed open must not leave a handle counted.
  EXPECT_EQ(os.open_files(), 0u);
}

// The code depends on where the walk along the path stops. A middle part that is missing, or is a
// file like TOP.TXT, gives path not found; a missing last part gives file not found; a folder as
// the last part is denied. Going up and down again inside the drive is fine, but a step above the
// root is an error and is not held at the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, KestrelOpen,
    ::testing::Values(OpenCase{"Exact", "C:\\PRISMO\\KORAX.RAW", 0},
                      OpenCase{"AnyCaseAndSlashes", "c:/prismo/korax.raw", 0},
                      OpenCase{"BootDriveByDefault", "\\Prismo\\KORAX.RAW", 0},
                      OpenCase{"UpAndDownAgain", "C:\\PRISMO\\..\\PRISMO\\.\\KORAX.RAW", 0},
                      OpenCase{"AboveTheRoot", "C:\\..\\KORAX.RAW", Kestrel::kErrPathNotFound},
                      OpenCase{"NoSuchFolder", "C:\\NONE\\KORAX.RAW", Kestrel::kErrPathNotFound},
                      OpenCase{"FileAsFolder", "C:\\TOP.TXT\\KORAX.RAW", Kestrel::kErrPathNotFound},
                      OpenCase{"NoSuchFile", "C:\\PRISMO\\NONE.RAW", Kestrel::kErrFileNotFound},
                      OpenCase{"Folder", "C:\\PRISMO", Kestrel::kErrAccessDenied},
                      OpenCase{"Empty", "", Kestrel::kErrFileNotFound},
                      OpenCase{"UnmappedDrive", "D:\\KORAX.RAW", Kestrel::kErrInvalidDrive}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(KestrelFiles, ReadCountsAndFailures) {
  ScratchFolder c;
  // One byte less than the 64952 asked for below, so the first read comes back short. The read
  // after it returns 0 bytes and no error: the end of the file is told by the count alone.
  c.write("KORAX.RAW", std::vector<std::uint8_t>(64951, 0x5A));
  c.write("BAD.RAW", "x");
  c.write("GONE.RAW", "x");
  machine::Pc pc;
  Kestrel os(pc);
  os.map_drive('C', c.path());
  // Both files exist on the disk, so the failures below come from these two settings. The names
  // carry no drive and differ in case from the files.
  os.set_unreadable_file("bad.raw");
  os.set_absent_file("Gone.Raw");
  // The defaults open an existing file. Each refused open of KORAX.RAW below changes just one of
  // them, so its error can be put down to that argument.
  const auto open = [&](const char* name, std::uint16_t flag = 0x0001, std::uint16_t mode = 0x0020,
                        std::uint32_t reserved = 0) {
    std::uint16_t handle = 0, action = 0;
    const std::uint16_t err = os.open(reinterpret_cast<const std::uint8_t*>(name), &handle,
                                      &action, 0, 0, flag, mode, reserved);
    return std::pair{err, handle};
  };

  const auto [err, handle] = open("C:\\KORAX.RAW");
  ASSERT_EQ(err, 0);
  std::vector<std::uint8_t> buffer(64952);
  std::uint16_t n = 0;
  EXPECT_EQ(os.read(handle, buffer.data(), 64952, &n), 0);
  EXPECT_EQ(n, 64951);
  EXPECT_EQ(os.read(handle, buffer.data(), 64952, &n), 0);
  EXPECT_EQ(n, 0);

  const auto [bad_err, bad] = open("C:\\BAD.RAW");
  // The unreadable file still opens; its fault shows only at the read.
  ASSERT_EQ(bad_err, 0);
  EXPECT_EQ(os.read(bad, buffer.data(), 10, &n), Kestrel::kErrReadFault);
  EXPECT_EQ(open("C:\\GONE.RAW").first, Kestrel::kErrFileNotFound);
  EXPECT_EQ(open("C:\\KORAX.RAW", 0x0012).first, Kestrel::kErrInvalidParameter) << "create";
  EXPECT_EQ(open("C:\\KORAX.RAW", 0x0001, 0x0022).first, Kestrel::kErrAccessDenied) << "write";
  EXPECT_EQ(open("C:\\KORAX.RAW", 0x0001, 0x0020, 1).first, Kestrel::kErrInvalidParameter);

  EXPECT_EQ(os.close(handle), 0);
  EXPECT_EQ(os.close(handle), Kestrel::kErrInvalidHandle);
  EXPECT_EQ(os.read(handle, buffer.data(), 1, &n), Kestrel::kErrInvalidHandle);
  // Starts at 9 so that the 0 checked below can only come from write clearing the count when it
  // fails.
  std::uint16_t written = 9;
  // This handle is still open, so the refusal is about access and not about the handle.
  EXPECT_EQ(os.write(bad, buffer.data(), 1, &written), Kestrel::kErrAccessDenied);
  EXPECT_EQ(written, 0);
}

TEST(KestrelFiles, OpeningReadsNothingAndAReadTakesWhatWasAskedFromTheFileAsItIs) {
  ScratchFolder c;
  const fs::path raw = c.write("KORAX.RAW", "abc");
  const fs::path huge = c.write("HUGE.RAW", "");
  fs::resize_file(huge, 3ull << 30);  // 3 GB with nothing written in it
  machine::Pc pc;
  Kestrel os(pc);
  os.map_drive('C', c.path());
  std::uint16_t handle = 0, action = 0;
  const auto open = [&](const char* name) {
    return os.open(reinterpret_cast<const std::uint8_t*>(name), &handle, &action, 0, 0, 0x0001,
                   0x0020, 0);
  };
  // Filled with 0xEE so that the zeros counted after the read must have been stored by it.
  std::vector<std::uint8_t> buffer(64952, 0xEE);
  std::uint16_t n = 0;

  ASSERT_EQ(open("C:\\HUGE.RAW"), 0);
  EXPECT_EQ(os.read(handle, buffer.data(), 64952, &n), 0);
  EXPECT_EQ(n, 64952);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 64952);
  EXPECT_EQ(os.close(handle), 0);

  ASSERT_EQ(open("C:\\KORAX.RAW"), 0);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
  // so the new bytes are in the file before the read. The file is then abcde: the first read takes
  // ab and the second gets cde.
  std::ofstream(raw, std::ios::binary | std::ios::app) << "de";  // written after the open
  EXPECT_EQ(os.read(handle, buffer.data(), 2, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(os.read(handle, buffer.data(), 64952, &n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), n), "cde");
  EXPECT_EQ(os.close(handle), 0);

  // A link to a device, a named pipe (both its ends held here, so nothing could block) and a
  // folder do not open.
  fs::create_symlink("/dev/zero", c.path() / "ZERO.RAW");
  ASSERT_EQ(::mkfifo((c.path() / "PIPE.RAW").c_str(), 0600), 0);
  const int pipe_ends = ::open((c.path() / "PIPE.RAW").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe_ends, 0);
  fs::create_directory(c.path() / "FOLDER.RAW");
  for (const char* name : {"C:\\ZERO.RAW", "C:\\PIPE.RAW", "C:\\FOLDER.RAW"})
    EXPECT_EQ(open(name), Kestrel::kErrAccessDenied) << name;
  ::close(pipe_ends);
  EXPECT_EQ(os.open_files(), 0u);
}

TEST(KestrelMemory, SelectorsAreFreedAndReusedAndNeverWrap) {
  machine::Pc pc;
  Kestrel os(pc);
  const std::size_t at_start = os.segments_in_use();  // the information segments
  // Answered requests give their segments back: any number of them fits.
  for (int i = 0; i < 20000; ++i) {
    // Selectors are 16 bits wide and step by 8, so a table has at most 65536 / 8 = 8192 of them.
    // These 20000 requests could not all succeed if each one kept its segment.
    const auto packet = os.new_request(i % 2 ? 13 : 0, "C:\\KORXINIT.SYS C:\\KORAX.RAW");
    ASSERT_TRUE(packet) << i;
    os.release_request(*packet);
  }
  EXPECT_EQ(os.segments_in_use(), at_start);

  // Held, they run out at the last selector of the table, each one distinct and none 0.
  std::vector<std::uint16_t> held;
  // A result of 0 means the table is full. It ends the loop and is not stored, so the list holds
  // usable selectors only.
  for (std::uint16_t s; (s = os.allocate(16)) != 0;) held.push_back(s);
  EXPECT_EQ(held.size() + at_start, Kestrel::kMaxSegments);
  // Sorting puts equal values side by side, which adjacent_find needs, and leaves the highest
  // selector at the back and the lowest at the front for the steps below.
  std::sort(held.begin(), held.end());
  EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end());
  EXPECT_EQ(held.back(), 0xFFF8);
  EXPECT_FALSE(os.new_request(13));
  // One given back: an open request fits again, but INIT needs two.
  os.release(held.back());
  // If this attempt takes the one free segment before it finds no second, it has to give it back,
  // or the open request after it would find the table full.
  EXPECT_FALSE(os.new_request(0, "X"));
  const auto packet = os.new_request(13);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->selector, 0xFFF8);
  EXPECT_EQ(os.peek8(*packet + 2), 13);
  // A released selector no longer reaches memory.
  os.release(held.front());
  // A far pointer is written offset first, then selector.
  EXPECT_EQ(os.address({0, held.front()}), nullptr);
}

TEST(KestrelConsole, WriteKeepsTheBytesAndCostsAServiceCall) {
  machine::Pc pc;
  Kestrel os(pc);
  std::uint16_t written = 0;
  // The PC keeps virtual time, so the cost can be compared exactly and needs no tolerance.
  const machine::Nanos before = pc.now();
  EXPECT_EQ(os.write(1, reinterpret_cast<const std::uint8_t*>("ab\n\r"), 4, &written), 0);
  EXPECT_EQ(pc.now() - before, machine::kServiceCallCost);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(os.console(), "ab\n\r");
  EXPECT_EQ(os.write(7, reinterpret_cast<const std::uint8_t*>("x"), 1, &written),
            Kestrel::kErrInvalidHandle);
  // The write refused for handle 7 is listed too: the log records calls made, not calls that
  // succeeded.
  EXPECT_EQ(os.calls(), (std::vector<std::uint16_t>{Kestrel::kWrite, Kestrel::kWrite}));
}

TEST(KestrelInfoSegment, WordAtOffset4CountsMillisecondsInItsLowHalf) {
  machine::Pc pc;
  Kestrel os(pc);
  std::uint16_t global = 0, local = 0;
  ASSERT_EQ(os.info_segment(&global, &local), 0);
  EXPECT_NE(global, 0);
  const FarPtr counter{4, global};
  // Two below the carry: after 2 ms the low word goes from FFFE to 0000 and the high word, at
  // offset 6, from 1234 to 1235.
  os.set_milliseconds(0x1234FFFE);
  EXPECT_EQ(os.peek16(counter), 0xFFFE);
  pc.busy_loop(2 * 2000 + 1);  // 2 ms and a bit
  EXPECT_EQ(os.peek16(counter), 0x0000);
  EXPECT_EQ(os.peek16(counter + 2), 0x1235);
  EXPECT_EQ(os.peek32(counter), 0x12350000u);
}

TEST(KestrelPorts, GrantsAreKeptUntilReleased) {
  machine::Pc pc;
  Kestrel os(pc);
  // The second argument picks the action, 0 to grant the range and 1 to release it. A first
  // argument of 1 or a range that runs backwards is refused.
  EXPECT_EQ(os.port_access(0, 0, 0x96, 0x110), 0);
  ASSERT_EQ(os.port_grants().size(), 1u);
  EXPECT_EQ(os.port_grants()[0], (std::pair<std::uint16_t, std::uint16_t>{0x96, 0x110}));
  EXPECT_EQ(os.port_access(0, 1, 0x96, 0x110), 0);
  EXPECT_TRUE(os.port_grants().empty());
  EXPECT_EQ(os.port_access(1, 0, 0x96, 0x110), Kestrel::kErrInvalidParameter);
  EXPECT_EQ(os.port_access(0, 0, 0x110, 0x96), Kestrel::kErrInvalidParameter);
}

TEST(KestrelRequests, InitPacketPointsAtTheArgumentText) {
  machine::Pc pc;
  Kestrel os(pc);
  const FarPtr packet = *os.new_request(0, "C:\\KORXINIT.SYS C:\\KORAX.RAW");
  // The first byte is the packet's length. The far pointer at offset 18 takes 4 bytes, which
  // brings the packet to 18 + 4 = 22.
  EXPECT_EQ(os.peek8(packet), 22);
  EXPECT_EQ(os.peek8(packet + 2), 0);
  EXPECT_EQ(os.peek16(packet + 3), 0);
  const FarPtr text = FarPtr::from_u32(os.peek32(packet + 18));
  // The text has 28 characters, so with its NUL it fills 29 bytes. The segment is exactly that
  // long, and asking for 30 gives null.
  const std::uint8_t* a = os.address(text, 29);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::memcmp(a, "C:\\KORXINIT.SYS C:\\KORAX.RAW", 29), 0);  // NUL included
  EXPECT_EQ(os.address(text, 30), nullptr) << "past the segment";
  const FarPtr open = *os.new_request(13);
  EXPECT_EQ(os.peek8(open + 2), 13);
  // A request made without a text carries a null pointer in the same place.
  EXPECT_EQ(os.peek32(open + 18), 0u);
}

}  // namespace
}  // namespace korax::driver::testing
