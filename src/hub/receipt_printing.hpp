#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/orders/order_records.hpp"
#include "core/printers/records.hpp"
#include "devices/jobs.hpp"
#include "store/db/connection.hpp"
#include "store/store_error.hpp"

// Receipts, bills and copies of an order on the receipt printer. Building a job reads the store
// and renders bytes; running it talks to the printer. The two are apart so that a caller builds
// its jobs inside its own transaction and prints only after the commit, never holding a
// connection while a printer is slow.
namespace kelpo::store {
class Store;
}

namespace kelpo::hub::printing {

// A receipt ready to print, and whether the drawer pulse follows its cut (when it does not, a
// cash payment opens the drawer with a job of its own).
struct ReceiptJob {
  devices::PrintJob job;
  bool carries_pulse = false;
};

// The document of `order` as it now stands for the receipt printer, or none when the hub has
// no receipt printer. `copy` titles it a copy (a closed order printed again); an open order
// with a balance prints as the bill with the amount due. The drawer pulse follows the cut only
// when `drawer_wanted` and the receipt printer itself drives the drawer. The time printed is
// the order's closing time, else `now_ms`, in the restaurant's zone. Reads the printer, the
// location and the receipt settings on `connection` (the caller's transaction, to see its own
// writes); writes nothing.
store::StoreResult<std::optional<ReceiptJob>> receipt_job(store::db::Connection& connection,
                                                          const core::Order& order, bool copy,
                                                          bool drawer_wanted, std::int64_t now_ms);

// What printing an order's receipt came to.
struct ReceiptOutcome {
  bool found = false;    // the order exists
  bool printer = false;  // a receipt printer took the job (none: nothing was printed)
  bool pulsed = false;   // the drawer pulse went with the receipt
  std::vector<core::PrintFailure> failures;  // empty when the printer took the bytes
};

// Prints the customer's receipt of an order that has just been paid, when the receipt settings
// ask for it (`autoPrint`): loads the order and builds its job in one read transaction, drops
// it, then runs the job, blocking the calling thread for at most the job's deadline. The pulse
// goes with the receipt when `drawer_wanted` and the receipt printer drives the drawer. A store
// failure is returned; a printer failure is in the outcome and undoes nothing. `bluetooth` may
// be null.
std::expected<ReceiptOutcome, store::StoreError> print_paid_receipt(
    const store::Store& store, std::string_view order_id, bool drawer_wanted,
    devices::BluetoothLink* bluetooth, std::int64_t now_ms);

}  // namespace kelpo::hub::printing
