#pragma once

#include <expected>

#include "store/domain_error.hpp"

// Why a floor operation refused or failed; the hub converts it in hub/errors/floor.
namespace kelpo::store::floor {

enum class FloorErrorKind {
  not_found,             // `what()` is "area" or "table"
  area_not_empty,        // the area still has live tables
  table_in_use,          // the table has an open order
  same_table,            // a table joined to itself
  table_already_joined,  // either table of a join is a guest already
  table_not_joined,      // a split of a table that is neither guest nor host
  order_not_open,        // the orders a join merges: one of them is no longer open
  order_has_payments,    // the joining table's order has money on it
  order_has_discount,    // the joining table's order has a discount on the whole order
  store,
};
using FloorError = DomainError<FloorErrorKind>;

template <class T>
using FloorResult = std::expected<T, FloorError>;

}  // namespace kelpo::store::floor
