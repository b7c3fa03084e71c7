#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/orders/order_enums.hpp"
#include "core/orders/summary_records.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

// The order list, for the orders' route and for whoever reads the orders of a day in bulk.
namespace kelpo::store::orders {

// Orders newest first (ties as the database gives them), of one status or of all, at most `limit`
// (the caller keeps it within 1 to 200).
StoreResult<std::vector<core::OrderSummary>> list_orders(db::Connection& connection,
                                                         std::optional<core::OrderStatus> status,
                                                         std::int64_t limit);

}  // namespace kelpo::store::orders
