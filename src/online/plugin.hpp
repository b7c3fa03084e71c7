#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "online/error.hpp"
#include "online/shared.hpp"

// The online-ordering link as the hub holds it: one object per hub, made at start. The plugin
// host calls these operations from its own tasks and from route handlers; all of them may run
// at once with each other and with the link's background tasks. Each operation is a coroutine
// meant for the link's executor (`Shared::executor`).
namespace kelpo::online {

inline constexpr std::string_view kPluginId = "kelpo_online";

// The device-code connection that waits for the owner's approval.
struct PendingConnect {
  std::string user_code;
  std::string verify_url;
  std::int64_t expires_at = 0;  // Unix ms

  bool operator==(const PendingConnect&) const = default;
};

constexpr auto describe(core::json::For<PendingConnect>) {
  using core::json::field;
  return core::json::record<PendingConnect>("PendingConnect",
                                            field("userCode", &PendingConnect::user_code),
                                            field("verifyUrl", &PendingConnect::verify_url),
                                            field("expiresAt", &PendingConnect::expires_at));
}

struct LinkStatus {
  bool connected = false;  // `link` and `hub_token` stored and readable
  bool online = false;     // connected and the live channel subscribed right now
  std::optional<PendingConnect> pending;
};

// The service's address: $KELPO_ONLINE_URL when set and valid UTF-8 (even empty), else the
// built-in address.
std::string service_base_url();

class OnlinePlugin {
 public:
  OnlinePlugin(std::string base_url, std::shared_ptr<Shared> shared);
  ~OnlinePlugin();

  const std::string& base_url() const { return base_url_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  std::expected<LinkStatus, Error> status();
  // Asks the service for a device code and starts polling for the approval; a waiting
  // connection is abandoned first.
  boost::asio::awaitable<std::expected<PendingConnect, Error>> connect();
  void cancel_connect();
  // Tells the service (failures only logged) and forgets the link whatever it answered.
  boost::asio::awaitable<std::expected<void, Error>> disconnect();
  // Stops the link's tasks and tells the service the hub is offline (at most 3 s).
  boost::asio::awaitable<void> restart();

 private:
  struct Waiting {
    PendingConnect shown;
    Task poller;
  };

  std::string base_url_;
  std::shared_ptr<Shared> shared_;
  std::mutex pending_lock_;
  std::optional<Waiting> pending_;
};

// The approval poller's body: polls every `interval` until the grant, a refusal or the expiry.
boost::asio::awaitable<void> poll_approval(std::shared_ptr<Shared> shared, CloudClient client,
                                           std::string device_code, std::chrono::seconds interval,
                                           std::int64_t expires_at, StopFlag stop);

}  // namespace kelpo::online
