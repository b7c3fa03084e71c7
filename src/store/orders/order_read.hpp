#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/orders/cart.hpp"
#include "core/orders/guest_records.hpp"
#include "core/orders/order_records.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/event_type.hpp"
#include "store/events.hpp"
#include "store/orders/tax_inclusive.hpp"
#include "store/store_error.hpp"

// Reading an order, for every domain that looks at one (payments, printing, stock, the tables'
// devices): the tables turned into the `Order` record, its unsent lines, what a line was made
// of, and the event that carries a whole order. The orders' own writes are in
// store/orders/orders.hpp and the headers beside it. Reads run on the connection given (a pooled
// read connection or the caller's transaction, whose own writes they see); the event is appended
// in the caller's write transaction, never committed here.
namespace kelpo::store::orders {

// What a line was made of, in recipe order: its picked options and its Sin / Extra changes on
// base lines. States whose recipe line is gone are left out.
struct LineStates {
  std::vector<core::OptionPick> options;
  std::vector<core::IngredientChange> changes;
};
StoreResult<LineStates> load_item_line_states(db::Connection& connection, std::string_view item_id);

// The whole order with its lines, taxes per rate and payments; none when no order has the id.
// Writes nothing.
StoreResult<std::optional<core::Order>> load_order(db::Connection& connection,
                                                   std::string_view order_id);
// The same, for an order the caller read or wrote in its own transaction: a missing one is a
// fault of the caller's, not an answer.
StoreResult<core::Order> load_known_order(db::Connection& connection, std::string_view order_id);

// Appends `type` for the order, its payload the order's JSON form, in the caller's transaction.
// Pass the order as just loaded after the caller's changes.
StoreResult<Event> record_order_event(db::WriteTransaction& tx, EventType type,
                                      const core::Order& order,
                                      std::optional<std::string_view> staff_id);

// Loads the order (which must exist: a missing one is a fault of the caller's own writes) and
// appends its event.
StoreResult<core::Order> load_and_record(db::WriteTransaction& tx, EventType type,
                                         std::string_view order_id,
                                         std::optional<std::string_view> staff_id);

// The live lines not yet sent to the kitchen, by sort.
StoreResult<std::vector<std::string>> unsent_item_ids(db::Connection& connection,
                                                      std::string_view order_id);

// The guest's view of the open order of the table, with whether its bill was printed; none
// without a table, without an open order, or when the order is gone before it loads. Reads on
// the connection given (a read transaction keeps the lookup and the load in one snapshot).
StoreResult<std::optional<core::GuestOrder>> guest_order_for_table(
    db::Connection& connection, const std::optional<std::string>& table_id);

}  // namespace kelpo::store::orders
