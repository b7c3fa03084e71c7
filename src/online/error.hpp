#pragma once

#include <optional>
#include <string>

#include "store/store_error.hpp"

// What an operation of the online link fails with. The kinds are those of the hub's plugin
// errors, so the plugin glue converts one to the other kind for kind; `text()` is the display
// text the link's log lines use.
namespace kelpo::online {

struct Error {
  enum class Kind {
    store,            // a store or key-value operation failed; `detail` is the store error's text
    not_connected,    // the service answered 401: it does not know this hub
    cloud,            // unreachable, another unexpected status, or an unreadable answer
    address_refused,  // the service's address is one the hub will not send to; `detail` says why
    other,            // anything else (a stored link that no longer reads)
  };
  Kind kind = Kind::other;
  std::string detail;
  std::optional<store::StoreError> cause;  // `store`: the error itself, for the hub's conversion
  // `cloud`: the service refused the request itself (a 4xx answer other than 401, 408 and 429),
  // so sending it again cannot succeed.
  bool refused = false;
  // `cloud`: the method of the call that failed ("POST"), for log lines only; `detail` names
  // the call by its path alone.
  std::string method = {};

  static Error store(const store::StoreError& error);
  static Error not_connected() { return {Kind::not_connected, {}, {}}; }
  static Error cloud(std::string text) { return {Kind::cloud, std::move(text), {}}; }
  static Error other(std::string text) { return {Kind::other, std::move(text), {}}; }
  static Error address_refused(std::string why) {
    return {Kind::address_refused, std::move(why), {}};
  }
  static Error refusal(std::string text) { return {Kind::cloud, std::move(text), {}, true}; }

  // The same failure, naming the method of the call that failed.
  Error by(std::string call_method) && {
    method = std::move(call_method);
    return std::move(*this);
  }

  // "not connected", "cloud: " + detail, "address refused: " + detail, or the detail alone.
  std::string text() const;
  // The form for log lines: `text()` with the method before the call's path
  // ("cloud: POST /api/hub/heartbeat answered 503 Service Unavailable").
  std::string log_text() const;
};

}  // namespace kelpo::online
