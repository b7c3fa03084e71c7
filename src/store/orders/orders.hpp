#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/orders/guest_records.hpp"
#include "core/orders/order_records.hpp"
#include "core/orders/records.hpp"
#include "core/orders/summary_records.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/events.hpp"
#include "store/orders/cart.hpp"
#include "store/orders/errors.hpp"
#include "store/store_error.hpp"

// The orders store: turning the order tables into the `Order` record, the table checks, the
// unsent lines, the daily ticket numbers and the event that carries a whole order. Reads run on
// the connection given (a pooled read connection or the caller's transaction, whose own writes
// they see); writes take the caller's write transaction and never commit it.
namespace kelpo::store::orders {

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

// Writes one priced line of the order with its recipe-line states (an Extra or Sin change finds
// its live base line of the product's current recipe; none: no state row) and its display
// snapshots. Checks nothing itself: the cart priced the line, the caller knows the order is open.
StoreResult<void> insert_item(db::WriteTransaction& tx, std::string_view order_id,
                              std::string_view item_id, const core::QuotedLine& line,
                              std::int64_t sort);

// The caller's scope of an idempotency key (a device id, or "local") and the key itself.
struct CallerKey {
  std::string caller;
  std::string key;
};

// Where an order came from and when it is wanted: the register's own orders are "pos" and
// unscheduled; an order another channel hands in carries its channel and time from its first
// event on, so nobody listening sees it as a register order first.
struct OrderOrigin {
  std::string channel = "pos";
  std::optional<std::int64_t> scheduled_for;
};

// Opens an order from a validated input: a key already on an order of the same caller replays
// that order as it now stands (nothing written; another caller's order is
// `idempotency_key_reused`), then the table check, the pricing of every line, the day's ticket
// number, the order row, its lines (sort 0, 1, ...), the totals and "order.created". Runs in the
// caller's BEGIN IMMEDIATE transaction, so a second creator for the same table or key waits and
// then sees the first one's order; the unique indexes still answer `table_occupied` or the
// replay should they ever be reached.
OrderResult<core::Order> create_order(db::WriteTransaction& tx, const core::OrderInput& input,
                                      std::optional<std::string_view> staff_id,
                                      const std::optional<CallerKey>& key, std::int64_t now_ms,
                                      const OrderOrigin& origin = {});

// The pricing of an order's lines, which reads only the menu: a caller may take it on a read
// connection before its write transaction begins, so the writer's hold carries no menu reads.
cart::CartResult<core::Quote> price_order_input(db::Connection& connection,
                                                const core::OrderInput& input);

// `create_order` with its lines priced already (by `price_order_input`, a pricing that failed
// included): the key's replay and the table check still come first, and a failed pricing is
// answered only after them, as `create_order` answers. The menu may have changed since the
// pricing; the order keeps the prices it was quoted, as if it had been taken a moment earlier.
OrderResult<core::Order> create_priced_order(db::WriteTransaction& tx,
                                             const core::OrderInput& input,
                                             const cart::CartResult<core::Quote>& priced,
                                             std::optional<std::string_view> staff_id,
                                             const std::optional<CallerKey>& key,
                                             std::int64_t now_ms, const OrderOrigin& origin = {});

// Replaces an open order's details and unsent lines with a validated input. Sent or paid lines,
// and lines a payment by item names even after its refund, must be listed by `itemId` and only
// take their new position; unsent lines are deleted and the listed ones written again from the
// request under their ids, keeping an item discount only while the line stays the line it was
// approved for (`keeps_item_discount`). Refused before any
// write: `not_found`, `not_open`, the table checks, `unknown_item`, `duplicate_item`,
// `sent_item_missing`, a line that does not price (reported at its position in the request);
// after the writes, a total below what was paid is `below_paid` (the caller drops the
// transaction). Clears the printed-bill mark, recomputes and appends "order.updated".
OrderResult<core::Order> update_order(db::WriteTransaction& tx, std::string_view order_id,
                                      const core::OrderInput& input,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms);

// Orders newest first (ties as the database gives them), of one status or of all, at most `limit`
// (the caller keeps it within 1 to 200).
StoreResult<std::vector<core::OrderSummary>> list_orders(db::Connection& connection,
                                                         std::optional<core::OrderStatus> status,
                                                         std::int64_t limit);

// The guest's view of the open order of the table, with whether its bill was printed; none
// without a table, without an open order, or when the order is gone before it loads. Reads on
// the connection given (a read transaction keeps the lookup and the load in one snapshot).
StoreResult<std::optional<core::GuestOrder>> guest_order_for_table(
    db::Connection& connection, const std::optional<std::string>& table_id);

// An insert that broke the one-open-order-per-table index (two writers checked the same free
// table) is `table_occupied`; one that broke the unique idempotency key is `key_in_use`. Never
// an internal error.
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
