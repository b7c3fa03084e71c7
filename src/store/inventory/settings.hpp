#pragma once

#include <string_view>

#include "core/settings/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// The inventory settings' write; their reader is `inventory::settings` of
// store/settings_readers.hpp.
namespace kelpo::store::inventory {

// Merges the patch onto the settings in force, stores all six members and appends
// `settings.inventory`.
StoreResult<core::InventorySettings> update_settings(db::WriteTransaction& tx,
                                                     const core::InventorySettingsPatch& patch,
                                                     std::string_view staff_id);

}  // namespace kelpo::store::inventory
