#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/online/cloud_records.hpp"
#include "hub/store_slot.hpp"
#include "online/call_failures.hpp"
#include "online/cloud_client.hpp"
#include "online/error.hpp"
#include "online/http_client.hpp"
#include "online/key_values.hpp"
#include "online/tasks.hpp"
#include "online/token_seal.hpp"

// The state the online link shares with every background task it starts. Built once per hub and
// kept alive by the tasks that use it. The two task slots have their own mutexes, held only to
// look at or replace a handle; the flags are atomics read and written without a lock.
namespace kelpo::online {

struct Shared;

// Where pre-orders from the service go: the intake into the pre-order table, which the plugin
// host's side builds with the online-order routes. Called on the live channel's task, one
// message at a time; each call is its own transaction with its event.
class PreOrders {
 public:
  virtual ~PreOrders() = default;
  // Stores a new pending pre-order with its "online_order.received" event; a pre-order already
  // stored is left as it is.
  virtual std::expected<void, Error> place(const core::online::IncomingOrder& order) = 0;
  // Cancels the pre-order when it is still pending, with its "online_order.updated" event.
  virtual std::expected<void, Error> cancel(const std::string& order_id) = 0;
};

// One live session; the supervisor runs one after another. Returns why it ended.
using SessionRunner = std::function<boost::asio::awaitable<Error>(
    std::shared_ptr<Shared>, const CloudClient&, const core::online::Link&)>;

struct Shared {
  SharedHttp http;
  boost::asio::any_io_executor executor;
  hub::StoreSlot store;  // menu reads; none in tests that need no store
  std::shared_ptr<KeyValues> kv;
  TokenSealer sealer;
  const core::Clock* clock = &core::system_clock();
  std::shared_ptr<Sleeper> sleeper = std::make_shared<SteadySleeper>();
  // Ends the offline heartbeat's wait. Apart from `sleeper` so that a test can pin this bound
  // without the back-off's clock moving by it.
  std::shared_ptr<Sleeper> heartbeat_bound = std::make_shared<SteadySleeper>();
  LogLine log = log_to_stderr;
  // The runs of failures of the link's repeated calls (the periodic ones, and the inbox's
  // unreadable messages), so that an outage is not one line per turn or per message.
  CallFailures periodic_failures;
  std::shared_ptr<PreOrders> pre_orders;  // none: order messages stay in the inbox
  SessionRunner session;                  // none: the live channel (run_socket)

  std::mutex supervisor_lock;
  std::optional<Task> supervisor;
  std::mutex menu_sync_lock;
  std::optional<Task> menu_sync;

  std::atomic<bool> online{false};
  std::atomic<bool> menu_pending{true};
  // A menu upload is running: another caller leaves the mark for later instead of running a
  // second upload that would rewrite the record of sent photos in turn.
  std::atomic<bool> menu_running{false};

  CloudClient client(const std::string& base, std::optional<std::string> token) const {
    return CloudClient(http, base, std::move(token), log);
  }
};

}  // namespace kelpo::online
