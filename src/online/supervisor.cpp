#include "online/supervisor.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "online/link_store.hpp"
#include "online/live_channel.hpp"

namespace kelpo::online {

namespace asio = boost::asio;

asio::awaitable<void> offline_heartbeat(const CloudClient& client, Sleeper& bound,
                                        std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  co_await (client.heartbeat(false) || bound.sleep(limit));
}

asio::awaitable<void> supervise(std::shared_ptr<Shared> shared, StopFlag stop) {
  std::chrono::milliseconds wait = kFirstWait;
  while (!stop.stopped()) {
    auto stored = read_link(*shared);
    if (!stored || !*stored) {
      shared->online.store(false);
      co_return;
    }
    const auto client = shared->client((*stored)->link.cloud_url, (*stored)->token);
    const auto began = shared->sleeper->now();
    // Not a conditional expression: GCC 12 frees a co_await's result inside one too early.
    Error ended;
    if (shared->session) {
      ended = co_await shared->session(shared, client, (*stored)->link);
    } else {
      ended = co_await run_socket(shared, client, (*stored)->link);
    }
    if (stop.stopped()) co_return;
    shared->online.store(false);
    co_await offline_heartbeat(client, *shared->heartbeat_bound, kOfflineHeartbeatLimit);
    if (stop.stopped()) co_return;
    if (ended.kind == Error::Kind::not_connected) {
      shared->log("kelpo online: the cloud no longer knows this hub; disconnected");
      (void)forget_link(*shared);
      co_return;
    }
    // A service that stays away ends session after session: the first end of a run is told,
    // then a summary a minute, until a subscription succeeds again.
    if (auto line = shared->periodic_failures.failed(kSessionCall, ended.log_text(),
                                                     shared->clock->now_ms())) {
      shared->log(*line);
    }
    if (shared->sleeper->now() - began > std::chrono::milliseconds(std::chrono::seconds(60))) {
      wait = kFirstWait;
    }
    co_await shared->sleeper->sleep(wait);
    wait = std::min<std::chrono::milliseconds>(wait * 2, kLongestWait);
  }
}

void ensure_supervisor(const std::shared_ptr<Shared>& shared) {
  std::lock_guard lock(shared->supervisor_lock);
  if (shared->supervisor && !shared->supervisor->finished()) return;
  shared->supervisor = Task::spawn(
      shared->executor, [shared](StopFlag stop) { return supervise(shared, std::move(stop)); });
}

void stop_tasks(Shared& shared) {
  std::optional<Task> supervisor;
  {
    std::lock_guard lock(shared.supervisor_lock);
    supervisor.swap(shared.supervisor);
  }
  if (supervisor) supervisor->cancel();
  std::optional<Task> menu;
  {
    std::lock_guard lock(shared.menu_sync_lock);
    menu.swap(shared.menu_sync);
  }
  if (menu) menu->cancel();
  shared.online.store(false);
}

}  // namespace kelpo::online
