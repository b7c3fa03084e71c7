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
    store,          // a store or key-value operation failed; `detail` is the store error's text
    not_connected,  // the service answered 401: it does not know this hub
    cloud,          // unreachable, another unexpected status, or an unreadable answer
    other,          // anything else (a stored link that no longer reads)
  };
  Kind kind = Kind::other;
  std::string detail;
  std::optional<store::StoreError> cause;  // `store`: the error itself, for the hub's conversion
  // `cloud`: the service refused the request itself (a 4xx answer other than 401, 408 and 429),
  // so sending it again cannot succeed.
  bool refused = false;

  static Error store(const store::StoreError& error);
  static Error not_connected() { return {Kind::not_connected, {}, {}}; }
  static Error cloud(std::string text) { return {Kind::cloud, std::move(text), {}}; }
  static Error other(std::string text) { return {Kind::other, std::move(text), {}}; }
  static Error refusal(std::string text) { return {Kind::cloud, std::move(text), {}, true}; }

  // "not connected", "cloud: " + detail, or the detail alone.
  std::string text() const;
};

}  // namespace kelpo::online
