#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hub/mdns/zone.hpp"
#include "hub/net/network_interfaces.hpp"

namespace kelpo::hub::mdns {

inline constexpr std::uint16_t kMdnsPort = 5353;

// Where services are registered and withdrawn: the responder, or a fake in tests.
class ServiceRegistry {
 public:
  virtual ~ServiceRegistry() = default;
  // Adds a service and announces it. Fails when its names cannot go on the wire or an instance
  // of that name is already registered.
  virtual std::expected<void, std::string> add(Service service) = 0;
  // Removes the service of that instance name and sends its goodbye. Waits at most `timeout`
  // for the goodbye to be sent and says whether it was; an unknown name is no error.
  virtual bool remove(const dns::Name& instance, std::chrono::milliseconds timeout) = 0;
};

// A multicast DNS responder carried inside the program, so the hub needs no system daemon: one
// UDP socket on port 5353 in the group 224.0.0.251 of every IPv4 interface, a thread of its
// own, answers for the services registered with it (multicast, unicast when asked, and legacy
// unicast to plain DNS clients), announcements and goodbyes. It follows interface and address
// changes by looking at the interfaces again every `rescan` period.
class Responder : public ServiceRegistry {
 public:
  struct Config {
    std::uint16_t port = kMdnsPort;
    // Off: no group membership and no multicast sends; only unicast questions are answered.
    bool multicast = true;
    std::function<std::vector<NetworkInterface>()> interfaces = multicast_ipv4_interfaces;
    std::chrono::milliseconds rescan{std::chrono::seconds(15)};
    // Gap between the two announcements of a new service (RFC 6762 section 8.3).
    std::chrono::milliseconds announce_gap{std::chrono::seconds(1)};
  };

  // Opens the socket and starts the responder's thread; the error text says what failed.
  static std::expected<std::unique_ptr<Responder>, std::string> start(Config config);
  // Stops the thread and closes the socket; sends nothing.
  ~Responder() override;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  std::expected<void, std::string> add(Service service) override;
  bool remove(const dns::Name& instance, std::chrono::milliseconds timeout) override;

  // The UDP port the socket is bound to.
  std::uint16_t port() const;

  struct Impl;

 private:
  explicit Responder(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace kelpo::hub::mdns
