#include <string>
#include <utility>
#include <vector>

#include "core/enums.hpp"
#include "core/fault.hpp"
#include "core/id.hpp"
#include "store/event_types.hpp"
#include "store/orders/cart.hpp"
#include "store/orders/orders.hpp"
#include "store/try.hpp"

namespace kelpo::store::orders {
namespace {

struct KeyOwner {
  std::string id;
  std::optional<std::string> idempotency_caller;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.id);
    visit("idempotency_caller", r.idempotency_caller);
  }
};

std::string_view change_text(core::Change change) {
  return change == core::Change::Extra ? "extra" : "remove";
}

}  // namespace

StoreResult<void> insert_item(db::WriteTransaction& tx, std::string_view order_id,
                              std::string_view item_id, const core::QuotedLine& line,
                              std::int64_t sort) {
  KELPO_TRY(tx.query("INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity,\n"
                     "    unit_price_cents, subtotal_cents, tax_cents, tax_rate_id, tax_rate_bp,\n"
                     "    notes, sort, recipe_size_id)\n"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     item_id, order_id, line.product_id, line.name, line.quantity,
                     line.unit_price_cents, line.subtotal_cents, line.tax_cents, line.tax_rate_id,
                     line.tax_rate_bp, line.notes, sort, line.size_id)
                .execute());
  for (const auto& pick : line.options) {
    KELPO_TRY(tx.query("INSERT OR IGNORE INTO order_item_line (order_item_id, line_id, state)\n"
                       " VALUES (?, ?, ?)",
                       item_id, pick.line_id, pick.extra ? "extra" : "picked")
                  .execute());
  }
  for (const auto& change : line.changes) {
    KELPO_TRY(
        tx.query(
              "INSERT OR IGNORE INTO order_item_line (order_item_id, line_id, state)\n"
              "SELECT ?, l.id, ? FROM recipe_line l JOIN product p ON p.recipe_id = l.recipe_id\n"
              " WHERE p.id = ? AND l.group_id IS NULL AND l.archived_at IS NULL\n"
              "   AND l.ingredient_id = ?",
              item_id, change.change == core::Change::Extra ? "extra" : "removed", line.product_id,
              change.ingredient_id)
            .execute());
  }
  for (std::size_t i = 0; i < line.modifiers.size(); ++i) {
    const auto& modifier = line.modifiers[i];
    KELPO_TRY(tx.query("INSERT INTO order_item_modifier (order_item_id, modifier_id, "
                       "name_snapshot,\n    price_delta_cents, sort) VALUES (?, ?, ?, ?, ?)",
                       item_id, modifier.id, modifier.name, modifier.price_delta_cents,
                       static_cast<std::int64_t>(i))
                  .execute());
  }
  for (const auto& ingredient : line.ingredients) {
    KELPO_TRY(tx.query("INSERT INTO order_item_ingredient (order_item_id, ingredient_id, "
                       "name_snapshot,\n    change, price_cents) VALUES (?, ?, ?, ?, ?)",
                       item_id, ingredient.ingredient_id, ingredient.name,
                       change_text(ingredient.change), ingredient.price_cents)
                  .execute());
  }
  return {};
}

cart::CartResult<core::Quote> price_order_input(db::Connection& connection,
                                                const core::OrderInput& input) {
  std::vector<core::CartLine> cart;
  cart.reserve(input.lines.size());
  for (const auto& line : input.lines) cart.push_back(line.line);
  return cart::price_lines(connection, cart);
}

OrderResult<std::optional<core::Order>> order_of_key(db::Connection& connection,
                                                     const CallerKey& key) {
  KELPO_TRY_ASSIGN(
      const auto owner,
      connection
          .query("SELECT id, idempotency_caller FROM orders WHERE idempotency_key = ?", key.key)
          .fetch_optional<KeyOwner>());
  if (!owner) return std::optional<core::Order>();
  // The key is unique across callers while the answers are kept per caller: another
  // caller's order must never be handed out, nor a second order made under its key.
  if (owner->idempotency_caller != key.caller) {
    return std::unexpected(OrderError(OrderError::Kind::idempotency_key_reused));
  }
  KELPO_TRY_ASSIGN(auto replayed, load_order(connection, owner->id));
  if (!replayed) core::fault("order found by its key loads");
  return std::optional<core::Order>(std::move(*replayed));
}

