#include "store/shifts/shifts.hpp"

#include <utility>

#include "core/id.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/shifts/report.hpp"
#include "core/stored_enum.hpp"
#include "store/audit.hpp"
#include "store/event_types.hpp"
#include "store/sales/sales.hpp"
#include "store/try.hpp"

namespace kelpo::store::shifts {
namespace {

using core::json::Json;

constexpr std::string_view kShiftSelect =
    "SELECT s.id, s.number, s.opened_by, o.name AS opened_by_name, s.closed_by,\n"
    "       c.name AS closed_by_name, s.opening_float_cents, s.expected_cash_cents,\n"
    "       s.counted_cash_cents, s.notes, s.opened_at, s.closed_at\n"
    "  FROM shift s LEFT JOIN staff o ON o.id = s.opened_by\n"
    "  LEFT JOIN staff c ON c.id = s.closed_by";

struct ShiftRow {
  core::Shift shift;

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.shift.id);
    visit("number", r.shift.number);
    visit("opened_by", r.shift.opened_by);
    visit("opened_by_name", r.shift.opened_by_name);
    visit("closed_by", r.shift.closed_by);
    visit("closed_by_name", r.shift.closed_by_name);
    visit("opening_float_cents", r.shift.opening_float_cents);
    visit("expected_cash_cents", r.shift.expected_cash_cents);
    visit("counted_cash_cents", r.shift.counted_cash_cents);
    visit("notes", r.shift.notes);
    visit("opened_at", r.shift.opened_at);
    visit("closed_at", r.shift.closed_at);
  }
};

// One cash movement of a shift with its staff member's name; its kind comes as text.
struct CashMovementRow {
  core::CashMovement movement;
  std::string kind;  // CashKind text

  template <class Self, class Visit>
  static void visit_fields(Self& r, Visit&& visit) {
    visit("id", r.movement.id);
    visit("kind", r.kind);
    visit("amount_cents", r.movement.amount_cents);
    visit("reason", r.movement.reason);
    visit("staff_name", r.movement.staff_name);
    visit("created_at", r.movement.created_at);
  }

  core::CashMovement record() && {
    movement.kind = core::read_stored<core::CashKind>(kind);
    return std::move(movement);
  }
};

const std::string kGet = std::string(kShiftSelect) + " WHERE s.id = ?";
const std::string kCurrent = std::string(kShiftSelect) + " WHERE s.closed_at IS NULL";
const std::string kList = std::string(kShiftSelect) + " ORDER BY s.opened_at DESC LIMIT ?";

std::optional<core::Shift> unwrap(std::optional<ShiftRow> row) {
  if (!row) return std::nullopt;
  return std::move(row->shift);
}

// What the audit row of a closed shift carries: its drawer as counted.
struct ClosedDetails {
  std::optional<std::int64_t> counted_cents;
  std::int64_t expected_cents = 0;
  std::int64_t number = 0;
  std::optional<std::int64_t> over_short_cents;
};
constexpr auto describe(core::json::For<ClosedDetails>) {
  using core::json::field;
  using R = ClosedDetails;
  return core::json::record<R>("ShiftClosedDetails", field("countedCents", &R::counted_cents),
                               field("expectedCents", &R::expected_cents),
                               field("number", &R::number),
                               field("overShortCents", &R::over_short_cents));
}

}  // namespace

StoreResult<std::optional<core::Shift>> get_shift(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kGet, id).fetch_optional<ShiftRow>());
  return unwrap(std::move(row));
}

StoreResult<std::optional<core::Shift>> current_shift(db::Connection& connection) {
  KELPO_TRY_ASSIGN(auto row, connection.query(kCurrent).fetch_optional<ShiftRow>());
  return unwrap(std::move(row));
}

StoreResult<std::vector<core::Shift>> list_shifts(db::Connection& connection, std::int64_t limit) {
  KELPO_TRY_ASSIGN(auto rows, connection.query(kList, limit).fetch_all<ShiftRow>());
  std::vector<core::Shift> shifts;
  shifts.reserve(rows.size());
  for (auto& row : rows) shifts.push_back(std::move(row.shift));
  return shifts;
}

StoreResult<std::optional<std::string>> open_shift_id(db::Connection& connection) {
  return connection.query("SELECT id FROM shift WHERE closed_at IS NULL")
      .fetch_optional_scalar<std::string>();
}

ShiftResult<core::Shift> get_open_shift(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto shift, get_shift(connection, id));
  if (!shift) return std::unexpected(ShiftError(ShiftError::Kind::not_found));
  if (shift->closed_at) return std::unexpected(ShiftError(ShiftError::Kind::closed));
  return std::move(*shift);
}

StoreResult<std::vector<core::CashMovement>> cash_movements(db::Connection& connection,
                                                            std::string_view shift_id) {
  KELPO_TRY_ASSIGN(
      auto rows, connection
                     .query("SELECT m.id, m.kind, m.amount_cents, m.reason, s.name AS staff_name,\n"
                            "       m.created_at\n"
                            "  FROM cash_movement m LEFT JOIN staff s ON s.id = m.staff_id\n"
                            " WHERE m.shift_id = ? ORDER BY m.created_at, m.rowid",
                            shift_id)
                     .fetch_all<CashMovementRow>());
  std::vector<core::CashMovement> movements;
  movements.reserve(rows.size());
  for (auto& row : rows) movements.push_back(std::move(row).record());
  return movements;
}

