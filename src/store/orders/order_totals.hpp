#pragma once

#include <cstdint>
#include <string_view>

#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::orders {

// Makes an order's stored amounts true again from its live lines: each line's discount (its own
// plus its share of the order discount) and tax, then the order's subtotal, discount, tax and
// total, with `updated_at` = `now_ms`. Voided lines are neither read nor written. Runs in the
// caller's write transaction after its own changes; an order id that names no order fails
// (row not found).
StoreResult<void> recompute_totals(db::WriteTransaction& tx, std::string_view order_id,
                                   std::int64_t now_ms);

}  // namespace kelpo::store::orders
