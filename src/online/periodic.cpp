#include "online/periodic.hpp"

#include <variant>

#include "online/link_store.hpp"
#include "online/menu_sync.hpp"
#include "online/plugin.hpp"
#include "online/supervisor.hpp"
#include "store/online/online_order_accept.hpp"
#include "store/online/online_order_intake.hpp"
#include "store/online/plugins.hpp"
#include "store/orders/order_send.hpp"

namespace kelpo::online {

namespace {

// The log text of a failed send. Closed, fully sent and hidden orders never come here: the
// send counts them as dealt with.
std::string send_failure_text(const store::online_orders::AcceptError& error) {
  using store::online_orders::OnlineOrderError;
  return std::visit(
      [](const auto& cause) -> std::string {
        using T = std::decay_t<decltype(cause)>;
        if constexpr (std::is_same_v<T, store::orders::SendError>) {
          if (cause.store() != nullptr) return cause.store()->text();
          if (cause.kind() == store::orders::SendError::Kind::not_found) return "order not found";
          return "the order could not be sent";
        } else if constexpr (std::is_same_v<T, OnlineOrderError>) {
          if (cause.store() != nullptr) return cause.store()->text();
          return "the pre-order is gone";
        } else {
          return "the order could not be sent";
        }
      },
      error.cause());
}

}  // namespace

namespace {

constexpr std::string_view kSendCall = "sending scheduled orders";
constexpr std::string_view kHeartbeatCall = "heartbeat";

// Sends what is due; the text of the failure that stopped it, if any.
std::expected<std::optional<std::string>, Error> send_due(const store::Store& store,
                                                          const core::Clock& clock) {
  using Failure = std::optional<std::string>;
  std::vector<store::online_orders::DueForKitchen> due;
  {
    auto connection = store.acquire();
    if (!connection) return std::unexpected(Error::store(connection.error()));
    auto read = store::online_orders::due_for_kitchen(
        **connection, clock.now_ms() + store::online_orders::kKitchenDueWithinMs);
    if (!read) return Failure(read.error().text());
    due = std::move(*read);
  }
  for (const auto& row : due) {
    auto tx = store.begin();
    if (!tx) return Failure(tx.error().text());
    auto sent = store::online_orders::send_to_kitchen(*tx, row.id, row.order_id, std::nullopt,
                                                      clock.now_ms());
    if (!sent) return Failure(send_failure_text(sent.error()));
    if (auto committed = tx->commit(); !committed) {
      return Failure(store::StoreError(committed.error()).text());
    }
  }
  return Failure{};
}

}  // namespace

std::expected<void, Error> send_due_pre_orders(Shared& shared, const store::Store& store,
                                               const core::Clock& clock) {
  auto failure = send_due(store, clock);
  if (!failure) return std::unexpected(failure.error());
  auto line = *failure ? shared.periodic_failures.failed(kSendCall, **failure, clock.now_ms())
                       : shared.periodic_failures.succeeded(kSendCall);
  if (line) shared.log(*line);
  return {};
}

boost::asio::awaitable<std::expected<void, Error>> periodic_turn(std::shared_ptr<Shared> shared,
                                                                 store::Store store,
                                                                 const core::Clock& clock) {
  using Result = std::expected<void, Error>;
  if (auto sent = send_due_pre_orders(*shared, store, clock); !sent) {
    co_return std::unexpected(sent.error());
  }
  auto stored = read_link(*shared);
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return Result{};
  // A switch-off may have committed since the host began this tick pass; its restart has stopped
  // the tasks, and this turn must not start them again. Nothing awaits between this read and the
  // start on the link's one thread, where the restart also runs.
  auto connection = store.acquire();
  if (!connection) co_return std::unexpected(Error::store(connection.error()));
  auto row = store::plugins::get_row(*connection, kPluginId);
  if (!row) co_return std::unexpected(Error::store(row.error()));
  if (*row && !(*row)->enabled) co_return Result{};
  ensure_supervisor(shared);
  const auto client = shared->client((*stored)->link.cloud_url, (*stored)->token);
  auto beat = co_await client.heartbeat(shared->online.load());
  auto line = beat ? shared->periodic_failures.succeeded(kHeartbeatCall)
                   : shared->periodic_failures.failed(kHeartbeatCall, beat.error().log_text(),
                                                      clock.now_ms());
  if (line) shared->log(*line);
  auto synced = co_await sync_menu_if_pending(shared);
  tell_menu_upload(*shared, synced, clock.now_ms());
  co_return Result{};
}

}  // namespace kelpo::online
