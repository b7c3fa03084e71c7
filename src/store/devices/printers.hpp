#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/printers/records.hpp"
#include "core/settings/records.hpp"
#include "store/db/transaction.hpp"
#include "store/store_error.hpp"

// The hub's printers and the receipt settings. Reads take any connection; writes take the
// write transaction, append their event there and never commit it. At most one live printer is
// the receipt printer and at most one drives the drawer: setting a flag moves it.
namespace kelpo::store::printers {

// Live printers, the flagged receipt printer first, then by name (byte order).
StoreResult<std::vector<core::Printer>> list(db::Connection& connection);
StoreResult<std::optional<core::Printer>> get(db::Connection& connection, std::string_view id);

// A new printer; it becomes the receipt printer also when no live printer is one.
StoreResult<core::Printer> create(db::WriteTransaction& tx, const core::PrinterInput& input,
                                  std::string_view staff_id, std::int64_t now_ms);
// None when no live printer has the id; the flags are stored as given.
StoreResult<std::optional<core::Printer>> update(db::WriteTransaction& tx, std::string_view id,
                                                 const core::PrinterInput& input,
                                                 std::string_view staff_id, std::int64_t now_ms);
// False when no live printer has the id. Drops its flags and its work-area links.
StoreResult<bool> archive(db::WriteTransaction& tx, std::string_view id, std::string_view staff_id,
                          std::int64_t now_ms);

StoreResult<std::optional<core::Printer>> receipt_printer(db::Connection& connection);
StoreResult<std::optional<core::Printer>> drawer_printer(db::Connection& connection);

// A time as printed in the restaurant's zone (UTC before the setup or for an unknown zone).
StoreResult<std::string> local_time_text(db::Connection& connection, std::int64_t ms,
                                         bool with_date);

// Marks an open order's bill as printed at `now_ms` (the floor shows its table so). An order
// that has left `open`, or is not there, is left as it is; nothing else is written.
StoreResult<void> mark_bill_printed(db::WriteTransaction& tx, std::string_view order_id,
                                    std::int64_t now_ms);

// Stores normalised settings under "receipt" with their "settings.updated" event.
StoreResult<void> set_receipt_settings(db::WriteTransaction& tx,
                                       const core::ReceiptSettings& settings,
                                       std::string_view staff_id);

}  // namespace kelpo::store::printers
