#pragma once

#include <expected>

#include "store/domain_error.hpp"

// Why a stock operation refused or failed; the hub converts it in hub/errors/inventory.
namespace kelpo::store::inventory {

enum class InventoryErrorKind {
  not_found,           // no live ingredient has that id
  in_use,              // a live recipe line of a live recipe still uses the ingredient
  unknown_category,    // a `categoryId` names no live ingredient category
  category_not_found,  // no live ingredient category has that id
  store,
};
using InventoryError = DomainError<InventoryErrorKind>;

template <class T>
using InventoryResult = std::expected<T, InventoryError>;

}  // namespace kelpo::store::inventory
