// The driver frame: the loader's view of the segments, the strategy routine with its dispatch
// through the table of near addresses, the resident handlers, and the INIT handler's reply.

#include "driver/korxinit.h"

namespace korax::driver {

using machine::FarPtr;
using machine::RequestPacket;
namespace status = machine::request_status;

Korxinit::Korxinit(machine::Pc& pc, machine::Kestrel& os)
    : pc_(pc), os_(os), load_buffer_(std::make_unique<LoadBuffer>()) {}

void Korxinit::strategy(FarPtr packet) {
  packet_ = packet;
  const FarPtr status_word = packet + offsetof(RequestPacket, status);
  const std::uint8_t command = os_.peek8(packet + offsetof(RequestPacket, command));
  if (command >= kCommands) {
    os_.poke16(status_word, status::kError | status::kDone | status::kUnknownCommand);
    return;
  }
  data.resident.request_error = 0;
  const std::uint16_t handler = data.resident.dispatch[command];
  if (handler == code_offset(Routine::cmd_done)) {
    cmd_done();
  } else if (handler == code_offset(Routine::cmd_refuse)) {
    cmd_refuse();
  } else if (handler == code_offset(Routine::cmd_unknown)) {
    cmd_unknown();
  } else if (handler == code_offset(Routine::cmd_init)) {
    cmd_init();
  }
  std::uint16_t word = os_.peek16(status_word);
  if (data.resident.request_error) word |= status::kError | status::kGeneralFailure;
  word |= status::kDone;
  os_.poke16(status_word, word);
}

void Korxinit::cmd_done() {}

void Korxinit::cmd_refuse() { data.resident.request_error = 1; }

void Korxinit::cmd_unknown() {
  const FarPtr status_word = packet_ + offsetof(RequestPacket, status);
  os_.poke16(status_word, static_cast<std::uint16_t>(os_.peek16(status_word) | status::kError |
                                                     status::kUnknownCommand));
}

void Korxinit::cmd_init() {
  const FarPtr packet = packet_;
  data.install.arguments = os_.peek32(packet + offsetof(RequestPacket, arguments));
  if (install()) {
    // The kernel keeps the code and data up to these ends and drops the rest.
    os_.poke16(packet + offsetof(RequestPacket, code_end), kResidentCodeEnd);
    os_.poke16(packet + offsetof(RequestPacket, data_end), kResidentDataEnd);
  } else {
    os_.poke16(packet + offsetof(RequestPacket, code_end), 0);
    os_.poke16(packet + offsetof(RequestPacket, data_end), 0);
    data.resident.request_error = 1;
  }
}

}  // namespace korax::driver
