#pragma once

// The readers of the three settings records, one per owning module. Each reads the row afresh
// at every call (see settings::read_record for the defaults).

#include "core/settings/records.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

namespace kelpo::store {

namespace inventory {
StoreResult<core::InventorySettings> settings(db::Connection& connection);
}  // namespace inventory

namespace printers {
StoreResult<core::ReceiptSettings> receipt_settings(db::Connection& connection);
}  // namespace printers

namespace backup {
StoreResult<core::BackupSettings> load_settings(db::Connection& connection);
}  // namespace backup

}  // namespace kelpo::store
