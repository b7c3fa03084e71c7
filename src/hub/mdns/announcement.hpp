#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "hub/mdns/responder.hpp"

// The hub's DNS-SD announcement of `_kelpo._tcp.local.`, so terminals find it without typing an
// address.
namespace kelpo::hub::mdns {

inline constexpr std::string_view kServiceType = "_kelpo._tcp.local.";
inline constexpr std::string_view kDefaultRestaurantName = "kelpo";

// The last 8 characters of the hub id, or the whole id when shorter.
std::string hub_suffix(std::string_view hub_id);

// "<restaurant> (<suffix>)". A DNS label holds 63 bytes, so a long restaurant name is cut on a
// UTF-8 character boundary to make room for the suffix, which tells hubs apart.
std::string instance_label(std::string_view restaurant_name, std::string_view suffix);

// The service record set of the hub: instance, host "kelpo-<suffix>.local.", port and the TXT
// keys v, id, name, api and fp (the first 16 characters of the certificate fingerprint).
Service hub_service(std::string_view hub_id, std::string_view restaurant_name, std::uint16_t port,
                    std::string_view fingerprint);

// The running announcement: owns its responder; ending it withdraws the service.
class Announcer {
 public:
  static std::expected<std::unique_ptr<Announcer>, std::string> start(
      std::string hub_id, std::string restaurant_name, std::uint16_t port, std::string fingerprint,
      Responder::Config config = {});
  // The same over any registry (tests register with a fake).
  static std::expected<std::unique_ptr<Announcer>, std::string> start(
      std::string hub_id, std::string restaurant_name, std::uint16_t port, std::string fingerprint,
      std::unique_ptr<ServiceRegistry> registry);
  // Withdraws the service (waiting at most 500 ms for the goodbye) and stops the responder.
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // Announces under a new restaurant name: withdraws the current instance and registers the
  // new one. The name counts as current only once its registration succeeded, so a failed one
  // is tried again on the next call even with the same name. Failures are swallowed.
  void set_name(const std::string& restaurant_name);

  // The restaurant name now announced, or nothing while no registration stands.
  std::optional<std::string> announced_name() const;

 private:
  Announcer(std::unique_ptr<ServiceRegistry> registry, std::string hub_id, std::uint16_t port,
            std::string fingerprint);
  bool register_as(const std::string& restaurant_name);

  std::unique_ptr<ServiceRegistry> registry_;
  std::string hub_id_;
  std::uint16_t port_;
  std::string fingerprint_;
  std::optional<std::string> name_;  // set only while registered
  dns::Name full_name_;
};

// What the announcement is made of, read from the store on every tick.
struct Identity {
  std::string hub_id;
  std::string restaurant_name;  // "kelpo" before first-run setup
};
using IdentityReader = std::function<std::optional<Identity>()>;

// The DNS-SD task: reads the identity, starts the announcer and renews its name every period.
// Runs on a thread of its own; destroying the task ends the announcement.
class AnnouncementTask {
 public:
  struct Options {
    std::chrono::milliseconds period{std::chrono::seconds(30)};
    Responder::Config responder;
  };

  AnnouncementTask(IdentityReader read_identity, std::uint16_t port, std::string fingerprint,
                   Options options);
  ~AnnouncementTask();
  AnnouncementTask(const AnnouncementTask&) = delete;
  AnnouncementTask& operator=(const AnnouncementTask&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace kelpo::hub::mdns
