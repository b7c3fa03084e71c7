#include "online/progress.hpp"

#include <array>

#include "online/link_store.hpp"
#include "online/menu_sync.hpp"
#include "store/online/online_order_intake.hpp"

namespace kelpo::online {

namespace {

using core::json::Json;

constexpr std::array<std::string_view, 8> kMenuEntities = {
    "product", "station", "category", "tax_rate", "location", "inventory", "ingredient", "recipe"};

// The text of the payload's member `name`, or none.
std::optional<std::string> text_member(const Json& payload, std::string_view name) {
  const Json* value = payload.is_object() ? payload.find(name) : nullptr;
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

Json copy_member(const Json& payload, std::string_view name) {
  const Json* value = payload.is_object() ? payload.find(name) : nullptr;
  return value != nullptr ? *value : Json();
}

// The register order's progress as the service wants it, or none when the event says nothing
// the guest needs, or the order is an ordinary register order.
std::expected<std::optional<std::pair<std::string, std::string>>, Error> order_report(
    const store::Store& store, const store::Event& event) {
  using Report = std::optional<std::pair<std::string, std::string>>;
  if (event.entity != "order") return Report{};
  const bool kitchen = event.type == "kitchen.item_status";
  if (!kitchen && !progress_status(event, std::nullopt)) return Report{};
  auto connection = store.acquire();
  if (!connection) return std::unexpected(Error::store(connection.error()));
  std::optional<std::string> kitchen_status;
  if (kitchen) {
    auto read = store::online_orders::kitchen_status_of_order(**connection, event.entity_id);
    if (!read) return std::unexpected(Error::store(store::StoreError(read.error())));
    kitchen_status = std::move(*read);
  }
  auto status = progress_status(event, kitchen_status);
  if (!status) return Report{};
  auto pre_order = store::online_orders::pre_order_of_order(**connection, event.entity_id);
  if (!pre_order) return std::unexpected(Error::store(store::StoreError(pre_order.error())));
  if (!*pre_order) return Report{};
  return Report(std::pair{std::move(**pre_order), std::move(*status)});
}

}  // namespace

bool changes_menu(std::string_view entity) {
  for (auto menu : kMenuEntities) {
    if (entity == menu) return true;
  }
  return false;
}

std::optional<std::string> progress_status(const store::Event& event,
                                           const std::optional<std::string>& kitchen_status) {
  if (event.entity != "order") return std::nullopt;
  if (event.type == "order.sent") return "preparing";
  if (event.type == "kitchen.item_status") {
    if (kitchen_status == "ready") return "ready";
    return std::nullopt;
  }
  if (event.type == "order.paid") {
    const Json* order = event.payload.is_object() ? event.payload.find("order") : nullptr;
    if (order != nullptr && order->is_object() && text_member(*order, "status") == "paid") {
      return "completed";
    }
    return std::nullopt;
  }
  if (event.type == "order.voided") return "cancelled";
  return std::nullopt;
}

boost::asio::awaitable<std::expected<void, Error>> report_event(std::shared_ptr<Shared> shared,
                                                                store::Store store,
                                                                store::Event event) {
  using Result = std::expected<void, Error>;
  if (changes_menu(event.entity)) request_menu_sync(shared);

  if (event.type == "online_order.updated") {
    const auto status = text_member(event.payload, "status");
    if (status != "accepted" && status != "rejected") co_return Result{};
    auto stored = read_link(*shared);
    if (!stored) co_return std::unexpected(stored.error());
    if (!*stored) co_return Result{};
    Json body = Json::object();
    body["readyAt"] = copy_member(event.payload, "readyAt");
    body["reason"] = copy_member(event.payload, "reason");
    body["status"] = *status;
    const auto client = shared->client((*stored)->link.cloud_url, (*stored)->token);
    co_return co_await client.settle_order(event.entity_id, std::move(body));
  }

  auto report = order_report(store, event);
  if (!report) co_return std::unexpected(report.error());
  if (!*report) co_return Result{};
  auto stored = read_link(*shared);
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return Result{};
  const auto client = shared->client((*stored)->link.cloud_url, (*stored)->token);
  co_return co_await client.order_status((*report)->first, (*report)->second);
}

}  // namespace kelpo::online