StoreResult<Event> shift_event(db::WriteTransaction& tx, EventType type, const core::Shift& shift,
                               std::optional<std::string_view> staff_id) {
  return events::append(
      tx, {.type = type, .entity_id = shift.id, .payload = shift, .staff_id = staff_id});
}

ShiftResult<core::Shift> open_shift(db::WriteTransaction& tx, std::string_view staff_id,
                                    std::int64_t opening_float_cents, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto open, open_shift_id(tx));
  if (open) return std::unexpected(ShiftError(ShiftError::Kind::already_open));
  KELPO_TRY_ASSIGN(
      const std::int64_t number,
      tx.query("SELECT COALESCE(MAX(number), 0) + 1 FROM shift").fetch_scalar<std::int64_t>());
  const std::string id = core::id::new_id();
  KELPO_TRY(tx.query("INSERT INTO shift (id, number, opened_by, opening_float_cents, opened_at)\n"
                     "VALUES (?, ?, ?, ?, ?)",
                     id, number, staff_id, opening_float_cents, now_ms)
                .execute());
  KELPO_TRY_ASSIGN(auto shift, get_shift(tx, id));
  if (!shift) return std::unexpected(ShiftError(db::Error::row_not_found()));
  KELPO_TRY(shift_event(tx, EventType::ShiftOpened, *shift, staff_id));
  return std::move(*shift);
}

ShiftResult<core::CashMovement> add_cash_movement(db::WriteTransaction& tx,
                                                  std::string_view shift_id,
                                                  const core::CashMovementInput& input,
                                                  std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY(get_open_shift(tx, shift_id));
  const std::string id = core::id::new_id();
  const std::string_view kind = input.kind == core::CashKind::Out ? "out" : "in";
  KELPO_TRY(tx.query("INSERT INTO cash_movement (id, shift_id, kind, amount_cents, reason, "
                     "staff_id, created_at)\nVALUES (?, ?, ?, ?, ?, ?, ?)",
                     id, shift_id, kind, input.amount_cents, input.reason, staff_id, now_ms)
                .execute());
  KELPO_TRY_ASSIGN(auto movements, cash_movements(tx, shift_id));
  for (auto& m : movements) {
    if (m.id != id) continue;
    KELPO_TRY(events::append(tx, {.type = EventType::ShiftCashMovement,
                                  .entity_id = shift_id,
                                  .payload = core::CashMovementEvent{std::string(shift_id), m},
                                  .staff_id = staff_id}));
    return std::move(m);
  }
  return std::unexpected(ShiftError(db::Error::row_not_found()));
}

ShiftResult<core::ShiftReport> report(db::Connection& connection, std::string_view shift_id,
                                      std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(auto shift, get_shift(connection, shift_id));
  if (!shift) return std::unexpected(ShiftError(ShiftError::Kind::not_found));
  KELPO_TRY_ASSIGN(auto data,
                   sales::collect_sales(connection, sales::SalesScope::of_shift(*shift)));
  KELPO_TRY_ASSIGN(auto movements, cash_movements(connection, shift_id));
  core::ShiftReport out;
  out.kind = shift->closed_at ? core::ReportKind::Z : core::ReportKind::X;
  out.body = core::reports::summarize_sales(data);
  out.shift = std::move(*shift);
  out.movements = std::move(movements);
  out.generated_at = now_ms;
  return out;
}

std::expected<void, std::string> counts_unavailable(db::WriteTransaction&,
                                                    std::span<const core::CountLine>,
                                                    std::string_view, std::string_view) {
  return std::unexpected(std::string("stock counts are not recorded by this hub yet"));
}

ShiftResult<core::ShiftReport> close_shift(db::WriteTransaction& tx, std::string_view shift_id,
                                           const core::CloseShiftInput& input,
                                           std::string_view staff_id,
                                           std::optional<std::string_view> approved_by,
                                           const CountsStep& counts, std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const core::Shift open, get_open_shift(tx, shift_id));
  if (!input.ingredient_counts.empty()) {
    const std::string note = "Z #" + std::to_string(open.number);
    auto counted = counts(tx, input.ingredient_counts, note, staff_id);
    if (!counted) return std::unexpected(ShiftError(ShiftError::Kind::count, counted.error()));
  }
  KELPO_TRY_ASSIGN(auto data, sales::collect_sales(tx, sales::SalesScope::of_shift(open)));
  const std::int64_t expected = core::reports::summarize_sales(data).drawer.expected_cents;
  KELPO_TRY(tx.query("UPDATE shift SET closed_by = ?, closed_at = ?, expected_cash_cents = ?,\n"
                     "       counted_cash_cents = ?, notes = ? WHERE id = ?",
                     staff_id, now_ms, expected, input.counted_cash_cents, input.notes, shift_id)
                .execute());
  KELPO_TRY_ASSIGN(auto z, report(tx, shift_id, now_ms));
  KELPO_TRY(shift_event(tx, EventType::ShiftClosed, z.shift, staff_id));
  const core::Drawer& drawer = z.body.drawer;
  const ClosedDetails details{.counted_cents = drawer.counted_cents,
                              .expected_cents = drawer.expected_cents,
                              .number = z.shift.number,
                              .over_short_cents = drawer.over_short_cents};
  KELPO_TRY(audit::record(tx,
                          {.action = "shift.closed",
                           .staff_id = staff_id,
                           .approved_by = approved_by,
                           .entity = "shift",
                           .entity_id = shift_id,
                           .details = core::json::to_json(details)},
                          now_ms));
  return z;
}

}  // namespace kelpo::store::shifts
