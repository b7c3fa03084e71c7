#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/orders/order_records.hpp"
#include "core/orders/quote_records.hpp"
#include "core/orders/records.hpp"
#include "store/db/connection.hpp"
#include "store/db/errors.hpp"
#include "store/db/transaction.hpp"
#include "store/orders/errors.hpp"
#include "store/orders/order_create.hpp"
#include "store/orders/order_list.hpp"
#include "store/orders/order_merge.hpp"
#include "store/orders/order_read.hpp"
#include "store/store_error.hpp"

// The orders' own write operations: the table checks, the daily ticket numbers, the lines'
// rows, replacing an order's lines, with the orders' other headers (reading, opening, merging,
// listing) included, for the orders' own store and route files. Another domain includes only
// the narrow header it calls (store/orders/order_read.hpp to read an order, order_create.hpp to
// open one), so an edit here recompiles only the orders' files. Reads run on the connection
// given; writes take the caller's write transaction and never commit it.
namespace kelpo::store::orders {

// Whether the table may take an order: it exists and is live (`unknown_table`), is not joined
// to another (`table_joined`) and holds no open order but `leave_out` (`table_occupied`). No
// table passes without a read. The first failing check decides.
OrderResult<void> check_table_free(db::Connection& connection,
                                   std::optional<std::string_view> table_id,
                                   std::optional<std::string_view> leave_out);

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

// An insert that broke the one-open-order-per-table index (two writers checked the same free
// table) is `table_occupied`; one that broke the unique idempotency key is `key_in_use`. Never
// an internal error.
OrderError table_insert_error(db::Error error);

}  // namespace kelpo::store::orders
