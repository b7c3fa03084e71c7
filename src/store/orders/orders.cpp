#include "store/orders/orders.hpp"

#include <map>
#include <unordered_map>
#include <utility>

#include "core/fault.hpp"
#include "core/json/write.hpp"
#include "core/time_zone.hpp"
#include "store/payments/payments.hpp"
#include "store/rows/kitchen_status.hpp"
#include "store/rows/orders.hpp"
#include "store/try.hpp"

namespace kelpo::store::orders {
namespace {

// A modifier of one of the order's lines, as it was sold.
struct ModifierRow {
  std::string order_item_id;
  core::QuotedModifier modifier;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("order_item_id", r.order_item_id);
    visit("modifier_id", r.modifier.id);
    visit("name_snapshot", r.modifier.name);
    visit("price_delta_cents", r.modifier.price_delta_cents);
  }
};

// An ingredient change of one of the order's lines.
struct IngredientRow {
  std::string order_item_id;
  LineIngredientRow ingredient;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("order_item_id", r.order_item_id);
    LineIngredientRow::visit_fields(r.ingredient, visit);
  }
};

struct LineStateRow {
  std::string order_item_id;
  std::string line_id;
  std::string state;
  std::optional<std::string> group_id;
  std::optional<std::string> ingredient_id;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("order_item_id", r.order_item_id);
    visit("line_id", r.line_id);
    visit("state", r.state);
    visit("group_id", r.group_id);
    visit("ingredient_id", r.ingredient_id);
  }
};

void add_state(LineStates& out, const LineStateRow& row) {
  const bool extra = row.state == "extra";
  if (row.group_id) {
    out.options.push_back({.line_id = row.line_id, .extra = extra});
  } else if (row.ingredient_id) {
    out.changes.push_back({.ingredient_id = *row.ingredient_id,
                           .change = extra ? core::Change::Extra : core::Change::Remove});
  }
}

// The modifiers, ingredients and recipe-line states of every line of the order, three
// statements whatever the number of lines: an order is read several times a step, inside the
// writer's hold, and one statement per line and detail was most of what it cost.
StoreResult<void> load_item_details(db::Connection& connection, std::string_view order_id,
                                    std::vector<core::OrderItem>& items) {
  std::unordered_map<std::string_view, core::OrderItem*> by_id;
  for (auto& item : items) by_id.emplace(item.id, &item);
  const auto item_for = [&](const std::string& id) -> core::OrderItem* {
    const auto found = by_id.find(id);
    return found == by_id.end() ? nullptr : found->second;
  };
  KELPO_TRY_ASSIGN(auto modifiers,
                   connection
                       .query("SELECT m.order_item_id, m.modifier_id, m.name_snapshot,\n"
                              "       m.price_delta_cents\n"
                              "  FROM order_item_modifier m JOIN order_item i ON i.id = "
                              "m.order_item_id\n"
                              " WHERE i.order_id = ? ORDER BY m.order_item_id, m.sort, m.rowid",
                              order_id)
                       .fetch_all<ModifierRow>());
  for (auto& m : modifiers) {
    if (auto* item = item_for(m.order_item_id)) item->modifiers.push_back(std::move(m.modifier));
  }
  KELPO_TRY_ASSIGN(
      auto ingredients,
      connection
          .query("SELECT g.order_item_id, g.ingredient_id, g.name_snapshot, g.change,\n"
                 "       g.price_cents\n"
                 "  FROM order_item_ingredient g JOIN order_item i ON i.id = "
                 "g.order_item_id\n"
                 " WHERE i.order_id = ? ORDER BY g.order_item_id, g.rowid",
                 order_id)
          .fetch_all<IngredientRow>());
  for (auto& g : ingredients) {
    if (auto* item = item_for(g.order_item_id)) {
      item->ingredients.push_back(std::move(g.ingredient).record());
    }
  }
  KELPO_TRY_ASSIGN(const auto states,
                   connection
                       .query("SELECT oil.order_item_id, oil.line_id, oil.state, l.group_id,\n"
                              "       l.ingredient_id\n"
                              "  FROM order_item_line oil\n"
                              "  JOIN order_item i ON i.id = oil.order_item_id\n"
                              "  JOIN recipe_line l ON l.id = oil.line_id\n"
                              " WHERE i.order_id = ? ORDER BY l.sort, l.rowid",
                              order_id)
                       .fetch_all<LineStateRow>());
  std::unordered_map<std::string_view, LineStates> by_item;
  for (const auto& row : states) add_state(by_item[row.order_item_id], row);
  for (auto& item : items) {
    const auto found = by_item.find(item.id);
    if (found == by_item.end()) continue;
    item.options = std::move(found->second.options);
    item.changes = std::move(found->second.changes);
  }
  return {};
}

