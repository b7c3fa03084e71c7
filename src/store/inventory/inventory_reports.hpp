#pragma once

#include <cstdint>
#include <vector>

#include "core/reports/records.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

// The stock, usage and food-cost reports. Each only reads, statement after statement, on the
// connection it is given and without a transaction of its own (report routes read outside one),
// so figures of different statements are not one snapshot; a sum that leaves the 64-bit range
// fails the request, never the hub.
namespace kelpo::store::reports {

// Every live ingredient in the ingredient list's order with its value at current cost.
StoreResult<core::StockReport> stock(db::Connection& connection);

// Where each live ingredient's stock went in [from, to): one grouped query over the ledger, so
// the figures of one line agree with each other. The caller checks that `to` is after `from`.
StoreResult<core::UsageReport> usage(db::Connection& connection, std::int64_t from,
                                     std::int64_t to);

// Every size of every live product with its cost by the product page's own costing, sorted
// (tracking products first, highest food cost first, then name bytes). A product archived
// while the report runs is left out; a database failure fails the whole report.
StoreResult<std::vector<core::FoodCostLine>> food_cost(db::Connection& connection);

}  // namespace kelpo::store::reports
