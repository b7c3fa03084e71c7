#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/menu/answers.hpp"
#include "core/menu/records.hpp"
#include "store/db/transaction.hpp"
#include "store/inventory/errors.hpp"
#include "store/store_error.hpp"

// The stock's categories (the stock's list of store/categories.hpp). Reads take any connection;
// writes take the caller's write transaction, append their events there and never commit.
namespace kelpo::store::inventory {

StoreResult<std::vector<core::Category>> list_categories(db::Connection& connection);
StoreResult<std::optional<core::Category>> get_category(db::Connection& connection,
                                                        std::string_view id);

// Inserts a checked category last among the live ones.
InventoryResult<core::Category> create_category(db::WriteTransaction& tx,
                                                const core::CategoryInput& input,
                                                std::string_view staff_id, std::int64_t now_ms);
InventoryResult<core::Category> update_category(db::WriteTransaction& tx, std::string_view id,
                                                const core::CategoryPatch& patch,
                                                std::string_view staff_id);
// Archives a category; every ingredient of it (archived ones too) becomes uncategorised.
InventoryResult<void> archive_category(db::WriteTransaction& tx, std::string_view id,
                                       std::string_view staff_id, std::int64_t now_ms);

}  // namespace kelpo::store::inventory
