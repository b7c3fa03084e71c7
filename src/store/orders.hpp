#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/orders/order_records.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/events.hpp"
#include "store/store_error.hpp"

// The orders store: turning the order tables into the `Order` record, the table checks, the
// unsent lines, the daily ticket numbers and the event that carries a whole order. Reads run on
// the connection given (a pooled read connection or the caller's transaction, whose own writes
// they see); writes take the caller's write transaction and never commit it.
namespace kelpo::store::orders {

// The orders store's error. Every kind but `store` is the request's fault.
class OrderError {
 public:
  enum class Kind {
    not_found,
    not_open,
    unknown_table,
    table_occupied,
    table_joined,
    sent_item_missing,  // `what()` is the line id
    unknown_item,
    below_paid,
    same_order,
    order_has_payments,
    order_has_discount,
    store,
  };

  OrderError(Kind kind, std::string what = {}) : kind_(kind), what_(std::move(what)) {}
  OrderError(StoreError error) : kind_(Kind::store), store_(std::move(error)) {}
  OrderError(db::Error error) : OrderError(StoreError(std::move(error))) {}

  Kind kind() const { return kind_; }
  const std::string& what() const { return what_; }
  const StoreError* store() const { return store_ ? &*store_ : nullptr; }

 private:
  Kind kind_;
  std::string what_;
  std::optional<StoreError> store_;
};

template <class T>
using OrderResult = std::expected<T, OrderError>;

// Whether menu prices include tax: the location's flag, false before the first-run setup.
StoreResult<bool> tax_inclusive(db::Connection& connection);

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

// Whether the table may take an order: it exists and is live (`unknown_table`), is not joined
// to another (`table_joined`) and holds no open order but `leave_out` (`table_occupied`). No
// table passes without a read. The first failing check decides.
OrderResult<void> check_table_free(db::Connection& connection,
                                   std::optional<std::string_view> table_id,
                                   std::optional<std::string_view> leave_out);

// The live lines not yet sent to the kitchen, by sort.
StoreResult<std::vector<std::string>> unsent_item_ids(db::Connection& connection,
                                                      std::string_view order_id);

// The next ticket number of the location's local day at `now_ms` ("1" for the day's first
// order), counted in `ticket_counter` under "day:YYYY-MM-DD". The zone is the location's; UTC
// when there is no location or the name is unknown. A rolled-back transaction gives its number
// back.
StoreResult<std::string> next_ticket_number(db::WriteTransaction& tx, std::int64_t now_ms);

// Deletes one line with its option, ingredient and recipe-line rows (a replacement writes the
// line again under the same id when the request keeps it).
StoreResult<void> delete_item(db::WriteTransaction& tx, std::string_view item_id);

// An insert that broke the one-open-order-per-table index: two writers checked the same free
// table. Answered as the table being occupied, never as an internal error.
OrderError table_insert_error(db::Error error);

}  // namespace kelpo::store::orders

namespace kelpo::store::orders {

// Moves the live lines of the open order `source_id` after every line of the open order
// `kept_id`, sums covers, joins notes (kept first, " · " between), clears the kept bill mark,
// closes the source as `merged`, recomputes both, writes the audit row "order.merged" and appends
// "order.updated" (kept) then "order.merged" (source). Refused before any write: the same id
// twice (`same_order`), either missing (`not_found`) or not open (`not_open`), a source with
// money on it (`order_has_payments`) or an order discount (`order_has_discount`). Answers the
// kept order as loaded after the writes.
OrderResult<core::Order> merge_orders(db::WriteTransaction& tx, std::string_view kept_id,
                                      std::string_view source_id,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms);

}  // namespace kelpo::store::orders
