/*
 * Gathers the machine's closing state into one JSON object. The screen is read cell by cell into
 * text and attribute rows, while the pixel buffer and the composed monitor picture are reduced to
 * their sizes and hashes, so two runs can be compared without storing images.
 */
#include "host/launcher/report.h"

#include <cstdio>

#include "host/machine_log_output.h"
#include "machine/vga.h"

namespace korax::host {

std::string cp437_text_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xE1 would be negative, pass the test below and be
    // copied raw, which is not valid UTF-8.
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) out.push_back(c);
    else machine::append_utf8(out, machine::cp437_to_unicode(b));
  }
  return out;
}

// FNV-1a (64 bits) as 16 hex digits.
std::string fnv1a_hex(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

nlohmann::json final_state(machine::Machine& machine) {
  const machine::Pc& pc = machine.pc();
  using machine::Pc;
  nlohmann::json screen = nlohmann::json::array();
  nlohmann::json attrs = nlohmann::json::array();
  for (int r = 0; r < Pc::kTextRows; ++r) {
    // Rows keep their trailing blanks so that a character's index is its column.
    screen.push_back(pc.row_text(r));
    // Two digits a cell, leading zero kept, put column c at offset 2c: attribute 0x07 in column 3
    // is "07" at offset 6.
    std::string hex;
    hex.reserve(static_cast<std::size_t>(pc.text_cols()) * 2);
    for (int c = 0; c < pc.text_cols(); ++c) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", pc.attr_at(r, c));
      hex += digits;
    }
    attrs.push_back(std::move(hex));
  }
  // Starting from an object makes a run without port writes give {} and not null.
  nlohmann::json ports = nlohmann::json::object();
  for (const auto& [port, value] : machine.card_port_writes()) {
    char name[8];
    std::snprintf(name, sizeof name, "0x%04X", port);
    ports[name] = value;
  }
  // The graphics mode's pixel buffer, by its size and a hash of its colour numbers.
  nlohmann::json pixels = nullptr;
  if (const machine::Vga& vga = pc.vga(); vga.graphics()) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(vga.pixel_hash()));
    pixels = {{"width", vga.mode().width}, {"height", vga.mode().height}, {"hash", hash}};
  }
  // Composed once, so that the size and the hash below describe the same picture.
  const machine::RgbImage monitor = machine.monitor();
  return {
      {"video_mode", pc.video_mode()},
      {"border", pc.border()},
      {"cursor", {pc.cursor_row(), pc.cursor_col()}},
      {"screen", std::move(screen)},
      {"attrs", std::move(attrs)},
      {"stdout", cp437_text_to_utf8(pc.stdout_log())},
      {"bells", pc.bells()},
      {"virtual_seconds", static_cast<double>(pc.now()) / 1e9},
      {"ports", std::move(ports)},
      {"pixels", std::move(pixels)},
      {"monitor", {{"width", monitor.width}, {"height", monitor.height}, {"hash", fnv1a_hex(monitor.rgb)}}},
      {"dos_blocks_allocated", pc.dos_blocks_allocated()},
      {"log", log_json(pc.log())},
  };
}

}  // namespace korax::host
