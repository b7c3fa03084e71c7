#include "hub/plugins/host.hpp"

#include <exception>
#include <set>
#include <utility>

#include "hub/cause_line.hpp"
#include "store/events.hpp"
#include "store/online/plugins.hpp"
#include "store/try.hpp"

namespace kelpo::hub::plugins {

namespace {

// Runs one plugin call; an exception that escapes it is a permanent failure of that call, so a
// faulty plugin cannot end the host.
template <class F>
PluginResult<void> contained(F&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return std::unexpected(PluginError::other(e.what()));
  } catch (...) {
    return std::unexpected(PluginError::other("unknown failure"));
  }
}

}  // namespace

PluginHost::PluginHost(store::Store store, std::shared_ptr<const PluginList> plugins,
                       const core::Clock& clock, HostOptions options, Log log)
    : store_(std::move(store)),
      plugins_(std::move(plugins)),
      clock_(clock),
      options_(options),
      log_(std::move(log)) {
  if (!plugins_) plugins_ = std::make_shared<const PluginList>();
}

void PluginHost::write(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    write_cause_line(line, {});
  }
}

PluginCtx PluginHost::context(const Plugin& plugin) const {
  return PluginCtx(store_, std::string(plugin.id()), clock_);
}

void PluginHost::pass() {
  if (auto delivered = deliver(); !delivered) {
    write("plugin delivery failed: " + delivered.error().text());
  }
  const std::int64_t now = clock_.now_ms();
  if (last_tick_ms_ && now >= *last_tick_ms_ &&
      (now - *last_tick_ms_) / 1000 < options_.tick_every_s) {
    return;
  }
  last_tick_ms_ = now;  // before the ticks: a slow tick pass does not delay the next one
  if (auto ticked = tick_all(); !ticked) {
    write("plugin ticks failed: " + ticked.error().text());
  }
}

store::StoreResult<PluginList> PluginHost::enabled() const {
  KELPO_TRY_ASSIGN(auto connection, store_.acquire());
  KELPO_TRY_ASSIGN(auto rows, store::plugins::list_rows(connection));
  std::set<std::string, std::less<>> on;
  for (const auto& row : rows) {
    if (row.enabled) on.insert(row.id);
  }
  PluginList out;
  for (const auto& plugin : *plugins_) {
    if (plugin && on.contains(plugin->id())) out.push_back(plugin);
  }
  return out;
}

store::StoreResult<void> PluginHost::deliver() {
  KELPO_TRY_ASSIGN(auto plugins, enabled());
  for (const auto& plugin : plugins) KELPO_TRY(deliver_to(*plugin));
  return {};
}

store::StoreResult<void> PluginHost::deliver_to(Plugin& plugin) {
  const PluginCtx ctx = context(plugin);
  const std::string& id = ctx.plugin_id();
  std::vector<store::Event> batch;
  {
    // Released before the plugin runs: it may need connections (and the writer) of its own.
    KELPO_TRY_ASSIGN(auto connection, store_.acquire());
    KELPO_TRY_ASSIGN(auto cursor, store::plugins::cursor(connection, id));
    KELPO_TRY_ASSIGN(batch, store::events::since(connection, cursor.value_or(0), options_.batch));
  }
  for (const auto& event : batch) {
    auto handled = contained([&] { return plugin.on_event(ctx, event); });
    if (!handled) {
      const PluginError& failure = handled.error();
      if (!failure.is_permanent()) {
        if (auto line = failures_.failed(id, event.seq, failure.text(), clock_.now_ms())) {
          write(*line);
        }
        return {};
      }
      // Bounded by `refusal_tries`, so each is written.
      write("plugin " + id + " failed on event " + std::to_string(event.seq) + ": " +
            failure.text());
      auto& refusals = refusals_[id];
      if (refusals.seq != event.seq) refusals = Refusals{event.seq, 0};
      if (++refusals.count < options_.refusal_tries) return {};
      write("plugin " + id + " skipped event " + std::to_string(event.seq) + " after " +
            std::to_string(refusals.count) + " refusals");
    }
    if (auto line = handled ? failures_.succeeded(id, event.seq) : std::nullopt) write(*line);
    if (auto it = refusals_.find(id); it != refusals_.end() && it->second.seq <= event.seq) {
      refusals_.erase(it);
    }
    KELPO_TRY_ASSIGN(auto tx, store_.begin());
    KELPO_TRY(store::plugins::set_cursor(tx, id, event.seq));
    KELPO_TRY(tx.commit());
  }
  return {};
}

store::StoreResult<void> PluginHost::tick_all() {
  KELPO_TRY_ASSIGN(auto plugins, enabled());
  for (const auto& plugin : plugins) {
    const PluginCtx ctx = context(*plugin);
    auto ticked = contained([&] { return plugin->tick(ctx); });
    if (!ticked) write("plugin " + ctx.plugin_id() + " tick failed: " + ticked.error().text());
  }
  return {};
}

}  // namespace kelpo::hub::plugins
