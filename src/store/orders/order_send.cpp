#include "store/orders/order_send.hpp"

#include <algorithm>
#include <variant>

#include "core/fault.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/stored_enum.hpp"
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

std::optional<std::string> fallback_of(const std::vector<core::Station>& stations) {
  const auto flagged = std::ranges::find_if(stations, &core::Station::is_fallback);
  if (flagged == stations.end()) return std::nullopt;
  return flagged->id;
}

StoreResult<void> mark_routed(db::WriteTransaction& tx, std::string_view item_id,
                              const routing::StationRoute& route,
                              const std::optional<std::string>& fallback, std::int64_t now_ms) {
  KELPO_TRY(tx.query("UPDATE order_item SET sent_at = ?, kitchen_status = 'new', "
                     "kitchen_status_at = ?, station_id = ? WHERE id = ?",
                     now_ms, now_ms, station_of(route, fallback), item_id)
                .execute());
  return {};
}

// A line the send is about to take, with what routing and a refusal need of it.
struct UnsentLine {
  std::string id;
  std::string product_id;
  std::string name_snapshot;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("product_id", r.product_id);
    visit("name_snapshot", r.name_snapshot);
  }
};

}  // namespace

StoreResult<void> mark_sent(db::WriteTransaction& tx, std::span<const std::string> item_ids,
                            std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto stations, stations::list(tx));
  const std::optional<std::string> fallback = fallback_of(stations);
  for (const std::string& id : item_ids) {
    KELPO_TRY_ASSIGN(const auto product_id,
                     tx.query("SELECT product_id FROM order_item WHERE id = ?", id)
                         .fetch_optional_scalar<std::string>());
    if (!product_id) core::fault("a line to mark sent is missing: " + id);
    KELPO_TRY_ASSIGN(const auto route, stations::route_for_product(tx, *product_id, stations));
    KELPO_TRY(mark_routed(tx, id, route, fallback, now_ms));
  }
  return {};
}

StoreResult<std::optional<SendForecast>> forecast_send(db::Connection& connection,
                                                       std::string_view order_id,
                                                       std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto order, load_order(connection, order_id));
  if (!order || order->status != core::OrderStatus::Open) return std::nullopt;
  KELPO_TRY_ASSIGN(const auto stations, stations::list(connection));
  const std::optional<std::string> fallback = fallback_of(stations);
  std::vector<std::string> item_ids;
  for (core::OrderItem& item : order->items) {
    if (item.sent_at || item.voided_at) continue;
    KELPO_TRY_ASSIGN(const auto route,
                     stations::route_for_product(connection, item.product_id, stations));
    if (std::holds_alternative<routing::Hidden>(route)) return std::nullopt;
    item.sent_at = now_ms;
    item.kitchen_status = core::KitchenStatus::New;
    item.station_id = station_of(route, fallback);
    item_ids.push_back(item.id);
  }
  if (item_ids.empty()) return std::nullopt;
  order->updated_at = now_ms;
  RenderedPayload rendered = events::render(
      EventType::OrderSent, EventPayload(Sent{.order = *order, .item_ids = item_ids}).value());
  return SendForecast{
      .order = std::move(*order), .item_ids = std::move(item_ids), .rendered = std::move(rendered)};
}

SendResultOf<SendOutcome> send_to_kitchen(db::WriteTransaction& tx, std::string_view order_id,
                                          std::optional<std::string_view> staff_id,
                                          std::int64_t now_ms, stock::RecipeBook* recipes,
                                          const core::InventorySettings* settings,
                                          SendForecast* forecast) {
  // The order is read whole once, after the send, for its event and answer; before it only
  // what the checks and the routing need.
  KELPO_TRY_ASSIGN(const auto status, tx.query("SELECT status FROM orders WHERE id = ?", order_id)
                                          .fetch_optional_scalar<std::string>());
  if (!status) return std::unexpected(SendError(SendError::Kind::not_found));
  if (core::read_stored<core::OrderStatus>(*status) != core::OrderStatus::Open) {
    return std::unexpected(SendError(SendError::Kind::not_open));
  }
  KELPO_TRY_ASSIGN(const auto lines,
                   tx.query("SELECT id, product_id, name_snapshot FROM order_item\n"
                            " WHERE order_id = ? AND sent_at IS NULL AND voided_at IS NULL\n"
                            " ORDER BY sort, rowid",
                            order_id)
                       .fetch_all<UnsentLine>());
  if (lines.empty()) return std::unexpected(SendError(SendError::Kind::nothing_to_send));

  // Every route is found before anything is written: a hidden line refuses the whole send.
  KELPO_TRY_ASSIGN(const auto stations, stations::list(tx));
  std::vector<routing::StationRoute> routes;
  routes.reserve(lines.size());
  for (const UnsentLine& line : lines) {
    KELPO_TRY_ASSIGN(auto route, stations::route_for_product(tx, line.product_id, stations));
    if (std::holds_alternative<routing::Hidden>(route)) {
      return std::unexpected(SendError(SendError::Kind::station_closed, line.name_snapshot));
    }
    routes.push_back(std::move(route));
  }
  const std::optional<std::string> fallback = fallback_of(stations);
  std::vector<std::string> unsent;
  unsent.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    KELPO_TRY(mark_routed(tx, lines[i].id, routes[i], fallback, now_ms));
    unsent.push_back(lines[i].id);
  }
  std::optional<core::InventorySettings> read_here;
  if (settings == nullptr) {
    KELPO_TRY_ASSIGN(read_here, inventory::settings(tx));
    settings = &*read_here;
  }
  std::vector<std::string> eighty_sixed;
  if (settings->deduct_on == core::DeductOn::Sent) {
    KELPO_TRY_ASSIGN(eighty_sixed,
                     stock::deduct_item(tx, unsent, *settings, staff_id, now_ms, recipes));
  }
  KELPO_TRY(tx.query("UPDATE orders SET updated_at = ? WHERE id = ?", now_ms, order_id).execute());
  KELPO_TRY_ASSIGN(auto sent, load_order(tx, order_id));
  if (!sent) core::fault("order sent in this transaction loads");

  if (forecast != nullptr && forecast->item_ids == unsent && forecast->order == *sent) {
    KELPO_TRY(events::append(tx, {.type = EventType::OrderSent,
                                  .entity_id = sent->id,
                                  .payload = core::json::Json(),
                                  .staff_id = staff_id,
                                  .rendered = &forecast->rendered}));
    return SendOutcome{std::move(*sent), std::move(unsent), std::move(eighty_sixed), true};
  }
  KELPO_TRY(events::append(tx, {.type = EventType::OrderSent,
                                .entity_id = sent->id,
                                .payload = Sent{.order = *sent, .item_ids = unsent},
                                .staff_id = staff_id}));
  return SendOutcome{std::move(*sent), std::move(unsent), std::move(eighty_sixed), false};
}

}  // namespace kelpo::store::orders
