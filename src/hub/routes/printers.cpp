#include "hub/routes/printers.hpp"

#include <string>
#include <vector>

#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "core/printers/rules.hpp"
#include "core/settings/rules.hpp"
#include "devices/bluetooth/printers.hpp"
#include "devices/documents.hpp"
#include "devices/jobs.hpp"
#include "devices/status.hpp"
#include "hub/errors/orders.hpp"
#include "hub/errors/printers.hpp"
#include "hub/outbox.hpp"
#include "hub/receipt_printing.hpp"
#include "hub/routes/action_records.hpp"
#include "store/audit.hpp"
#include "store/devices/printers.hpp"
#include "store/orders/order_read.hpp"
#include "store/settings_readers.hpp"
#include "store/setup.hpp"

namespace kelpo::hub::routes {
namespace {

using namespace std::chrono_literals;

ApiError no_printer() { return error::no_such("printer"); }

// The bill of an open order (which marks its table "bill printed") or a copy of a closed one.
// The mark and the job owed commit together before the bill prints, so a printer that fails
// leaves the table marked and answers 503 (and its retry prints again); no connection is held
// while printing.
Result print_receipt(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto order, store::orders::load_order(*tx, id));
  if (!order) return std::unexpected(error::no_such("order"));
  const bool bill = order->status == core::OrderStatus::Open;
  KELPO_TRY_ASSIGN(auto job, printing::receipt_job(*tx, *order, !bill, false, ctx.now_ms()));
  if (!job) {
    return std::unexpected(ApiError(409, "no_receipt_printer", "Set up a receipt printer first"));
  }
  if (bill) {
    KELPO_TRY(store::printers::mark_bill_printed(*tx, id, ctx.now_ms()));
  }
  ctx.owe({.kind = bill ? outbox::Kind::bill : outbox::Kind::receipt, .job = std::move(job->job)});
  return Response::empty(204);
}

Response receipt_printed(Response answer, const std::vector<core::PrintFailure>& failures) {
  if (failures.empty()) return answer;
  return error::print_outcome(failures);
}

Result list_printers(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto printers, store::printers::list(*db));
  return Response::json(200, core::json::write(printers));
}

// Every printer is answered: a probe that fails, throws or runs out of time is `online: false`.
Result printer_status(Context& ctx) {
  std::vector<core::Printer> printers;
  {
    KELPO_TRY_ASSIGN(auto* db, ctx.db());
    KELPO_TRY_ASSIGN(printers, store::printers::list(*db));
  }
  auto* bluetooth = ctx.hub().bluetooth.get();
  const auto statuses = devices::printer_statuses(printers, [bluetooth](const core::Printer& p) {
    const auto target = devices::parse_target(core::json::to_text(p.kind), p.address);
    return target && devices::probe(*target, 1s, bluetooth);
  });
  return Response::json(200, core::json::write(statuses));
}

Result scan_bluetooth(Context& ctx) {
  auto found = ctx.hub().bluetooth->scan(5s);
  if (!found) {
    if (found.error().kind == devices::TransportError::Kind::no_bluetooth) {
      return std::unexpected(
          ApiError(503, "no_bluetooth", "This computer has no Bluetooth, or it's turned off"));
    }
    return std::unexpected(ApiError(503, "bluetooth_error", found.error().message()));
  }
  return Response::json(200, core::json::write(*found));
}

Result create_printer(Context& ctx, core::PrinterInput body) {
  KELPO_TRY_ASSIGN(auto input, core::printers::validate_printer_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto created,
                   store::printers::create(*tx, input, ctx.staff().staff.id, ctx.now_ms()));
  return Response::json(201, core::json::write(created));
}

Result update_printer(Context& ctx, core::PrinterInput body) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto input, core::printers::validate_printer_input(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto updated,
                   store::printers::update(*tx, id, input, ctx.staff().staff.id, ctx.now_ms()));
  if (!updated) return std::unexpected(no_printer());
  return Response::json(200, core::json::write(*updated));
}

Result archive_printer(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(bool archived,
                   store::printers::archive(*tx, id, ctx.staff().staff.id, ctx.now_ms()));
  if (!archived) return std::unexpected(no_printer());
  return Response::empty(204);
}

Result test_printer(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  std::optional<core::Printer> printer;
  bool english = true;
  {
    KELPO_TRY_ASSIGN(auto* db, ctx.db());
    KELPO_TRY_ASSIGN(printer, store::printers::get(*db, id));
    if (!printer) return std::unexpected(no_printer());
    KELPO_TRY_ASSIGN(auto location, store::setup::location(*db));
    if (location) english = devices::text::is_english(location->locale);
  }
  auto bytes = devices::escpos::test_page(
      printer->name, devices::escpos::width_for_paper(printer->paper_mm), english);
  return error::print_outcome(devices::run_jobs({devices::print_job(*printer, std::move(bytes))},
                                                ctx.hub().bluetooth.get()));
}

Result get_receipt_settings(Context& ctx) {
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(auto settings, store::printers::receipt_settings(*db));
  return Response::json(200, core::json::write(settings));
}

Result update_receipt_settings(Context& ctx, core::ReceiptSettings body) {
  KELPO_TRY_ASSIGN(auto settings, core::settings::validate_receipt(std::move(body)));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY(store::printers::set_receipt_settings(*tx, settings, ctx.staff().staff.id));
  return Response::json(200, core::json::write(settings));
}

