#include "hub/net/network_interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace kelpo::hub {

std::vector<NetworkInterface> multicast_ipv4_interfaces() {
  std::vector<NetworkInterface> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = it->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
    NetworkInterface iface;
    iface.index = if_nametoindex(it->ifa_name);
    iface.name = it->ifa_name;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    std::memcpy(iface.address.data(), &sin->sin_addr.s_addr, 4);
    if (iface.index != 0) found.push_back(std::move(iface));
  }
  freeifaddrs(list);
  return found;
}

}  // namespace kelpo::hub
