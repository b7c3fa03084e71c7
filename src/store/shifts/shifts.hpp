#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/shifts/records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/event_type.hpp"
#include "store/events.hpp"
#include "store/shifts/errors.hpp"
#include "store/store_error.hpp"

namespace kelpo::core {
struct ShiftReport;  // core/shifts/report.hpp, for the callers that build or read a report
}

// The cash shift: at most one open at a time (the database's own index refuses a second), its
// cash movements, its close and its X/Z report. Reads take any connection (a transaction to see
// its own changes); writes take the caller's write transaction, append their events and audit
// rows there and never commit. Nothing is cached.
namespace kelpo::store::shifts {

StoreResult<std::optional<core::Shift>> get_shift(db::Connection& connection, std::string_view id);

// The open shift, if any.
StoreResult<std::optional<core::Shift>> current_shift(db::Connection& connection);

// Open and closed shifts, newest opening first; `limit` is taken as given (the route clamps).
StoreResult<std::vector<core::Shift>> list_shifts(db::Connection& connection, std::int64_t limit);

// The id of the open shift, if any.
StoreResult<std::optional<std::string>> open_shift_id(db::Connection& connection);

// The shift with that id while it is open; `not_found` or `closed` otherwise.
ShiftResult<core::Shift> get_open_shift(db::Connection& connection, std::string_view id);

// The shift's movements, oldest first; equal times in the order they were written.
StoreResult<std::vector<core::CashMovement>> cash_movements(db::Connection& connection,
                                                            std::string_view shift_id);

// Appends a shift event (entity `shift`) carrying the shift record; no device.
StoreResult<Event> shift_event(db::WriteTransaction& tx, EventType type, const core::Shift& shift,
                               std::optional<std::string_view> staff_id);

// Opens a shift numbered one above the highest so far, with `shift.opened`. A shift already
// open: `already_open`, nothing written. Two racing opens: the loser fails at the index as a
// store error.
ShiftResult<core::Shift> open_shift(db::WriteTransaction& tx, std::string_view staff_id,
                                    std::int64_t opening_float_cents, std::int64_t now_ms);

// Records checked cash put into or taken out of the open shift `shift_id`, with its
// `shift.cash_movement` event ({shiftId, movement}); no audit row.
ShiftResult<core::CashMovement> add_cash_movement(db::WriteTransaction& tx,
                                                  std::string_view shift_id,
                                                  const core::CashMovementInput& input,
                                                  std::string_view staff_id, std::int64_t now_ms);

// The X (open) or Z (closed) report of a shift, folded afresh; `not_found` when none.
ShiftResult<core::ShiftReport> report(db::Connection& connection, std::string_view shift_id,
                                      std::int64_t now_ms);

// Writes the close's quick ingredient counts as stock counts in the close's transaction, with
// the note ("Z #12") and the closer's id; a failure text refuses the close. The stock ledger
// owns the counting, so the close takes it as a step.
using CountsStep = std::function<std::expected<void, std::string>(
    db::WriteTransaction& tx, std::span<const core::CountLine> lines, std::string_view note,
    std::string_view staff_id)>;

// The step used while the hub has no stock ledger to write counts into: it refuses any count,
// so a close never drops counts silently.
std::expected<void, std::string> counts_unavailable(db::WriteTransaction& tx,
                                                    std::span<const core::CountLine> lines,
                                                    std::string_view note,
                                                    std::string_view staff_id);

// Closes the open shift `shift_id` with checked input: the counts (when any) through `counts`,
// the expected cash fixed from the shift's sums, the row updated, `shift.closed` with the
// closed shift, and the audit row `shift.closed` naming the approving manager (if any).
// Answers the Z report. The caller's transaction is dropped on any failure.
ShiftResult<core::ShiftReport> close_shift(db::WriteTransaction& tx, std::string_view shift_id,
                                           const core::CloseShiftInput& input,
                                           std::string_view staff_id,
                                           std::optional<std::string_view> approved_by,
                                           const CountsStep& counts, std::int64_t now_ms);

}  // namespace kelpo::store::shifts
