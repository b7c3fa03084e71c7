#include "store/orders/order_send.hpp"

#include <algorithm>
#include <variant>

#include "core/fault.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/inventory/stock.hpp"
#include "store/kitchen/stations.hpp"
#include "store/orders/orders.hpp"
#include "store/settings_readers.hpp"
#include "store/try.hpp"

namespace kelpo::store::orders {
namespace {

namespace routing = core::stations;

// The payload of `order.sent`: the order as it now is and the lines this send took.
struct Sent {
  core::Order order;
  std::vector<std::string> item_ids;
};

constexpr auto describe(core::json::For<Sent>) {
  using core::json::field;
  return core::json::record<Sent>("Sent", field("order", &Sent::order),
                                  field("itemIds", &Sent::item_ids));
}

// The station a route sends its line to: its own, the fallback it was rerouted to, and for a
// hidden route or none the fallback when there is one.
std::optional<std::string> station_of(const routing::StationRoute& route,
                                      const std::optional<std::string>& fallback) {
  if (const auto* direct = std::get_if<routing::Direct>(&route)) return direct->station_id;
  if (const auto* rerouted = std::get_if<routing::Rerouted>(&route)) return rerouted->to;
  return fallback;
}

}  // namespace

StoreResult<void> mark_sent(db::WriteTransaction& tx, std::span<const std::string> item_ids,
                            std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto stations, stations::list(tx));
  std::optional<std::string> fallback;
  const auto flagged = std::ranges::find_if(stations, &core::Station::is_fallback);
  if (flagged != stations.end()) fallback = flagged->id;
  for (const std::string& id : item_ids) {
    KELPO_TRY_ASSIGN(const auto product_id,
                     tx.query("SELECT product_id FROM order_item WHERE id = ?", id)
                         .fetch_optional_scalar<std::string>());
    if (!product_id) core::fault("a line to mark sent is missing: " + id);
    KELPO_TRY_ASSIGN(const auto route, stations::route_for_product(tx, *product_id, stations));
    KELPO_TRY(tx.query("UPDATE order_item SET sent_at = ?, kitchen_status = 'new', "
                       "kitchen_status_at = ?, station_id = ? WHERE id = ?",
                       now_ms, now_ms, station_of(route, fallback), id)
                  .execute());
  }
  return {};
}

SendResultOf<SendOutcome> send_to_kitchen(db::WriteTransaction& tx, std::string_view order_id,
                                          std::optional<std::string_view> staff_id,
                                          std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto order, load_order(tx, order_id));
  if (!order) return std::unexpected(SendError(SendError::Kind::not_found));
  if (order->status != core::OrderStatus::Open) {
    return std::unexpected(SendError(SendError::Kind::not_open));
  }
  KELPO_TRY_ASSIGN(auto unsent, unsent_item_ids(tx, order_id));
  if (unsent.empty()) return std::unexpected(SendError(SendError::Kind::nothing_to_send));

  // Every route is checked before anything is written: a hidden line refuses the whole send.
  KELPO_TRY_ASSIGN(const auto stations, stations::list(tx));
  for (const core::OrderItem& item : order->items) {
    if (std::ranges::find(unsent, item.id) == unsent.end()) continue;
    KELPO_TRY_ASSIGN(const auto route, stations::route_for_product(tx, item.product_id, stations));
    if (std::holds_alternative<routing::Hidden>(route)) {
      return std::unexpected(SendError(SendError::Kind::station_closed, item.name));
    }
  }

  KELPO_TRY(mark_sent(tx, unsent, now_ms));
  KELPO_TRY_ASSIGN(const auto settings, inventory::settings(tx));
  std::vector<std::string> eighty_sixed;
  if (settings.deduct_on == core::DeductOn::Sent) {
    KELPO_TRY_ASSIGN(eighty_sixed, stock::deduct_item(tx, unsent, settings, staff_id, now_ms));
  }
  KELPO_TRY(tx.query("UPDATE orders SET updated_at = ? WHERE id = ?", now_ms, order_id).execute());
  KELPO_TRY_ASSIGN(auto sent, load_order(tx, order_id));
  if (!sent) core::fault("order sent in this transaction loads");

  KELPO_TRY(events::append(tx, {.type = EventType::OrderSent,
                                .entity_id = sent->id,
                                .payload = Sent{.order = *sent, .item_ids = unsent},
                                .staff_id = staff_id}));
  return SendOutcome{std::move(*sent), std::move(unsent), std::move(eighty_sixed)};
}

}  // namespace kelpo::store::orders
