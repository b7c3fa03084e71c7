#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/json/value.hpp"
#include "core/online/cloud_records.hpp"
#include "online/error.hpp"
#include "online/http_client.hpp"

// The online-ordering service's HTTP API, one call per operation. A client is made for one
// piece of work and dropped after it; it keeps nothing between calls and retries nothing. Every
// request carries "accept: application/json" and, with a token, the bearer token (never on the
// token poll). Ids in paths are percent-encoded. Failures: an address the client refuses to
// send to (not https off loopback, among others) is `address_refused` with the reason, before
// anything is sent; an unreadable answer is `cloud` with its description; 401 is
// `not_connected` (except on the token poll); another status outside 2xx is `cloud` "{path}
// answered {code} {reason}"; a call that got no answer (a time-out, a refused connection) is
// `cloud` "{path}: {why}". The call's method goes with the failure for log lines
// (`Error::log_text`), not into its text.
namespace kelpo::online {

namespace cloud = core::online;

// The outcome of one token poll.
struct Pending {};
struct Granted {
  cloud::Grant grant;
};
struct Refused {
  std::string code;
};
using TokenPoll = std::variant<Pending, Granted, Refused>;

// Writes a line to the link's log (standard error unless a test collects the lines).
using LogLine = std::function<void(std::string_view)>;
void log_to_stderr(std::string_view line);

class CloudClient {
 public:
  // `base` loses every trailing "/".
  CloudClient(SharedHttp http, std::string_view base, std::optional<std::string> token,
              LogLine log = log_to_stderr);

  const std::string& base() const { return base_; }

  template <class T>
  using Result = boost::asio::awaitable<std::expected<T, Error>>;

  Result<cloud::Started> connect(std::optional<std::string> restaurant_name) const;
  Result<TokenPoll> poll_token(std::string device_code) const;
  Result<cloud::Inbox> inbox() const;
  Result<void> ack(std::string message_id) const;
  Result<cloud::Auth> channel_auth(std::string socket_id, std::string channel) const;
  Result<void> put_menu(const core::json::Json& menu) const;
  Result<void> put_photo(std::string product_id, std::int64_t version, std::string content_type,
                         std::span<const std::uint8_t> bytes) const;
  Result<void> delete_photo(std::string product_id) const;
  // The accept path when `body`'s `status` is the text "accepted", else the reject path.
  Result<void> settle_order(std::string order_id, core::json::Json body) const;
  Result<void> order_status(std::string order_id, std::string status) const;
  Result<void> heartbeat(bool online) const;
  Result<void> disconnect() const;

 private:
  HttpRequest request(boost::beast::http::verb method, std::string path) const;
  Result<HttpAnswer> send(HttpRequest request) const;
  template <class T>
  Result<T> send_json(HttpRequest request) const;
  // 404 and 409 mean the service settled the pre-order already: success, with a log line.
  Result<void> post_order_report(std::string order_id, std::string path,
                                 core::json::Json body) const;

  SharedHttp http_;
  std::string base_;
  std::optional<std::string> token_;
  LogLine log_;
};

}  // namespace kelpo::online
