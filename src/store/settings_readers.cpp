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
  auto read = settings::read_record<core::BackupSettings>(connection, settings::kBackup);
  // The counts are unsigned in the stored form: a negative one misfits the record like any other
  // wrong shape, so it reads as the whole default record. Kept, a negative period would back up
  // on every tick and a negative `keep` would prune every copy but the newest.
  if (read && (read->every_hours < 0 || read->keep < 0)) return core::BackupSettings{};
  return read;
}

}  // namespace kelpo::store