namespace {

// What comes before an order is written: the key's replay (the order it names), then the
// table's check.
OrderResult<std::optional<core::Order>> replay_or_check_table(db::WriteTransaction& tx,
                                                              const core::OrderInput& input,
                                                              const std::optional<CallerKey>& key) {
  if (key) {
    KELPO_TRY_ASSIGN(auto replayed, order_of_key(tx, *key));
    if (replayed) return replayed;
  }
  KELPO_TRY(check_table_free(tx, input.table_id, std::nullopt));
  return std::nullopt;
}

OrderResult<core::Order> insert_order(db::WriteTransaction& tx, const core::OrderInput& input,
                                      const core::Quote& quote,
                                      std::optional<std::string_view> staff_id,
                                      const std::optional<CallerKey>& key, std::int64_t now_ms,
                                      const OrderOrigin& origin);

}  // namespace

OrderResult<core::Order> create_order(db::WriteTransaction& tx, const core::OrderInput& input,
                                      std::optional<std::string_view> staff_id,
                                      const std::optional<CallerKey>& key, std::int64_t now_ms,
                                      const OrderOrigin& origin) {
  KELPO_TRY_ASSIGN(auto replayed, replay_or_check_table(tx, input, key));
  if (replayed) return std::move(*replayed);
  const auto priced = price_order_input(tx, input);
  if (!priced) return std::unexpected(OrderError(priced.error()));
  return insert_order(tx, input, *priced, staff_id, key, now_ms, origin);
}

OrderResult<core::Order> create_priced_order(db::WriteTransaction& tx,
                                             const core::OrderInput& input,
                                             const core::Quote& quote,
                                             std::optional<std::string_view> staff_id,
                                             const std::optional<CallerKey>& key,
                                             std::int64_t now_ms, const OrderOrigin& origin) {
  KELPO_TRY_ASSIGN(auto replayed, replay_or_check_table(tx, input, key));
  if (replayed) return std::move(*replayed);
  return insert_order(tx, input, quote, staff_id, key, now_ms, origin);
}

namespace {

OrderResult<core::Order> insert_order(db::WriteTransaction& tx, const core::OrderInput& input,
                                      const core::Quote& quote,
                                      std::optional<std::string_view> staff_id,
                                      const std::optional<CallerKey>& key, std::int64_t now_ms,
                                      const OrderOrigin& origin) {
  const std::string order_id = core::id::new_id();
  KELPO_TRY_ASSIGN(const auto number, next_ticket_number(tx, now_ms));
  const auto inserted =
      tx.query(
            "INSERT INTO orders (id, number, type, status, table_id, covers, customer_name,\n"
            "    customer_phone, customer_address, notes, staff_id, idempotency_key,\n"
            "    idempotency_caller, created_at, updated_at, channel, scheduled_for,\n"
            "    subtotal_cents, tax_cents, total_cents)\n"
            " VALUES (?, ?, ?, 'open', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            order_id, number, core::to_text(input.type), input.table_id, input.covers,
            input.customer.name, input.customer.phone, input.customer.address, input.notes,
            staff_id, key ? std::optional<std::string>(key->key) : std::nullopt,
            key ? std::optional<std::string>(key->caller) : std::nullopt, now_ms, now_ms,
            origin.channel, origin.scheduled_for, quote.subtotal_cents, quote.tax_cents,
            quote.total_cents)
          .execute();
  if (!inserted) return std::unexpected(table_insert_error(inserted.error()));

  for (std::size_t i = 0; i < quote.lines.size(); ++i) {
    KELPO_TRY(insert_item(tx, order_id, core::id::new_id(), quote.lines[i],
                          static_cast<std::int64_t>(i)));
  }
  // A new order has no discount yet, so its totals are the quote's as priced: recomputing them
  // here would read and price the lines again inside the writer's hold.
  KELPO_TRY_ASSIGN(auto order, load_and_record(tx, EventType::OrderCreated, order_id, staff_id));
  return order;
}

}  // namespace

}  // namespace kelpo::store::orders