// Live taxed lines grouped by rate id, in byte order of the ids; a group's rate is its first
// line's, so a rate changed between two lines shows as it was first sold.
StoreResult<std::vector<core::TaxLine>> tax_lines(db::Connection& connection,
                                                  const std::vector<core::OrderItem>& items) {
  std::map<std::string, core::TaxLine> groups;
  for (const auto& item : items) {
    if (item.voided_at || !item.tax_rate_id) continue;
    auto [it, fresh] = groups.try_emplace(*item.tax_rate_id);
    if (fresh) {
      it->second.tax_rate_id = *item.tax_rate_id;
      it->second.rate_bp = item.tax_rate_bp;
    }
    it->second.tax_cents += item.tax_cents;
  }
  std::vector<core::TaxLine> out;
  for (auto& [id, line] : groups) {
    KELPO_TRY_ASSIGN(const auto name, connection.query("SELECT name FROM tax_rate WHERE id = ?", id)
                                          .fetch_optional_scalar<std::string>());
    line.name = name.value_or("");
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace

StoreResult<bool> tax_inclusive(db::Connection& connection) {
  KELPO_TRY_ASSIGN(
      const auto flag,
      connection.query("SELECT tax_inclusive FROM location").fetch_optional_scalar<bool>());
  return flag.value_or(false);
}

StoreResult<LineStates> load_item_line_states(db::Connection& connection,
                                              std::string_view item_id) {
  KELPO_TRY_ASSIGN(const auto rows,
                   connection
                       .query("SELECT oil.order_item_id, oil.line_id, oil.state, l.group_id,\n"
                              "       l.ingredient_id\n"
                              "  FROM order_item_line oil\n"
                              "  JOIN recipe_line l ON l.id = oil.line_id\n"
                              " WHERE oil.order_item_id = ? ORDER BY l.sort, l.rowid",
                              item_id)
                       .fetch_all<LineStateRow>());
  LineStates out;
  for (const auto& row : rows) add_state(out, row);
  return out;
}

StoreResult<std::optional<core::Order>> load_order(db::Connection& connection,
                                                   std::string_view order_id) {
  KELPO_TRY_ASSIGN(auto found, connection.query(kOrderById, order_id).fetch_optional<OrderRow>());
  if (!found) return std::nullopt;
  core::Order order = std::move(*found).record();
  KELPO_TRY_ASSIGN(auto item_rows,
                   connection.query(kOrderItems, order.id).fetch_all<OrderItemRow>());
  order.items.reserve(item_rows.size());
  for (auto& item_row : item_rows) order.items.push_back(std::move(item_row).record());
  if (!order.items.empty()) KELPO_TRY(load_item_details(connection, order.id, order.items));
  KELPO_TRY_ASSIGN(order.taxes, tax_lines(connection, order.items));
  KELPO_TRY_ASSIGN(order.payments, payments::payments_of_order(connection, order.id));
  KELPO_TRY_ASSIGN(order.tax_inclusive, tax_inclusive(connection));
  order.balance_cents = core::balance_of(order.status, order.total_cents, order.paid_cents);
  return order;
}

StoreResult<Event> record_order_event(db::WriteTransaction& tx, EventType type,
                                      const core::Order& order,
                                      std::optional<std::string_view> staff_id) {
  return events::append(
      tx, {.type = type, .entity_id = order.id, .payload = order, .staff_id = staff_id});
}

StoreResult<core::Order> load_known_order(db::Connection& connection, std::string_view order_id) {
  KELPO_TRY_ASSIGN(auto order, load_order(connection, order_id));
  if (!order) core::fault("order read or written in this transaction loads");
  return std::move(*order);
}

StoreResult<core::Order> load_and_record(db::WriteTransaction& tx, EventType type,
                                         std::string_view order_id,
                                         std::optional<std::string_view> staff_id) {
  KELPO_TRY_ASSIGN(auto order, load_known_order(tx, order_id));
  KELPO_TRY(record_order_event(tx, type, order, staff_id));
  return order;
}

OrderResult<void> check_table_free(db::Connection& connection,
                                   std::optional<std::string_view> table_id,
                                   std::optional<std::string_view> leave_out) {
  if (!table_id) return {};
  KELPO_TRY_ASSIGN(
      const auto live,
      connection.query("SELECT 1 FROM dining_table WHERE id = ? AND archived_at IS NULL", *table_id)
          .fetch_optional_scalar<std::int64_t>());
  if (!live) return std::unexpected(OrderError(OrderError::Kind::unknown_table));
  KELPO_TRY_ASSIGN(const auto joined_to,
                   connection.query("SELECT joined_to FROM dining_table WHERE id = ?", *table_id)
                       .fetch_optional_scalar<std::optional<std::string>>());
  if (joined_to && *joined_to) return std::unexpected(OrderError(OrderError::Kind::table_joined));
  KELPO_TRY_ASSIGN(const auto holder,
                   connection
                       .query("SELECT id FROM orders WHERE table_id = ? AND status = 'open' AND "
                              "id IS NOT ?",
                              *table_id, leave_out)
                       .fetch_optional_scalar<std::string>());
  if (holder) return std::unexpected(OrderError(OrderError::Kind::table_occupied));
  return {};
}

StoreResult<std::vector<std::string>> unsent_item_ids(db::Connection& connection,
                                                      std::string_view order_id) {
  KELPO_TRY_ASSIGN(auto ids,
                   connection
                       .query("SELECT id FROM order_item WHERE order_id = ? AND sent_at IS NULL "
                              "AND voided_at IS NULL ORDER BY sort, rowid",
                              order_id)
                       .fetch_all([](const db::Row& r) { return r.get_at<std::string>(0); }));
  return ids;
}

StoreResult<std::string> next_ticket_number(db::WriteTransaction& tx, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto zone, tx.query("SELECT timezone FROM location")
                                        .fetch_optional_scalar<std::optional<std::string>>());
  const std::string zone_name = zone && *zone ? **zone : std::string();
  // "YYYYMMDD-..." in the zone's local time; an unknown name counts as UTC.
  const std::string stamp = core::time_zone::local_stamp(zone_name, now_ms);
  const std::string scope =
      "day:" + stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2);
  KELPO_TRY_ASSIGN(const auto last,
                   tx.query("INSERT INTO ticket_counter (scope, last) VALUES (?, 1)\n"
                            "  ON CONFLICT (scope) DO UPDATE SET last = last + 1\n"
                            "  RETURNING last",
                            scope)
                       .fetch_scalar<std::int64_t>());
  return std::to_string(last);
}

StoreResult<void> delete_item(db::WriteTransaction& tx, std::string_view item_id) {
  KELPO_TRY(tx.query("DELETE FROM order_item_modifier WHERE order_item_id = ?", item_id).execute());
  KELPO_TRY(
      tx.query("DELETE FROM order_item_ingredient WHERE order_item_id = ?", item_id).execute());
  KELPO_TRY(tx.query("DELETE FROM order_item_line WHERE order_item_id = ?", item_id).execute());
  KELPO_TRY(tx.query("DELETE FROM order_item WHERE id = ?", item_id).execute());
  return {};
}

OrderError table_insert_error(db::Error error) {
  if (error.is_constraint() && error.message().find("orders.table_id") != std::string::npos) {
    return OrderError(OrderError::Kind::table_occupied);
  }
  if (error.is_constraint() &&
      error.message().find("orders.idempotency_key") != std::string::npos) {
    return OrderError(OrderError::Kind::key_in_use);
  }
  return OrderError(std::move(error));
}

}  // namespace kelpo::store::orders
