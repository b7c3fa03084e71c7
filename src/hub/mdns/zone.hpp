#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/dns/message.hpp"

// What a multicast DNS responder says about the services it holds: the records of each service,
// the answer to one query and the unsolicited announcements. Pure, so the rules of RFC 6762 and
// RFC 6763 are tested without sockets.
namespace kelpo::hub::mdns {

namespace dns = core::dns;

// Record lifetimes of RFC 6762 section 10: records naming a host 120 s, the others 75 minutes.
inline constexpr std::uint32_t kHostTtl = 120;
inline constexpr std::uint32_t kServiceTtl = 4500;
// Answers to legacy unicast queries carry at most this lifetime (RFC 6762 section 6.7).
inline constexpr std::uint32_t kLegacyTtl = 10;

using Ipv4 = std::array<std::uint8_t, 4>;

// One registered service instance.
struct Service {
  dns::Name instance;  // instance label followed by the service type
  dns::Name type;      // e.g. _kelpo._tcp.local
  dns::Name host;      // e.g. kelpo-0c2f9e41.local
  std::uint16_t port = 0;
  dns::TxtRecord txt;
};

// The name that lists the service types of a host (RFC 6763 section 9).
const dns::Name& service_type_enumeration_name();

// How a query reached the responder.
struct QueryOrigin {
  // Sent from a port other than 5353: a plain DNS client asking once (RFC 6762 section 6.7).
  bool legacy_unicast = false;
};

// The answer to a query, or nothing when the responder holds no record it asks for. Addresses
// are the ones valid where the query came from. Known answers listed in the query with at least
// half their lifetime left are not repeated (RFC 6762 section 7.1).
std::optional<dns::Message> answer(const dns::Message& query, const std::vector<Service>& services,
                                   const std::vector<Ipv4>& addresses, QueryOrigin origin);

// The unsolicited response that announces a service with its host addresses (RFC 6762 section
// 8.3), or, with `goodbye`, withdraws its PTR, SRV and TXT records with lifetime 0 (section 10.1).
dns::Message announcement(const Service& service, const std::vector<Ipv4>& addresses, bool goodbye);

}  // namespace kelpo::hub::mdns
