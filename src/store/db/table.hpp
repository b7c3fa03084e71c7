#pragma once

#include <cstdint>
#include <string_view>

#include "store/db/connection.hpp"
#include "store/store_error.hpp"

namespace kelpo::store::db {

// The lists whose rows keep their place in a `sort` column and are archived, never deleted.
enum class SortedList {
  areas,
  menu_categories,
  ingredient_categories,
  stations,
  tax_rates,
};

// The lists kept in order within one parent row.
enum class SortedWithin {
  tables_of_area,        // live tables, by area id
  products_of_category,  // live products, by category id
  items_of_order,        // every line, voided ones too, by order id
};

// Where a new row goes at the end of its list: one past the largest sort of its live rows, 0
// for the first. Each case is a fixed statement, so no caller ever chooses SQL text.
StoreResult<std::int64_t> next_sort(Connection& connection, SortedList list);
StoreResult<std::int64_t> next_sort(Connection& connection, SortedWithin list,
                                    std::string_view parent_id);

}  // namespace kelpo::store::db
