#pragma once

#include <expected>
#include <optional>
#include <string>

#include "store/store_error.hpp"

namespace kelpo::hub::plugins {

// The failure of a plugin operation. Its kind decides the API answer (errors/online.hpp); its retry
// class decides what the plugin host does with an event the plugin failed on:
//  - transient: the same event is offered again at every pass, and no later event reaches the
//    plugin before it (a service that cannot be reached; a busy database);
//  - permanent: offering it again cannot succeed (the service refused it for good, the event
//    makes no sense to the plugin), so the host offers it a bounded number of times, then logs
//    it and goes on with the next event, so one such event cannot stop the plugin for good.
// Each kind has its usual class (below); a plugin may mark any failure permanent.
class PluginError {
 public:
  enum class Kind {
    store,            // a store failure met inside the operation; transient
    unsupported,      // the plugin does not offer the operation; permanent
    not_connected,    // the plugin is not linked with its account; transient
    cloud,            // the plugin's service could not be reached or answered badly; transient
    address_refused,  // the service's address is one the hub will not send to; permanent
    other,            // anything else (a thrown exception included); permanent
  };

  PluginError(store::StoreError error)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::store), permanent_(false), store_(std::move(error)) {}
  PluginError(store::db::Error error)  // NOLINT(google-explicit-constructor)
      : PluginError(store::StoreError(std::move(error))) {}

  static PluginError unsupported() { return PluginError(Kind::unsupported, {}, true); }
  static PluginError not_connected() { return PluginError(Kind::not_connected, {}, false); }
  // `method`: the failed call's, named in log lines only.
  static PluginError cloud(std::string text, std::string method = {}) {
    PluginError out(Kind::cloud, std::move(text), false);
    out.method_ = std::move(method);
    return out;
  }
  static PluginError address_refused(std::string why) {
    return PluginError(Kind::address_refused, std::move(why), true);
  }
  static PluginError other(std::string text) {
    return PluginError(Kind::other, std::move(text), true);
  }

  // The same failure, marked as one that repeating the call cannot mend.
  PluginError permanent() && {
    permanent_ = true;
    return std::move(*this);
  }

  Kind kind() const { return kind_; }
  bool is_permanent() const { return permanent_; }
  // The carried store error of the `store` kind, else null.
  const store::StoreError* store_error() const { return store_ ? &*store_ : nullptr; }
  // The carried text of `cloud`, `address_refused` and `other` (empty for the others).
  const std::string& detail() const { return text_; }

  // The form for log lines: the store error's own text, "not supported by this plugin", "not
  // connected", "cloud: " + the call's method and text, "address refused: " + text, or the text
  // alone.
  std::string text() const;

 private:
  PluginError(Kind kind, std::string text, bool permanent)
      : kind_(kind), permanent_(permanent), text_(std::move(text)) {}

  Kind kind_;
  bool permanent_;
  std::string text_;
  std::string method_;
  std::optional<store::StoreError> store_;
};

template <class T>
using PluginResult = std::expected<T, PluginError>;

}  // namespace kelpo::hub::plugins
