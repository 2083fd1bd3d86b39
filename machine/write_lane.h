#pragma once
// The bus's write lane: word writes that only keep their value, for the host side of the machine
// (the programs see none of it; they call Pc::outpw as always).
//
// One device may hand the bus a lane of its ports: a block of kPorts ports starting at a multiple
// of kPorts. The ports it marks plain do nothing with a word written to them but keep it: for
// those the bus stores kWrittenMark | value (the word, and that the port was written) at
// record[port - base] of the kPorts-entry array the device names (set_record) instead of calling
// the device. This carries most of the card's register traffic. Byte writes, reads and the ports
// not marked plain reach the device as always.

#include <cstdint>

#include "machine/pc.h"

namespace korax::machine {

class WriteLane {
 public:
  static constexpr std::uint32_t kWrittenMark = Pc::kLaneWrittenMark;
  static constexpr std::uint16_t kPorts = Pc::kLanePorts;

  static void attach(Pc& pc, PortDevice* device, std::uint16_t base);
  static void set_record(Pc& pc, std::uint32_t* record) { pc.lane_record_ = record; }
  static void set_plain_port(Pc& pc, std::uint16_t port, bool plain);
};

}  // namespace korax::machine
