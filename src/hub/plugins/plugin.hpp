#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/plugins/records.hpp"
#include "hub/plugins/plugin_error.hpp"
#include "hub/plugins/plugin_list.hpp"
#include "store/events.hpp"

// The extensions built into the hub. Each follows the event log through a cursor of its own and
// gets a periodic turn from the plugin host (host.hpp); the plugin routes call the rest of the
// interface. Which plugins exist is decided once, by whoever starts the hub (HubConfig::plugins).
namespace kelpo::store {
class Store;
}

namespace kelpo::hub::plugins {

// What every plugin operation receives: a copy of the hub's store handle (sharing its pools),
// the plugin's own id and the hub's clock. Built fresh for each pass of the host and for each
// request; cheap to copy. The key-value operations reach only this plugin's own keys.
class PluginCtx {
 public:
  PluginCtx(const store::Store& store, std::string plugin_id, const core::Clock& clock);

  // The plugin is a writer of its own: it writes its keys, and what it takes in, in
  // transactions of its own.
  const store::Store& store() const { return *store_; }
  const std::string& plugin_id() const { return plugin_id_; }
  const core::Clock& clock() const { return *clock_; }
  std::int64_t now_ms() const { return clock_->now_ms(); }

  // The plugin's private storage (`plugin_kv`): a read on a pooled read connection, a change in
  // a write transaction of its own on the writer (so never called while this thread holds one).
  // Setting a key makes the plugin's `plugin` row (off) when it has none.
  store::StoreResult<std::optional<std::string>> kv_get(std::string_view key) const;
  store::StoreResult<void> kv_set(std::string_view key, std::string_view value) const;
  store::StoreResult<void> kv_delete(std::string_view key) const;

 private:
  std::shared_ptr<const store::Store> store_;  // a copy of the handle: a plugin may keep its ctx
  std::string plugin_id_;
  const core::Clock* clock_;
};

// A plugin. The host thread calls `on_event` and `tick`, one call at a time and in event order;
// request handler threads call the other operations at the same time, so an implementation
// keeps its mutable state behind its own lock. Every call blocks its caller until it is done:
// a plugin gives its own network work a deadline. A failure is a value; an exception that
// escapes a call is contained by the caller (the host takes it as a permanent `other` failure,
// a route answers 500).
class Plugin {
 public:
  virtual ~Plugin() = default;

  // The fixed id, for the plugin's whole life: it keys its `plugin` row, its cursor and its keys.
  virtual std::string_view id() const = 0;

  // One event of the log, after the plugin's cursor, in sequence order whatever its type. The
  // cursor moves past it only on success, so an event is delivered at least once (again after a
  // restart of the hub if its cursor was not saved): handle a repeat as a no-op.
  virtual PluginResult<void> on_event(const PluginCtx& ctx, const store::Event& event) = 0;

  // The periodic turn: at the first pass of the host, then at least 30 s apart.
  virtual PluginResult<void> tick(const PluginCtx& ctx);

  // Where the plugin stands with its account (GET /plugins and the routes' answers).
  virtual PluginResult<core::PluginStatus> status(const PluginCtx& ctx);
  // Starts linking the plugin with its account; `unsupported` unless the plugin offers it.
  virtual PluginResult<core::PendingConnect> connect(const PluginCtx& ctx);
  // Stops waiting for the owner's approval; succeeds unless the plugin says otherwise.
  virtual PluginResult<void> cancel_connect(const PluginCtx& ctx);
  // Unlinks the plugin from its account; `unsupported` unless the plugin offers it.
  virtual PluginResult<void> disconnect(const PluginCtx& ctx);
  // Stops the plugin's background work (it was turned off); the link with its account stays.
  virtual PluginResult<void> restart(const PluginCtx& ctx);
};

// The first plugin whose id equals `id` byte for byte (letter case counts), or null.
std::shared_ptr<Plugin> find(const PluginList& plugins, std::string_view id);

}  // namespace kelpo::hub::plugins
