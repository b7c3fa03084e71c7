#pragma once

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dns/message.hpp"
#include "core/json/value.hpp"

// Finding hubs on the local network by DNS-SD ("_kelpo._tcp.local."), the terminal's side of
// the hub's announcement.
namespace kelpo::client::discover {

inline constexpr std::string_view kServiceType = "_kelpo._tcp.local.";

// One hub found on the network.
struct DiscoveredHub {
  std::string id;                                   // TXT `id`
  std::string name;                                 // TXT `name`, empty when absent
  std::vector<boost::asio::ip::address> addresses;  // IPv4 first, each family in numeric order
  std::uint16_t port = 0;
  std::string fingerprint;  // TXT `fp`: the first 16 characters of the certificate's; may be empty
  std::uint32_t api = 0;    // TXT `api`; 0 when absent or not a number

  bool operator==(const DiscoveredHub&) const = default;
};

// {id, name, addresses, port, fingerprint, api} in that order; addresses as their standard
// texts (dotted IPv4, compressed IPv6 without brackets or zone).
core::json::Json to_json(const DiscoveredHub& hub);
core::json::Json to_json(const std::vector<DiscoveredHub>& hubs);

// ASCII digits, optionally after one "+", fitting 32 bits; anything else is 0.
std::uint32_t parse_api(std::string_view text);

// A service instance with everything a hub record needs.
struct ResolvedService {
  core::dns::TxtRecord txt;
  std::vector<boost::asio::ip::address> addresses;
  std::uint16_t port = 0;
};

// The hubs of one browse window, one per id: a later resolution of an id replaces the earlier
// one. Keeps at most kMaxHubs ids; announcements of further ids are dropped, so a flood of
// crafted announcements cannot grow it without end.
class HubCollector {
 public:
  static constexpr std::size_t kMaxHubs = 64;

  // Skips a service without a TXT `id`.
  void add(const ResolvedService& service);
  // By name (byte-wise), equal names by id.
  std::vector<DiscoveredHub> hubs() const;

 private:
  std::vector<DiscoveredHub> by_id_;  // kept sorted by id
};

// The records that multicast DNS answers carried during one window, and which service
// instances they resolve. Bounded: at most kMaxEntries instances and as many host names, each
// host with at most kMaxAddresses addresses; records beyond that are dropped.
class BrowseCache {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxAddresses = 16;

  // Takes in the answer and additional records of a response; answers every instance of the
  // hub's service type that the message completed or changed and that is now fully known
  // (SRV, TXT and at least one address of its target host).
  std::vector<ResolvedService> add(const core::dns::Message& message);

  // Questions for what is still missing (SRV/TXT of instances, addresses of hosts), besides
  // the PTR question of the service type that is always asked.
  core::dns::Message query() const;

  std::size_t instance_count() const { return instances_.size(); }
  std::size_t host_count() const { return hosts_.size(); }

 private:
  struct Instance {
    core::dns::Name name;
    std::optional<core::dns::SrvRecord> srv;
    std::optional<core::dns::TxtRecord> txt;
  };
  struct Host {
    core::dns::Name name;
    std::vector<boost::asio::ip::address> addresses;
  };
  Instance* instance(const core::dns::Name& name, bool create);
  Host* host(const core::dns::Name& name, bool create);
  std::optional<ResolvedService> resolved(const Instance& instance) const;

  std::vector<Instance> instances_;
  std::vector<Host> hosts_;
};

struct BrowseOptions {
  std::uint16_t port = 5353;  // tests use another port
};

// Listens for the service type during `window` and answers the hubs found, possibly none. Blocks
// the calling thread for the whole window (keep it off the asynchronous runtime's workers);
// fails at once, with the reason, when the socket cannot be opened.
std::expected<std::vector<DiscoveredHub>, std::string> find_hubs(std::chrono::milliseconds window,
                                                                 BrowseOptions options = {});

}  // namespace kelpo::client::discover
