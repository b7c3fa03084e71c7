#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "hub/plugins/failure_log.hpp"
#include "hub/plugins/plugin.hpp"
#include "store/store.hpp"

namespace kelpo::hub::plugins {

struct HostOptions {
  // Events offered to one plugin in one pass.
  std::int64_t batch = 100;
  // A pass ticks when this many whole seconds passed since the previous tick pass began.
  std::int64_t tick_every_s = 30;
  // Passes in which one event may be refused permanently before it is skipped.
  std::uint32_t refusal_tries = 5;
};

// The passes of the plugin host, without their timer (host_task.hpp runs them every second).
// Only the enabled plugins (`plugin`.`enabled`, in list order) take part. A delivery pass offers
// each one up to `batch` events after its cursor, in order, and saves the cursor after each
// event it handled, so delivery is at least once and in order, across restarts too. A plugin's
// failure ends its batch (the event is offered again next pass) and the next plugin goes on; an
// event it refused permanently `refusal_tries` times is logged and skipped; a failure retried
// without limit is logged as `FailureLog` says (the first, a summary a minute, the recovery).
// Store failures of the host itself end the pass. Every line goes to `log` (standard error by
// default), never a plugin's key or token. One thread at a time; plugins are called one at a time.
class PluginHost {
 public:
  using Log = std::function<void(std::string_view line)>;

  PluginHost(store::Store store, std::shared_ptr<const PluginList> plugins,
             const core::Clock& clock, HostOptions options = {}, Log log = {});

  // One pass: delivery, then the ticks when due (at the first pass, then when `tick_every_s`
  // whole seconds of `clock` passed since the last tick pass began, or the clock went back).
  // Failures are logged as "plugin delivery failed: " and "plugin ticks failed: ".
  void pass();

  // The parts of a pass, for tests and for `pass`.
  store::StoreResult<void> deliver();
  store::StoreResult<void> tick_all();
  // The enabled plugins in list order: a plugin without a row is off, a row without a plugin is
  // ignored.
  store::StoreResult<PluginList> enabled() const;

 private:
  PluginCtx context(const Plugin& plugin) const;
  // Delivers one plugin's batch; only the host's own store failures come back.
  store::StoreResult<void> deliver_to(Plugin& plugin);
  void write(const std::string& line) const;

  // The event a plugin keeps refusing permanently, and how many times it did.
  struct Refusals {
    std::int64_t seq = 0;
    std::uint32_t count = 0;
  };

  store::Store store_;
  std::shared_ptr<const PluginList> plugins_;
  const core::Clock& clock_;
  HostOptions options_;
  Log log_;
  std::optional<std::int64_t> last_tick_ms_;
  std::map<std::string, Refusals, std::less<>> refusals_;
  FailureLog failures_;
};

}  // namespace kelpo::hub::plugins
