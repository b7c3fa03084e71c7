#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/orders/order_records.hpp"
#include "store/db/transaction.hpp"
#include "store/orders/errors.hpp"

// Merging one open order into another, for the orders' route and the floor's table join.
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
