#include "machine/write_lane.h"

#include <stdexcept>

namespace korax::machine {

void WriteLane::attach(Pc& pc, PortDevice* device, std::uint16_t base) {
  if (pc.lane_owner_ != 0) throw std::logic_error("the bus has one write lane");
  if (base % kPorts != 0) throw std::invalid_argument("write lane: base not block-aligned");
  pc.lane_owner_ = pc.port_owner_[base] & Pc::kOwnerIndex;
  if (pc.lane_owner_ == 0 || pc.devices_[pc.lane_owner_] != device)
    throw std::invalid_argument("write lane: the device does not own the block");
  pc.lane_base_ = base;
}

// Only the ports the lane's device still owns can be plain; another device that has taken a port
// over since keeps it.
void WriteLane::set_plain_port(Pc& pc, std::uint16_t port, bool plain) {
  if (pc.lane_owner_ == 0 || static_cast<std::uint16_t>(port - pc.lane_base_) >= kPorts)
    throw std::invalid_argument("set_plain_port: not a port of the write lane");
  if (plain && pc.lane_record_ == nullptr)
    throw std::logic_error("set_plain_port: the lane has nowhere to keep the words");
  if ((pc.port_owner_[port] & Pc::kOwnerIndex) != pc.lane_owner_) return;
  pc.port_owner_[port] = static_cast<std::uint8_t>(pc.lane_owner_ | (plain ? Pc::kPlainWrite : 0));
}

}  // namespace korax::machine
