// The microcode installation: the init file named on the DEVICE= line is read into the load
// buffer, checked for its one accepted length, clocked into the card found on the option-select
// bus, and the card is brought to its start-up settings. Progress and every failure go to the
// console in fixed texts that show the user how the DEVICE= line must look.

#include "driver/korxinit.h"

namespace korax::driver {

using machine::FarPtr;
using machine::Kestrel;

namespace {

constexpr std::uint16_t kTextSearch = 255;  // the NUL is looked for in this many bytes
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kIdLow = 0xB3, kIdHigh = 0x80;
constexpr std::uint16_t kOpenFlag = Kestrel::kOpenExisting;
constexpr std::uint16_t kOpenMode = 0x0020;  // read only, deny others write access

}  // namespace

void Korxinit::write_bytes(const std::uint8_t* text, std::uint16_t n) {
  std::uint16_t written = 0;
  os_.write(1, text, n, &written);  // the console shows it; the result does not matter
}

void Korxinit::write_message(const char* text) {
  std::uint16_t n = 0;
  while (text[n] != '\0') ++n;
  write_bytes(reinterpret_cast<const std::uint8_t*>(text), n);
}

void Korxinit::write_arguments() {
  const FarPtr text = arguments();
  std::uint16_t n = 0;
  while (os_.peek8(text + n) != 0) ++n;
  write_bytes(os_.address(text, n), n);
}

bool Korxinit::install() {
  enum class Exit { none, cannot_read, wrong_format, not_found };
  InstallData& d = data.install;
  Exit exit = Exit::none;

  write_message(Messages::line_break);
  write_message(Messages::banner);

  // The argument text is the driver's path, blanks, and the init file's path to the end.
  const FarPtr text = arguments();
  std::uint16_t length = 0;
  while (length < kTextSearch && os_.peek8(text + length) != 0) ++length;
  if (length < kTextSearch) ++length;  // up to and including the NUL
  std::uint16_t name = 0;
  while (name < length && os_.peek8(text + name) != kBlank) ++name;
  if (name == length) {
    exit = Exit::cannot_read;
  } else {
    while (os_.peek8(text + name) == kBlank) ++name;
    if (os_.peek8(text + name) == 0) exit = Exit::cannot_read;
  }

  if (exit == Exit::none) {
    if (os_.open(os_.address(text + name), &d.handle, &d.action, 0, 0, kOpenFlag, kOpenMode, 0) !=
        0) {
      exit = Exit::cannot_read;
    } else {
      d.file_open = 1;
      if (os_.read(d.handle, load_buffer_->bytes.data(), kLoadBufferSize, &d.count_read) != 0) {
        exit = Exit::cannot_read;
      } else if (d.count_read != kImageSize) {
        exit = Exit::wrong_format;
      }
    }
  }

  if (exit == Exit::none) {
    const std::uint16_t loaded = adapter_load(load_buffer_->bytes.data(), kImageSize);
    if (loaded == kLoadNoCard) {
      exit = Exit::not_found;
    } else {
      if (loaded == kLoadUnconfirmed) write_message(Messages::warning);
      startup();
      os_.close(d.handle);
      d.file_open = 0;
      write_message(Messages::complete);
      write_message(Messages::line_break);
      return true;
    }
  }

  switch (exit) {
    case Exit::cannot_read:
      write_message(Messages::line_break);
      write_message(Messages::cannot_read);
      write_arguments();
      write_message(Messages::line_break);
      write_message(Messages::model);
      break;
    case Exit::wrong_format:
      write_message(Messages::line_break);
      write_message(Messages::wrong_format);
      write_message(Messages::named_in);
      write_arguments();
      write_message(Messages::line_break);
      write_message(Messages::model);
      break;
    case Exit::not_found:
      write_message(Messages::line_break);
      write_message(Messages::not_found);
      break;
    case Exit::none: break;
  }
  if (d.file_open) {
    os_.close(d.handle);
    d.file_open = 0;
  }
  write_message(Messages::failed);
  write_message(Messages::line_break);
  return false;
}

std::uint16_t Korxinit::adapter_load(const std::uint8_t* image, std::uint16_t length) {
  os_.port_access(0, 0, kPortsFirst, kPortsLast);

  bool found = false;
  for (std::uint8_t setup = 0x08; setup <= 0x0F && !found; ++setup) {
    pc_.outp(kSetupPort, setup);
    const std::uint8_t id_low = pc_.inp(kPos0);
    const std::uint8_t id_high = pc_.inp(kPos1);
    found = id_low == kIdLow && id_high == kIdHigh;
  }
  if (!found) {
    pc_.outp(kSetupPort, 0x00);
    os_.port_access(0, 1, kPortsFirst, kPortsLast);
    return kLoadNoCard;
  }

  pc_.outp(kPos2, 0x00);  // card disabled while its logic is loaded
  data.install.iobase = static_cast<std::uint16_t>((pc_.inp(kPos4) & 7) * 0x1000 + 0x300);

  // The reset sequence: bits 1 and 3 low for the reset pulse, then configuration enabled (bit 6).
  pc_.outp(kPos3, 0x0A);
  pc_.busy_loop(16);
  pc_.outp(kPos3, 0x00);
  pc_.busy_loop(65536);
  pc_.outp(kPos3, 0x0A);
  pc_.busy_loop(200);
  pc_.outp(kPos3, 0x4A);
  pc_.busy_loop(65536);

  // One clock period per image byte: presented with its own bit 7, then with bit 7 set.
  std::uint8_t last = 0x4A;
  for (std::uint16_t i = 0; i < length; ++i) {
    pc_.outp(kPos3, static_cast<std::uint8_t>(image[i] | 0x4A));
    last = static_cast<std::uint8_t>(image[i] | 0xCA);
    pc_.outp(kPos3, last);
  }
  // Six more clock cycles for the logic to start.
  for (int i = 0; i < 6; ++i) {
    pc_.outp(kPos3, static_cast<std::uint8_t>(last & 0x7F));
    pc_.outp(kPos3, static_cast<std::uint8_t>(last | 0x80));
  }

  pc_.outp(kPos2, 0x01);  // card enabled
  const std::uint8_t done = pc_.inp(kPos3);
  pc_.outp(kSetupPort, 0x00);
  os_.port_access(0, 1, kPortsFirst, kPortsLast);
  return (done & 0x0A) == 0x0A ? kLoadConfirmed : kLoadUnconfirmed;
}

}  // namespace korax::driver
