#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/orders/order_records.hpp"
#include "core/orders/records.hpp"
#include "store/db/connection.hpp"
#include "store/db/transaction.hpp"
#include "store/orders/cart.hpp"
#include "store/orders/errors.hpp"

// Opening an order, for the register's own route and for the channels that hand one in (a
// guest's accepted request, an online order).
namespace kelpo::store::orders {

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

// The order a key already names, as it now stands: none when no order keeps the key, and
// `idempotency_key_reused` when another caller's does. Reads only.
OrderResult<std::optional<core::Order>> order_of_key(db::Connection& connection,
                                                     const CallerKey& key);

// The pricing of an order's lines, which reads only the menu: a caller may take it on a read
// connection before its write transaction begins, so the writer's hold carries no menu reads.
cart::CartResult<core::Quote> price_order_input(db::Connection& connection,
                                                const core::OrderInput& input);

// `create_order` with its lines priced already (by `price_order_input`, whose refusal the
// caller answered before its write): the key's replay and the table check still come first.
// The menu may have changed since the pricing; the order keeps the prices it was quoted, as if
// it had been taken a moment earlier.
OrderResult<core::Order> create_priced_order(db::WriteTransaction& tx,
                                             const core::OrderInput& input,
                                             const core::Quote& quote,
                                             std::optional<std::string_view> staff_id,
                                             const std::optional<CallerKey>& key,
                                             std::int64_t now_ms, const OrderOrigin& origin = {});

}  // namespace kelpo::store::orders
