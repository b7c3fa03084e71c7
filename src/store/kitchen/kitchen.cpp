#include "store/kitchen/kitchen.hpp"

#include <map>
#include <utility>
#include <vector>

#include "core/enums.hpp"
#include "core/json/record.hpp"
#include "core/kitchen/board.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/rows/kitchen.hpp"
#include "store/rows/orders.hpp"
#include "store/try.hpp"

namespace kelpo::store::kitchen {
namespace {

using core::json::Json;

// The line of `row` with its modifiers' names and its ingredient changes.
StoreResult<core::KitchenItem> item_of(db::Connection& connection, KitchenItemRow row) {
  core::KitchenItem item = std::move(row).item_record();
  KELPO_TRY_ASSIGN(item.modifiers,
                   connection
                       .query("SELECT name_snapshot FROM order_item_modifier "
                              "WHERE order_item_id = ? ORDER BY sort",
                              item.id)
                       .fetch_all([](const db::Row& r) { return r.get_at<std::string>(0); }));
  KELPO_TRY_ASSIGN(auto changes,
                   connection
                       .query("SELECT ingredient_id, name_snapshot, change, price_cents "
                              "FROM order_item_ingredient WHERE order_item_id = ? ORDER BY rowid",
                              item.id)
                       .fetch_all<LineIngredientRow>());
  item.ingredients.reserve(changes.size());
  for (auto& change : changes) item.ingredients.push_back(std::move(change).record());
  return item;
}

struct ItemStatusRow {
  std::string order_id;
  std::string number;
  std::string name_snapshot;
  std::int64_t quantity = 0;
  std::optional<std::string> station_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("order_id", r.order_id);
    visit("number", r.number);
    visit("name_snapshot", r.name_snapshot);
    visit("quantity", r.quantity);
    visit("station_id", r.station_id);
  }
};

struct OrderOwner {
  std::optional<std::string> staff_id;
  std::optional<std::string> table_id;
  std::optional<std::string> name;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("staff_id", r.staff_id);
    visit("table_id", r.table_id);
    visit("name", r.name);
  }
};

// One line of a `kitchen.item_status` payload.
struct StatusLine {
  std::string id;
  std::string name;
  std::int64_t quantity = 0;
  std::optional<std::string> station_id;
};

constexpr auto describe(core::json::For<StatusLine>) {
  using core::json::field;
  return core::json::record<StatusLine>(
      "StatusLine", field("id", &StatusLine::id), field("name", &StatusLine::name),
      field("quantity", &StatusLine::quantity), field("stationId", &StatusLine::station_id));
}

// The payload of `kitchen.item_status`: one order's lines that took the status, with the order's
// waiter and table so the alerts reach them.
struct ItemStatus {
  std::string order_id;
  std::string number;
  core::KitchenStatus status = core::KitchenStatus::New;
  std::vector<StatusLine> items;
  std::optional<std::string> staff_id;
  std::optional<std::string> table_id;
  std::optional<std::string> table_name;
};

constexpr auto describe(core::json::For<ItemStatus>) {
  using core::json::field;
  return core::json::record<ItemStatus>(
      "ItemStatus", field("orderId", &ItemStatus::order_id), field("number", &ItemStatus::number),
      field("status", &ItemStatus::status), field("items", &ItemStatus::items),
      field("staffId", &ItemStatus::staff_id), field("tableId", &ItemStatus::table_id),
      field("tableName", &ItemStatus::table_name));
}

}  // namespace

StoreResult<core::KitchenBoard> load_board(db::Connection& connection,
                                           std::optional<std::string_view> station_id,
                                           std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kKitchenItems, now_ms - kBoardWindowMs, station_id)
                                  .fetch_all<KitchenItemRow>());
  std::map<std::string, core::Ticket> tickets;
  for (auto& row : rows) {
    const std::string key = row.ticket_key();
    auto [it, fresh] = tickets.try_emplace(key);
    core::Ticket& ticket = it->second;
    if (fresh) ticket = row.ticket_record();
    const std::optional<std::int64_t> status_at = row.kitchen_status_at;
    KELPO_TRY_ASSIGN(auto item, item_of(connection, std::move(row)));
    if (item.status == core::KitchenStatus::Ready && status_at) {
      ticket.done_at = std::max(ticket.done_at.value_or(*status_at), *status_at);
    }
    ticket.items.push_back(std::move(item));
  }
  std::vector<core::Ticket> in_key_order;
  in_key_order.reserve(tickets.size());
  for (auto& [key, ticket] : tickets) in_key_order.push_back(std::move(ticket));
  return core::kitchen::build_board(std::move(in_key_order), now_ms);
}

std::expected<void, KitchenError> set_item_status(db::WriteTransaction& tx,
                                                  std::span<const std::string> item_ids,
                                                  core::KitchenStatus status, const Caller& caller,
                                                  std::int64_t now_ms) {
  const std::string_view status_text = core::to_text(status);
  std::map<std::string, ItemStatus> groups;  // by order id, visited in ascending order
  for (const auto& id : item_ids) {
    KELPO_TRY_ASSIGN(auto row, tx.query("SELECT i.order_id, o.number, i.name_snapshot, "
                                        "i.quantity, i.station_id\n"
                                        "  FROM order_item i JOIN orders o ON o.id = i.order_id\n"
                                        " WHERE i.id = ? AND i.sent_at IS NOT NULL",
                                        id)
                                   .fetch_optional<ItemStatusRow>());
    if (!row) return std::unexpected(KitchenError(KitchenError::Kind::not_sent));
    KELPO_TRY(tx.query("UPDATE order_item SET kitchen_status = ?, kitchen_status_at = ? "
                       "WHERE id = ?",
                       status_text, now_ms, id)
                  .execute());
    auto [it, fresh] = groups.try_emplace(row->order_id);
    if (fresh) {
      it->second.order_id = row->order_id;
      it->second.number = row->number;
      it->second.status = status;
    }
    it->second.items.push_back({.id = id,
                                .name = std::move(row->name_snapshot),
                                .quantity = row->quantity,
                                .station_id = std::move(row->station_id)});
  }
  for (auto& [order_id, group] : groups) {
    KELPO_TRY_ASSIGN(auto owner,
                     tx.query("SELECT o.staff_id, o.table_id, t.name\n"
                              "  FROM orders o LEFT JOIN dining_table t ON t.id = o.table_id\n"
                              " WHERE o.id = ?",
                              order_id)
                         .fetch_one<OrderOwner>());
    group.staff_id = std::move(owner.staff_id);
    group.table_id = std::move(owner.table_id);
    group.table_name = std::move(owner.name);
    std::optional<std::string_view> device;
    std::optional<std::string_view> staff;
    if (caller.device_id) device = *caller.device_id;
    if (caller.staff_id) staff = *caller.staff_id;
    KELPO_TRY(events::append(tx, {.type = EventType::KitchenItemStatus,
                                  .entity_id = order_id,
                                  .payload = group,
                                  .device_id = device,
                                  .staff_id = staff}));
  }
  return {};
}

}  // namespace kelpo::store::kitchen
