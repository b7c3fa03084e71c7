#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/orders/cart.hpp"
#include "core/orders/order_records.hpp"
#include "store/db/transaction.hpp"
#include "store/orders/errors.hpp"

namespace kelpo::store::orders {

// Adds `lines` as new unsent lines after an open order's live lines, as the register's own save
// would: the order keeps its type, table, covers, customer and notes, its live lines are submitted
// again under their ids (sent and paid ones stay as they are), and the whole is replaced with
// `update_order` (pricing, totals, the cleared bill mark, `order.updated`). Refuses as
// `update_order` does; a refused new line is named at its position after the kept lines.
OrderResult<core::Order> append_lines(db::WriteTransaction& tx, std::string_view order_id,
                                      std::span<const core::CartLine> lines,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms);

}  // namespace kelpo::store::orders
