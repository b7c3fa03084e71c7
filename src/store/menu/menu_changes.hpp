#pragma once

#include <cstdint>
#include <string_view>

#include "core/menu/answers.hpp"
#include "core/menu/records.hpp"
#include "store/db/transaction.hpp"
#include "store/menu/menu.hpp"

// Creating, changing and archiving categories, tax rates and products. Each takes a body that
// its validator (core/menu/rules.hpp) has already accepted, runs in the caller's write
// transaction, checks the body's references there, writes its rows and appends exactly one
// event carrying the acting person's id; the caller commits. Nothing is ever deleted: archiving
// sets `archived_at` once and an archived row reads as absent (`not_found`).
namespace kelpo::store::menu {

// A new category last among the live ones, without a work area ("category.created").
MenuResult<core::Category> create_category(db::WriteTransaction& tx,
                                           const core::CategoryInput& input,
                                           std::string_view staff_id, std::int64_t now_ms);
// Writes the merged record whatever the patch held ("category.updated").
MenuResult<core::Category> update_category(db::WriteTransaction& tx, std::string_view id,
                                           const core::CategoryPatch& patch,
                                           std::string_view staff_id);
// Refused while live products remain in it ("category.archived").
MenuResult<void> archive_category(db::WriteTransaction& tx, std::string_view id,
                                  std::string_view staff_id, std::int64_t now_ms);

// A new rate; it becomes the default when asked or when no live rate exists, the old default
// losing its flag in the same transaction ("tax_rate.created" only).
MenuResult<core::TaxRate> create_tax_rate(db::WriteTransaction& tx, const core::TaxRateNew& input,
                                          std::string_view staff_id, std::int64_t now_ms);
// `isDefault` true moves the default here; the default never loses its flag by an update
// ("tax_rate.updated" for this rate only).
MenuResult<core::TaxRate> update_tax_rate(db::WriteTransaction& tx, std::string_view id,
                                          const core::TaxRatePatch& patch,
                                          std::string_view staff_id);
// Refused for the default rate, then while live products use it ("tax_rate.archived").
MenuResult<void> archive_tax_rate(db::WriteTransaction& tx, std::string_view id,
                                  std::string_view staff_id, std::int64_t now_ms);

// A new available product last in its category, with its own recipe; an omitted tax rate takes
// the live default ("product.created").
MenuResult<core::Product> create_product(db::WriteTransaction& tx, const core::ProductInput& input,
                                         std::string_view staff_id, std::int64_t now_ms);
// Writes every column; a changed name renames the recipe, a changed price moves the first live
// size's price row. One event: "product.availability" when `available` changes the stored
// flag, "product.updated" otherwise.
MenuResult<core::Product> update_product(db::WriteTransaction& tx, std::string_view id,
                                         const core::ProductPatch& patch, std::string_view staff_id,
                                         std::int64_t now_ms);
// Archives the product and its recipe at the same moment ("product.archived").
MenuResult<void> archive_product(db::WriteTransaction& tx, std::string_view id,
                                 std::string_view staff_id, std::int64_t now_ms);

}  // namespace kelpo::store::menu
