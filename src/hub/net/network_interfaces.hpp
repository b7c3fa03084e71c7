#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelpo::hub {

// One IPv4 address of a network interface of this machine.
struct NetworkInterface {
  unsigned index = 0;  // the system's interface index
  std::string name;
  std::array<std::uint8_t, 4> address{};
  bool operator==(const NetworkInterface&) const = default;
};

// The IPv4 addresses of the interfaces that are up, can multicast and are not loopback, in the
// order the system lists them.
std::vector<NetworkInterface> multicast_ipv4_interfaces();

}  // namespace kelpo::hub