// The audit row (its details the request's own, a reason or none) and a spent override stand
// whatever the printer does afterwards: the pulse is owed with them and fires once they stand.
Result open_drawer(Context& ctx, OpenDrawer body) {
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto approver, ctx.approve(*tx));
  std::optional<std::string_view> approved_by;
  if (approver) approved_by = *approver;
  KELPO_TRY(store::audit::record(*tx,
                                 {.action = "drawer.opened",
                                  .staff_id = ctx.staff().staff.id,
                                  .approved_by = approved_by,
                                  .details = core::json::to_json(body)},
                                 ctx.now_ms()));
  KELPO_TRY_ASSIGN(const auto printer, store::printers::drawer_printer(*tx));
  if (printer) {
    ctx.owe({.kind = outbox::Kind::drawer,
             .job = devices::print_job(*printer, devices::escpos::drawer_pulse())});
  }
  return Response::empty(204);
}

}  // namespace

void add_printers(RouteTable& table) {
  using namespace openapi;
  const Access owner = staff(core::Permission::manage_settings);
  table.add(Route{
      .method = Method::post,
      .path = "/orders/{id}/receipt",
      .access = staff(core::Permission::take_orders),
      .commit = Commit::before_answer,
      .complete = receipt_printed,
      .handler = print_receipt,
      .operation =
          Operation{.id = "printReceipt",
                    .tag = "printers",
                    .summary = "Prints the bill (open order; marks the table \"bill printed\") or "
                               "a copy of\nthe receipt (closed order).",
                    .responses = {response(204), error_response(404),
                                  error_response(409, "`no_receipt_printer`"),
                                  error_response(503, "`printer_error`")}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/printers",
      .handler = list_printers,
      .operation = Operation{.id = "listPrinters",
                             .tag = "printers",
                             .summary = "Printers and their kitchen routing.",
                             .responses = {response(200, {}, json(array_of<core::Printer>()))}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/printers",
      .access = owner,
      .handler = create_printer,
      .operation =
          Operation{
              .id = "createPrinter",
              .tag = "printers",
              .summary = "Adds a printer. Only one printer is the receipt printer and only "
                         "one opens\nthe drawer; setting either moves it here.",
              .request_body = body(ref<core::PrinterInput>()),
              .responses = {response(201, {}, json(ref<core::Printer>())), error_response(422)}},
  });
  table.add(Route{
      .method = Method::put,
      .path = "/printers/{id}",
      .access = owner,
      .handler = update_printer,
      .operation = Operation{.id = "updatePrinter",
                             .tag = "printers",
                             .request_body = body(ref<core::PrinterInput>()),
                             .responses = {response(200, {}, json(ref<core::Printer>())),
                                           error_response(404), error_response(422)}},
  });
  table.add(Route{
      .method = Method::delete_,
      .path = "/printers/{id}",
      .access = owner,
      .handler = archive_printer,
      .operation = Operation{.id = "archivePrinter",
                             .tag = "printers",
                             .responses = {response(204), error_response(404)}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/printers/{id}/test",
      .access = owner,
      .handler = test_printer,
      .operation = Operation{.id = "testPrinter",
                             .tag = "printers",
                             .summary = "Prints a test page (accents, \u20ac, full-width ruler).",
                             .responses = {response(204), error_response(404),
                                           error_response(503, "`printer_error`")}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/printers/status",
      .handler = printer_status,
      .operation =
          Operation{.id = "printerStatus",
                    .tag = "printers",
                    .summary = "Whether each printer can be reached right now.",
                    .responses = {response(200, {}, json(array_of<core::PrinterStatus>()))}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/printers/bluetooth",
      .access = owner,
      .handler = scan_bluetooth,
      .operation =
          Operation{
              .id = "scanBluetoothPrinters",
              .tag = "printers",
              .summary =
                  "Looks for Bluetooth printers near the main POS (about 5 seconds). The\nmain "
                  "POS is the one that prints, so the printer must be in its range.",
              .responses = {response(200, {}, json(array_of<core::BluetoothDevice>())),
                            error_response(503, "`no_bluetooth` or `bluetooth_error`")}},
  });
  table.add(Route{
      .method = Method::get,
      .path = "/settings/receipt",
      .handler = get_receipt_settings,
      .operation = Operation{.id = "getReceiptSettings",
                             .tag = "printers",
                             .responses = {response(200, {}, json(ref<core::ReceiptSettings>()))}},
  });
  table.add(Route{
      .method = Method::put,
      .path = "/settings/receipt",
      .access = owner,
      .handler = update_receipt_settings,
      .operation =
          Operation{.id = "updateReceiptSettings",
                    .tag = "printers",
                    .summary = "Receipt header/footer and whether paid orders print automatically.",
                    .request_body = body(ref<core::ReceiptSettings>()),
                    .responses = {response(200, {}, json(ref<core::ReceiptSettings>())),
                                  error_response(422)}},
  });
  table.add(Route{
      .method = Method::post,
      .path = "/drawer/open",
      .access = staff(core::Permission::open_drawer).overridable(),
      .commit = Commit::before_answer,
      .complete = error::drawer_outcome,
      .handler = open_drawer,
      .operation =
          Operation{.id = "openDrawer",
                    .tag = "audit",
                    .summary =
                        "Opens the cash drawer without a sale (\"no sale\"). Audited; cashiers "
                        "need\na manager override. Kicks the drawer through the printer marked "
                        "\"opens drawer\".",
                    .parameters = {override_token("Manager approval from POST /overrides")},
                    .request_body = body(ref<OpenDrawer>()),
                    .responses = {response(204),
                                  error_response(403, "`forbidden` with `details.overridable`"),
                                  error_response(
                                      503,
                                      "`printer_error`: logged, but the drawer's printer didn't "
                                      "respond")}},
  });
}

}  // namespace kelpo::hub::routes
