#include "hub/routes/shifts.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/fault.hpp"
#include "core/json/write.hpp"
#include "core/shifts/queries.hpp"
#include "core/shifts/report.hpp"
#include "core/shifts/rules.hpp"
#include "devices/bluetooth/printers.hpp"
#include "devices/jobs.hpp"
#include "devices/shift_report.hpp"
#include "devices/text.hpp"
#include "hub/errors/inventory.hpp"
#include "hub/errors/shifts.hpp"
#include "hub/outbox.hpp"
#include "store/devices/printers.hpp"
#include "store/inventory/ledger.hpp"
#include "store/setup.hpp"
#include "store/shifts/shifts.hpp"

namespace kelpo::hub::routes {
namespace {

constexpr std::int64_t kDefaultLimit = 30;
constexpr std::int64_t kMaxLimit = 100;

Result open_shift(Context& ctx, core::OpenShiftInput body) {
  KELPO_TRY_ASSIGN(const std::int64_t opening,
                   core::shifts::validate_open_shift(body.opening_float_cents));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto shift,
                   store::shifts::open_shift(*tx, ctx.staff().staff.id, opening, ctx.now_ms()));
  return Response::json(201, core::json::write(shift));
}

// Reads only: on the request's read connection, so the writer is never held for a glance.
Result current_shift(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  core::CurrentShift current;
  KELPO_TRY_ASSIGN(current.shift, store::shifts::current_shift(*db));
  if (current.shift) {
    KELPO_TRY_ASSIGN(current.movements, store::shifts::cash_movements(*db, current.shift->id));
  }
  return Response::json(200, core::json::write(current));
}

Result list_shifts(Context& ctx, Query<core::ShiftListQuery> query) {
  const std::int64_t limit =
      std::clamp(query->limit.value_or(kDefaultLimit), std::int64_t{1}, kMaxLimit);
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto shifts, store::shifts::list_shifts(*db, limit));
  return Response::json(200, core::json::write(shifts));
}

// The drawer opens for the cash once the movement stands: its pulse is owed with it, and one
// that fails changes nothing.
Result add_cash_movement(Context& ctx, core::CashMovementInput body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::shifts::validate_cash_movement(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(const auto movement, store::shifts::add_cash_movement(
                                            *tx, id, input, ctx.staff().staff.id, ctx.now_ms()));
  KELPO_TRY_ASSIGN(const auto drawer, store::printers::drawer_printer(*tx));
  if (drawer) {
    ctx.owe({.kind = outbox::Kind::drawer,
             .job = devices::print_job(*drawer, devices::escpos::drawer_pulse())});
  }
  return Response::json(201, core::json::write(movement));
}

// Readers of reports hold `view_reports`; every other role holds neither that nor `close_shift`
// and comes through the route's overridable `close_shift` with a manager's token. The report is
// read on a snapshot of a read connection, so no register's write waits while it is folded; the
// token is spent afterwards in a write of its own, and so only when the report can be answered.
Result shift_report(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY(ctx.approval_offered());
  core::ShiftReport report;
  {
    KELPO_TRY_ASSIGN(auto snapshot, ctx.store().begin_read());
    KELPO_TRY_ASSIGN(report, store::shifts::report(snapshot, id, ctx.now_ms()));
  }
  KELPO_TRY(ctx.approve_alone());
  return Response::json(200, core::json::write(report));
}

// The quick counts of a close go into the stock ledger in the close's own transaction. An
// ingredient that is not there refuses the close (422 `ingredientCounts`); a store failure is
// no fault of the input, so it fails the request as a 500 and rolls the close back.
std::expected<void, std::string> record_close_counts(store::db::WriteTransaction& tx,
                                                     std::span<const core::CountLine> lines,
                                                     std::string_view note,
                                                     std::string_view staff_id,
                                                     std::int64_t now_ms) {
  core::CountInput input{.lines = {lines.begin(), lines.end()}, .note = std::string(note)};
  auto counted = store::inventory::record_counts(tx, input, staff_id, now_ms);
  if (counted) return {};
  if (const auto* failure = counted.error().store()) {
    core::fault("shift close count: " + failure->text());
  }
  return std::unexpected(std::string("no live ingredient with that id"));
}

Result close_shift(Context& ctx, core::CloseShiftInput body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::shifts::validate_close_shift(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto approver, ctx.approve(*tx));
  std::optional<std::string_view> approved_by;
  if (approver) approved_by = *approver;
  const std::int64_t now = ctx.now_ms();
  const store::shifts::CountsStep counts = [now](store::db::WriteTransaction& counting,
                                                 std::span<const core::CountLine> lines,
                                                 std::string_view note, std::string_view staff) {
    return record_close_counts(counting, lines, note, staff, now);
  };
  KELPO_TRY_ASSIGN(auto z, store::shifts::close_shift(*tx, id, input, ctx.staff().staff.id,
                                                      approved_by, counts, now));
  return Response::json(200, core::json::write(z));
}

// The report's heading and document as printed; read in the same transaction as the report.
store::StoreResult<devices::escpos::Bytes> report_document(store::db::Connection& db,
                                                           const core::ShiftReport& report,
                                                           const core::Printer& printer) {
  devices::DocumentContext context;
  KELPO_TRY_ASSIGN(auto location, store::setup::location(db));
  if (location) {
    context.money = devices::text::money_format(location->currency, location->currency_digits);
    context.restaurant_name = location->name;
    context.english = devices::text::is_english(location->locale);
  }
  devices::ShiftHeading heading;
  heading.closed = report.kind == core::ReportKind::Z;
  heading.number = report.shift.number;
  heading.opened_by_name = report.shift.opened_by_name;
  heading.closed_by_name = report.shift.closed_by_name;
  KELPO_TRY_ASSIGN(heading.opened_at_text,
                   store::printers::local_time_text(db, report.shift.opened_at, true));
  KELPO_TRY_ASSIGN(heading.until_text,
                   store::printers::local_time_text(
                       db, report.shift.closed_at.value_or(report.generated_at), true));
  const auto width = devices::escpos::width_for_paper(printer.paper_mm);
  return devices::escpos::report(
      devices::shift_report_ticket(heading, report.body, context, width));
}

Result print_shift_report(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  std::optional<core::Printer> printer;
  devices::escpos::Bytes bytes;
  KELPO_TRY(ctx.approval_offered());
  {
    KELPO_TRY_ASSIGN(auto snapshot, ctx.store().begin_read());
    KELPO_TRY_ASSIGN(auto report, store::shifts::report(snapshot, id, ctx.now_ms()));
    KELPO_TRY_ASSIGN(printer, store::printers::receipt_printer(snapshot));
    if (!printer) {
      return std::unexpected(ApiError(409, "no_receipt_printer", "Set up a receipt printer first"));
    }
    KELPO_TRY_ASSIGN(bytes, report_document(snapshot, report, *printer));
  }
  KELPO_TRY(ctx.approve_alone());
  // Owed with the spent token, if any, and printed once it stands.
  ctx.owe({.kind = outbox::Kind::receipt, .job = devices::print_job(*printer, std::move(bytes))});
  return Response::empty(204);
}

Response report_printed(Response answer, const std::vector<core::PrintFailure>& failures) {
  if (failures.empty()) return answer;
  return ApiError(503, "printer_error",
                  failures.front().printer_name + " didn't print: " + failures.front().message);
}

}  // namespace

