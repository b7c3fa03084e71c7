#include "hub/pairing/lan_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>

namespace kelpo::hub {
namespace {

bool reachable(const IpAddress& a) {
  const auto& b = a.bytes;
  if (b.size() == 4) return b[0] != 127 && !(b[0] == 169 && b[1] == 254);
  if (b.size() != 16) return false;
  const bool loopback =
      std::all_of(b.begin(), b.end() - 1, [](std::uint8_t x) { return x == 0; }) && b[15] == 1;
  const bool link_local = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
  return !loopback && !link_local;
}

std::string text_of(const IpAddress& a) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  const int family = a.bytes.size() == 4 ? AF_INET : AF_INET6;
  if (inet_ntop(family, a.bytes.data(), text.data(), text.size()) == nullptr) return {};
  return std::string(text.data());
}

}  // namespace

std::vector<std::string> pick_lan_addresses(std::vector<IpAddress> found) {
  std::erase_if(found, [](const IpAddress& a) { return !reachable(a); });
  // Shorter byte strings (IPv4) first, then byte order within a family.
  const auto before = [](const IpAddress& x, const IpAddress& y) {
    if (x.bytes.size() != y.bytes.size()) return x.bytes.size() < y.bytes.size();
    return x.bytes < y.bytes;
  };
  std::sort(found.begin(), found.end(), before);
  found.erase(
      std::unique(found.begin(), found.end(),
                  [](const IpAddress& x, const IpAddress& y) { return x.bytes == y.bytes; }),
      found.end());
  std::vector<std::string> texts;
  texts.reserve(found.size());
  for (const auto& a : found) texts.push_back(text_of(a));
  return texts;
}

std::vector<std::string> lan_addresses() {
  std::vector<IpAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&sin->sin_addr);
      found.push_back({{b, b + 4}});
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&sin6->sin6_addr);
      found.push_back({{b, b + 16}});
    }
  }
  freeifaddrs(list);
  return pick_lan_addresses(std::move(found));
}

}  // namespace kelpo::hub
