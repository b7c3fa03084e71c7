#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db/connection.hpp"
#include "store/store_error.hpp"

// The sales as CSV: the period's orders, and one breakdown of its report, amounts with the
// currency's decimals. Both only read, on the connection they are given.
namespace kelpo::store::sales {

// Every paid or voided order closed in [from, to), one CSV row each (14 columns).
StoreResult<std::string> orders_csv(db::Connection& connection, std::int64_t from, std::int64_t to);

// One breakdown of the period's report as CSV; none when `kind` is not one of "products",
// "categories", "staff", "hours", "days" (checked after the figures are read).
StoreResult<std::optional<std::string>> grouped_csv(db::Connection& connection, std::int64_t from,
                                                    std::int64_t to, std::string_view kind);

}  // namespace kelpo::store::sales
