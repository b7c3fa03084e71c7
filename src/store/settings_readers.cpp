#include "store/settings_readers.hpp"

#include "core/json/json.hpp"
#include "store/settings.hpp"

namespace kelpo::store {

StoreResult<core::InventorySettings> inventory::settings(db::Connection& connection) {
  return settings::read_record<core::InventorySettings>(connection, settings::kInventory);
}

StoreResult<core::ReceiptSettings> printers::receipt_settings(db::Connection& connection) {
  return settings::read_record<core::ReceiptSettings>(connection, settings::kReceipt);
}

StoreResult<core::BackupSettings> backup::load_settings(db::Connection& connection) {
  return settings::read_record<core::BackupSettings>(connection, settings::kBackup);
}

}  // namespace kelpo::store
