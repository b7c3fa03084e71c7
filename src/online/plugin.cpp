#include "online/plugin.hpp"

#include <cstdlib>

#include "online/link_store.hpp"
#include "online/menu_sync.hpp"
#include "online/supervisor.hpp"
#include "store/setup.hpp"
#include "store/store.hpp"
#include "store/utf8.hpp"

namespace kelpo::online {

namespace {

constexpr std::string_view kDefaultServiceUrl = "https://online.kelpo.app";

}  // namespace

std::string service_base_url() {
  const char* configured = std::getenv("KELPO_ONLINE_URL");
  if (configured != nullptr && store::is_valid_utf8(configured)) return configured;
  return std::string(kDefaultServiceUrl);
}

OnlinePlugin::OnlinePlugin(std::string base_url, std::shared_ptr<Shared> shared)
    : base_url_(std::move(base_url)), shared_(std::move(shared)) {}

OnlinePlugin::~OnlinePlugin() = default;

std::expected<LinkStatus, Error> OnlinePlugin::status() {
  auto stored = read_link(*shared_);
  if (!stored) return std::unexpected(stored.error());
  LinkStatus out;
  out.connected = stored->has_value();
  {
    std::lock_guard lock(pending_lock_);
    if (pending_ && !pending_->poller.finished() &&
        pending_->shown.expires_at > shared_->clock->now_ms()) {
      out.pending = pending_->shown;
    }
  }
  out.online = out.connected && shared_->online.load();
  return out;
}

void OnlinePlugin::cancel_connect() {
  std::optional<Waiting> waiting;
  {
    std::lock_guard lock(pending_lock_);
    waiting.swap(pending_);
  }
  if (waiting) waiting->poller.cancel();
}

boost::asio::awaitable<std::expected<PendingConnect, Error>> OnlinePlugin::connect() {
  cancel_connect();
  std::optional<std::string> name;
  if (shared_->store) {
    auto connection = shared_->store->acquire();
    if (!connection) co_return std::unexpected(Error::store(connection.error()));
    auto location = store::setup::location(**connection);
    if (!location) co_return std::unexpected(Error::store(location.error()));
    if (*location) name = (*location)->name;
  }
  CloudClient client = shared_->client(base_url_, std::nullopt);
  auto started = co_await client.connect(name);
  if (!started) co_return std::unexpected(started.error());
  const auto interval = std::chrono::seconds(std::max<std::uint64_t>(started->interval, 1));
  const std::int64_t expires_at = shared_->clock->now_ms() + started->expires_in * 1000;
  auto shared = shared_;
  Task poller = Task::spawn(shared_->executor, [shared, client, code = started->device_code,
                                                interval, expires_at](StopFlag stop) {
    return poll_approval(shared, client, code, interval, expires_at, std::move(stop));
  });
  PendingConnect shown{started->user_code, started->verify_url, expires_at};
  {
    std::lock_guard lock(pending_lock_);
    pending_ = Waiting{shown, poller};
  }
  co_return shown;
}

boost::asio::awaitable<std::expected<void, Error>> OnlinePlugin::disconnect() {
  cancel_connect();
  stop_tasks(*shared_);
  auto stored = read_link(*shared_);
  if (!stored) co_return std::unexpected(stored.error());
  if (*stored) {
    const auto client = shared_->client((*stored)->link.cloud_url, (*stored)->token);
    if (auto told = co_await client.disconnect(); !told) {
      shared_->log("kelpo online: disconnect: " + told.error().log_text());
    }
  }
  co_return forget_link(*shared_);
}

boost::asio::awaitable<void> OnlinePlugin::restart() {
  cancel_connect();
  stop_tasks(*shared_);
  auto stored = read_link(*shared_);
  if (!stored || !*stored) co_return;
  const auto client = shared_->client((*stored)->link.cloud_url, (*stored)->token);
  co_await offline_heartbeat(client, *shared_->heartbeat_bound, kOfflineHeartbeatLimit);
}

boost::asio::awaitable<void> poll_approval(std::shared_ptr<Shared> shared, CloudClient client,
                                           std::string device_code, std::chrono::seconds interval,
                                           std::int64_t expires_at, StopFlag stop) {
  while (!stop.stopped()) {
    if (shared->clock->now_ms() >= expires_at) co_return;
    co_await shared->sleeper->sleep(interval);
    if (stop.stopped()) co_return;
    auto poll = co_await client.poll_token(device_code);
    if (stop.stopped()) co_return;
    if (!poll) {
      shared->log("kelpo online: waiting for approval: " + poll.error().log_text());
      continue;
    }
    if (std::holds_alternative<Pending>(*poll)) continue;
    if (const auto* refused = std::get_if<Refused>(&*poll)) {
      shared->log("kelpo online: connection refused (" + refused->code + ")");
      co_return;
    }
    const auto& grant = std::get<Granted>(*poll).grant;
    core::online::Link link{client.base(), grant.restaurant, grant.channel, grant.reverb};
    if (auto saved = save_link(*shared, grant.token, link); !saved) {
      shared->log("kelpo online: connect failed: " + saved.error().log_text());
      co_return;
    }
    ensure_supervisor(shared);
    (void)shared->kv->remove(kPhotosSentKey);
    request_menu_sync(shared);
    co_return;
  }
}

}  // namespace kelpo::online
