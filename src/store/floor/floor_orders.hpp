#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/db/transaction.hpp"
#include "store/floor/floor.hpp"

// The steps a table join takes on the orders of the two tables, in the join's transaction.
namespace kelpo::store::floor::orders {

// Moves an open order to another table; appends `order.updated`. Number, lines and totals stay.
FloorResult<void> move_to_table(db::WriteTransaction& tx, std::string_view order_id,
                                std::string_view table_id, std::optional<std::string_view> staff_id,
                                std::int64_t now_ms);

// Merges the open order `source_id` into the open order `target_id`: the source's live lines
// follow the target's last line, covers add up, notes join (target first, " · " between), the
// target's bill mark is cleared, the source closes as `merged` pointing at the target, both
// orders' amounts are recomputed, and the audit row and the events `order.updated` (target) and
// `order.merged` (source) are written. Refused when either order is not open, or the source has
// money on it (`paid_cents`, a payment, a paid line) or a discount on the whole order.
FloorResult<void> merge(db::WriteTransaction& tx, std::string_view target_id,
                        std::string_view source_id, std::optional<std::string_view> staff_id,
                        std::int64_t now_ms);

}  // namespace kelpo::store::floor::orders
