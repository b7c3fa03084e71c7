#include "online/menu_sync.hpp"

#include "online/link_store.hpp"
#include "online/menu_upload.hpp"

namespace kelpo::online {

void request_menu_sync(const std::shared_ptr<Shared>& shared) {
  shared->menu_pending.store(true);
  std::lock_guard lock(shared->menu_sync_lock);
  if (shared->menu_sync && !shared->menu_sync->finished()) return;
  shared->menu_sync = Task::spawn(shared->executor, [shared](StopFlag stop) {
    return delayed_menu_sync(shared, std::move(stop));
  });
}

boost::asio::awaitable<std::expected<void, Error>> sync_menu_if_pending(
    std::shared_ptr<Shared> shared) {
  using Result = std::expected<void, Error>;
  if (!shared->menu_pending.load()) co_return Result{};
  auto stored = read_link(*shared);
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return Result{};
  if (shared->menu_running.exchange(true)) co_return Result{};
  struct Release {
    Shared& shared;
    ~Release() { shared.menu_running.store(false); }
  } release{*shared};
  shared->menu_pending.store(false);
  const auto client = shared->client((*stored)->link.cloud_url, (*stored)->token);
  auto synced = co_await sync_menu(shared, client);
  if (!synced) {
    shared->menu_pending.store(true);
    co_return std::unexpected(synced.error());
  }
  co_return Result{};
}

void tell_menu_upload(Shared& shared, const std::expected<void, Error>& synced,
                      std::int64_t now_ms) {
  auto line =
      synced ? shared.periodic_failures.succeeded(kMenuUploadCall)
             : shared.periodic_failures.failed(kMenuUploadCall, synced.error().log_text(), now_ms);
  if (line) shared.log(*line);
}

boost::asio::awaitable<void> delayed_menu_sync(std::shared_ptr<Shared> shared, StopFlag stop) {
  co_await shared->sleeper->sleep(kMenuSyncDelay);
  if (stop.stopped()) co_return;
  auto synced = co_await sync_menu_if_pending(shared);
  tell_menu_upload(*shared, synced, shared->clock->now_ms());
}

}  // namespace kelpo::online
