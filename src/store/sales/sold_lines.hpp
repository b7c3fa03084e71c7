#pragma once

#include <vector>

#include "core/reports/sold_line.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::sales {

// Sums the lines `lines` yields, each row (product_id, name_snapshot, quantity, amount_cents,
// tax_cents), into one line per product and the name it was sold under, with the name of the
// product's category ("" without one) read once per product on `connection`. The sales fold
// adds lines up by name and by category alone, so these few sums give it the figures that every
// line would, without holding a period's tens of thousands of lines. In no particular order.
StoreResult<std::vector<core::SoldLine>> summed_lines(db::Connection& connection, db::Query lines);

}  // namespace kelpo::store::sales
