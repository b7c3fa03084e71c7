#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The addresses a new device can reach the hub at, shown with a pairing code.
namespace kelpo::hub {

// One interface address: 4 bytes for IPv4, 16 for IPv6, in network order.
struct IpAddress {
  std::vector<std::uint8_t> bytes;
};

// Drops loopback (127/8, ::1) and link-local (169.254/16, fe80::/10) addresses, puts every IPv4
// address before every IPv6 one, each family in ascending byte order, lists each once and writes
// them in their standard text form.
std::vector<std::string> pick_lan_addresses(std::vector<IpAddress> found);

// The machine's interface addresses, picked as above; empty when they cannot be listed.
std::vector<std::string> lan_addresses();

}  // namespace kelpo::hub