void add_shifts(RouteTable& table) {
  using namespace openapi;
  // Readers of reports hold `view_reports`, which the roles holding `close_shift` hold too; any
  // other role needs a manager's approval for `close_shift`.
  const Access report_access = staff(core::Permission::close_shift).overridable();
  table.add(Route{
      .method = Method::post,
      .path = "/shifts",
      .access = staff(core::Permission::open_shift),
      .handler = open_shift,
      .operation = Operation{.id = "openShift",
                             .tag = "shifts",
                             .summary = "Opens a shift with the cash float in the drawer.",
                             .request_body = body(ref<core::OpenShiftInput>()),
                             .responses = {response(201, {}, json(ref<core::Shift>())),
                                           error_response(409, "`shift_already_open`")}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/shifts/current",
      .handler = current_shift,
      .operation = Operation{.id = "currentShift",
                             .tag = "shifts",
                             .responses = {response(200, {}, json(ref<core::CurrentShift>()))}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/shifts",
      .access = staff(core::Permission::view_reports),
      .handler = list_shifts,
      .operation = Operation{.id = "listShifts",
                             .tag = "shifts",
                             .summary = "Past and current shifts, newest first.",
                             .parameters = query_parameters<core::ShiftListQuery>(),
                             .responses = {response(200, {}, json(array_of<core::Shift>()))}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/shifts/{id}/cash-movements",
      .access = staff(core::Permission::open_shift),
      .commit = Commit::before_answer,
      .handler = add_cash_movement,
      .operation =
          Operation{.id = "addCashMovement",
                    .tag = "shifts",
                    .summary = "Cash put into or taken out of the drawer (opens the drawer).",
                    .request_body = body(ref<core::CashMovementInput>()),
                    .responses = {response(201, {}, json(ref<core::CashMovement>())),
                                  error_response(409, "`shift_closed`"), error_response(422)}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/shifts/{id}/report",
      .access = report_access,
      .handler = shift_report,
      .operation =
          Operation{
              .id = "shiftReport",
              .tag = "shifts",
              .summary = "X report while the shift is open, Z report once it is closed.",
              .parameters = {override_token("Manager approval for `close_shift`")},
              .responses = {response(200, {}, json(ref<core::ShiftReport>())),
                            error_response(403, "`forbidden` (overridable)"), error_response(404)}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/shifts/{id}/close",
      .access = staff(core::Permission::close_shift).overridable(),
      .handler = close_shift,
      .operation =
          Operation{.id = "closeShift",
                    .tag = "shifts",
                    .summary =
                        "Closes the shift (Z): records the counted cash and over/short, and any\n"
                        "quick ingredient counts. Returns the Z report.",
                    .parameters = {override_token("Manager approval for `close_shift`")},
                    .request_body = body(ref<core::CloseShiftInput>()),
                    .responses = {response(200, {}, json(ref<core::ShiftReport>())),
                                  error_response(403, "`forbidden` (overridable)"),
                                  error_response(409, "`shift_closed`"), error_response(422)}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/shifts/{id}/report/print",
      .access = report_access,
      .commit = Commit::before_answer,
      .complete = report_printed,
      .handler = print_shift_report,
      .operation = Operation{.id = "printShiftReport",
                             .tag = "shifts",
                             .summary = "Prints the X or Z report on the receipt printer.",
                             .parameters = {override_token("Manager approval for `close_shift`")},
                             .responses = {response(204), error_response(404),
                                           error_response(409, "`no_receipt_printer`"),
                                           error_response(503, "`printer_error`")}},
  });
}

}  // namespace kelpo::hub::routes
