#include "store/db/table.hpp"

#include "core/fault.hpp"
#include "store/try.hpp"

namespace kelpo::store::db {
namespace {

std::string_view next_sort_sql(SortedList list) {
  switch (list) {
    case SortedList::areas:
      return "SELECT COALESCE(MAX(sort), -1) + 1 FROM area WHERE archived_at IS NULL";
    case SortedList::menu_categories:
      return "SELECT COALESCE(MAX(sort), -1) + 1 FROM category WHERE archived_at IS NULL";
    case SortedList::ingredient_categories:
      return "SELECT COALESCE(MAX(sort), -1) + 1 FROM ingredient_category WHERE archived_at IS "
             "NULL";
    case SortedList::stations:
      return "SELECT COALESCE(MAX(sort), -1) + 1 FROM station WHERE archived_at IS NULL";
    case SortedList::tax_rates:
      return "SELECT COALESCE(MAX(sort), -1) + 1 FROM tax_rate WHERE archived_at IS NULL";
  }
  core::fault("unknown sorted list");
}

std::string_view next_sort_sql(SortedWithin list) {
  switch (list) {
    case SortedWithin::tables_of_area:
      return "SELECT COALESCE(MAX(sort), -1) + 1 FROM dining_table "
             "WHERE area_id = ? AND archived_at IS NULL";
    case SortedWithin::products_of_category:
      return "SELECT COALESCE(MAX(sort), -1) + 1 FROM product "
             "WHERE category_id = ? AND archived_at IS NULL";
    case SortedWithin::items_of_order:
      return "SELECT COALESCE(MAX(sort), -1) + 1 FROM order_item WHERE order_id = ?";
  }
  core::fault("unknown sorted list");
}

}  // namespace

StoreResult<std::int64_t> next_sort(Connection& connection, SortedList list) {
  KELPO_TRY_ASSIGN(const std::int64_t next,
                   connection.query(next_sort_sql(list)).fetch_scalar<std::int64_t>());
  return next;
}

StoreResult<std::int64_t> next_sort(Connection& connection, SortedWithin list,
                                    std::string_view parent_id) {
  KELPO_TRY_ASSIGN(const std::int64_t next,
                   connection.query(next_sort_sql(list), parent_id).fetch_scalar<std::int64_t>());
  return next;
}

}  // namespace kelpo::store::db
