#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/menu/answers.hpp"
#include "core/menu/records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/store_error.hpp"

// The two lists of categories, one operation each: the menu's, whose categories may name the
// work area their products print at, and the stock's. A category is created last among the live
// ones with the default colour when none is given, changed by a checked patch, and archived,
// never deleted; an archived one reads as absent. Writes run in the caller's write transaction,
// append exactly one event with the acting person and never commit.
namespace kelpo::store::categories {

enum class List {
  menu,         // `category`: archived only once no live product is in it
  ingredients,  // `ingredient_category`: archiving leaves its ingredients uncategorised
};

enum class CategoryErrorKind {
  not_found,        // no live category of the list has that id
  not_empty,        // live products remain in the menu category
  unknown_station,  // the patch's stationId names no live work area
  store,
};
using CategoryError = DomainError<CategoryErrorKind>;

template <class T>
using CategoryResult = std::expected<T, CategoryError>;

// The live categories by sort, then name: in byte order for the menu, without regard to ASCII
// case for the stock.
StoreResult<std::vector<core::Category>> list(db::Connection& connection, List list);
// The live category with that id, or none.
StoreResult<std::optional<core::Category>> get(db::Connection& connection, List list,
                                               std::string_view id);

// A new category last among the live ones, without a work area ("….created").
StoreResult<core::Category> create(db::WriteTransaction& tx, List list,
                                   const core::CategoryInput& input, std::string_view staff_id,
                                   std::int64_t now_ms);
// Writes the merged record whatever the patch held ("….updated"); a stock category has no work
// area, so its patch's `stationId` is left unread.
CategoryResult<core::Category> update(db::WriteTransaction& tx, List list, std::string_view id,
                                      const core::CategoryPatch& patch, std::string_view staff_id);
// Archives the category by its list's rule ("….archived").
CategoryResult<void> archive(db::WriteTransaction& tx, List list, std::string_view id,
                             std::string_view staff_id, std::int64_t now_ms);

}  // namespace kelpo::store::categories
