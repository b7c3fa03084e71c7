#include "hub/routes/service_requests.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/devices/order_mode.hpp"
#include "core/json/read.hpp"
#include "core/json/schema.hpp"
#include "core/json/write.hpp"
#include "core/service_requests/accept_records.hpp"
#include "core/service_requests/queries.hpp"
#include "core/service_requests/records.hpp"
#include "core/service_requests/rules.hpp"
#include "devices/bluetooth/printers.hpp"
#include "devices/jobs.hpp"
#include "hub/api/current_device.hpp"
#include "hub/cause_line.hpp"
#include "hub/errors/service_requests.hpp"
#include "hub/log.hpp"
#include "hub/outbox.hpp"
#include "hub/routes/action_records.hpp"
#include "hub/service_requests/send_accepted.hpp"
#include "store/service_requests/service_requests.hpp"

// What guests at table tablets ask for, and the staff's inbox: filing, listing, accepting and
// dismissing service requests.
namespace kelpo::hub::routes {
namespace {

namespace requests = store::service_requests;
using hub::service_requests::Sender;

constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kMaxLimit = 500;

// Where a filed request goes and who asked: a tablet always for its own table, anyone else for
// the table named, signed in with `take_orders`.
struct Filer {
  std::string table_id;
  std::optional<std::string> device_id;
  std::optional<std::string> staff_id;
  bool kitchen_mode = false;  // a tablet whose orders go straight to the kitchen
};

std::expected<Filer, ApiError> filer_of(Context& ctx, const core::ServiceRequestInput& input) {
  const CurrentDevice* device = ctx.device();
  if (device != nullptr && device->kind == core::to_text(core::DeviceKind::Table)) {
    if (!device->table_id) {
      return std::unexpected(
          ApiError(409, "no_table",
                   "This tablet isn't at a table yet. A manager can set it in Dispositivos."));
    }
    if (input.table_id && *input.table_id != *device->table_id) {
      return std::unexpected(ApiError(403, "forbidden", "A tablet can only ask for its own table"));
    }
    return Filer{.table_id = *device->table_id,
                 .device_id = device->id,
                 .kitchen_mode = device->order_mode == core::to_text(core::OrderMode::Kitchen)};
  }
  // Station screens never get here (the allow-list), so the frame has resolved a session.
  const staff_auth::CurrentStaff& who = ctx.staff();
  KELPO_TRY(staff_auth::require_permission(who, core::Permission::take_orders));
  if (!input.table_id) return std::unexpected(error::field_error("tableId", "required"));
  return Filer{.table_id = *input.table_id, .staff_id = who.staff.id};
}

// A kitchen-mode tablet's order, accepted and sent with nobody to confirm, in a savepoint of the
// filing's write. Whatever stops it (a shortage, a dish gone) takes its own writes back, leaves
// the request pending for the staff and the answer a success: a failure here must not make the
// tablet file it again.
std::optional<hub::service_requests::SentRequest> accept_and_send(store::db::WriteTransaction& tx,
                                                                  const std::string& id,
                                                                  std::int64_t now) {
  auto accepted = requests::accept(tx, id, std::nullopt, now);
  if (!accepted) {
    if (const auto* failure = accepted.error().store()) {
      write_cause_line("store error: ", failure->text());
    }
    return std::nullopt;
  }
  if (!accepted->order) return std::nullopt;
  auto sent = hub::service_requests::send_accepted(tx, id, *accepted->order, Sender{}, now);
  if (!sent) return std::nullopt;
  return std::move(*sent);
}

Result create_request(Context& ctx) {
  KELPO_TRY_ASSIGN(auto body, read_json_body<core::ServiceRequestInput>(ctx.request()));
  KELPO_TRY_ASSIGN(const auto input, core::service::validate_request(std::move(body)));
  KELPO_TRY_ASSIGN(const auto filer, filer_of(ctx, input));

  core::ServiceRequest request;
  {
    KELPO_TRY_ASSIGN(auto* tx, ctx.write());
    std::optional<std::string_view> note;
    if (input.note) note = *input.note;
    KELPO_TRY_ASSIGN(request, requests::create(*tx,
                                               {.table_id = filer.table_id,
                                                .kind = input.kind,
                                                .lines = input.lines,
                                                .note = note,
                                                .covers = input.covers,
                                                .device_id = filer.device_id,
                                                .staff_id = filer.staff_id},
                                               ctx.now_ms()));
  }
  if (request.kind == core::ServiceKind::Order && request.status == core::ServiceStatus::Pending &&
      filer.device_id && filer.kitchen_mode) {
    // The filing stands whatever its send does. Printer failures are the staff's to see on the
    // printers' status, not the guest's: the answer has no place for them.
    std::optional<hub::service_requests::SentRequest> sent;
    auto kept = ctx.attempt([&](store::db::WriteTransaction& tx) {
      sent = accept_and_send(tx, request.id, ctx.now_ms());
      return sent.has_value();
    });
    if (!kept) write_cause_line("store error: ", kept.error().text());
    if (kept && *kept) {
      for (auto& job : sent->tickets.jobs) {
        ctx.owe({.kind = outbox::Kind::ticket, .job = std::move(job)});
      }
      request = std::move(sent->request);
    }
  }
  return Response::json(201, core::json::write(request));
}

Result list_requests(Context& ctx, Query<core::ServiceRequestQuery> query) {
  const std::int64_t limit =
      std::clamp(query->limit.value_or(kDefaultLimit), std::int64_t{1}, kMaxLimit);
  KELPO_TRY_ASSIGN(auto* db, ctx.db());
  KELPO_TRY_ASSIGN(const auto list, requests::list(*db, query->status, limit));
  return Response::json(200, core::json::write(list));
}

// The body is optional and read from the raw bytes: JSON's own white space alone (space, tab,
// line feed, carriage return) means no input; anything else, a form feed included, must read.
std::expected<SendInput, ApiError> accept_body(const Request& request) {
  const std::string_view body = request.body;
  if (body.find_first_not_of(" \t\n\r") == std::string_view::npos) return SendInput{};
  auto read = core::json::read<SendInput>(body);
  if (!read) return std::unexpected(ApiError(400, "invalid_json", read.error().text()));
  return *read;
}

// One transaction from the acceptance to the tickets' preparation: a refused send (stock, a
// closed work area) takes the acceptance back with it and leaves the request pending, and a
// manager's token is spent only with a send that commits. The tickets are owed with it and
// print once it stands.
Result accept_request(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(const auto body, accept_body(ctx.request()));
  const std::int64_t now = ctx.now_ms();
  core::AcceptResult result;
  printing::KitchenJobs tickets;
  {
    KELPO_TRY_ASSIGN(auto* tx, ctx.write());
    KELPO_TRY_ASSIGN(auto accepted, requests::accept(*tx, id, ctx.staff().staff.id, now));
    KELPO_TRY_ASSIGN(const bool send, hub::service_requests::kitchen_mode(
                                          *tx, accepted.request, accepted.order.has_value()));
    result.request = std::move(accepted.request);
    result.order = std::move(accepted.order);
    if (send) {
      KELPO_TRY_ASSIGN(auto sent, hub::service_requests::send_accepted(
                                      *tx, id, *result.order,
                                      Sender{.who = &ctx.staff(),
                                             .request = &ctx.request(),
                                             .confirm_low_stock = body.confirm_low_stock},
                                      now));
      result.request = std::move(sent.request);
      result.order = std::move(sent.order);
      tickets = std::move(sent.tickets);
    }
  }
  if (!tickets.unprinted_item_ids.empty() && result.order) {
    logger()->warn("kitchen lines without a printer on order {}: {}", result.order->number,
                   tickets.unprinted_item_ids.size());
  }
  // Owed with the acceptance; the frame fills `printErrors`.
  for (auto& job : tickets.jobs) ctx.owe({.kind = outbox::Kind::ticket, .job = std::move(job)});
  return Response::json(200, core::json::write(result));
}

Result dismiss_request(Context& ctx) {
  const std::string id(ctx.path_param("id"));
  KELPO_TRY_ASSIGN(auto* tx, ctx.write());
  KELPO_TRY_ASSIGN(auto request, requests::dismiss(*tx, id, ctx.staff().staff.id, ctx.now_ms()));
  return Response::json(200, core::json::write(request));
}

}  // namespace

void add_service_requests(RouteTable& table) {
  using namespace openapi;
  const Access takers = staff(core::Permission::take_orders);
  // A tablet files without a session; anyone else is signed in before the body is read.
  const Access filers = screen_or_staff().also(kTable);
  table.add(Route{
      .method = Method::post,
      .path = "/service-requests",
      .access = filers,
      .commit = Commit::before_answer,
      .handler = create_request,
      .operation =
          Operation{
              .id = "createServiceRequest",
              .tag = "service",
              .summary = "A guest asks for something. From a table tablet: always for its own\n"
                         "table, and an order from a tablet in \"straight to the kitchen\" mode "
                         "is\naccepted and sent right away (unless stock needs a person). From "
                         "staff\n(`take_orders`): `tableId` says which table. A second call or "
                         "bill\nrequest while one is pending returns the pending one.",
              .request_body = body(ref<core::ServiceRequestInput>()),
              .responses = {response(201, {}, json(ref<core::ServiceRequest>())),
                            error_response(403, "`forbidden` (another table, or no permission)"),
                            error_response(409, "`no_table` (tablet not bound yet)"),
                            error_response(422,
                                           "`validation_failed` / `invalid_line` (sold out, "
                                           "closed work area\u2026)")},
          },
  });
  table.add(Route{
      .method = Method::get,
      .path = "/service-requests",
      .access = takers,
      .handler = list_requests,
      .operation =
          Operation{
              .id = "listServiceRequests",
              .tag = "service",
              .summary = "Guest requests, oldest first: `?status=pending` is the inbox.",
              .parameters = query_parameters<core::ServiceRequestQuery>(QueryNulls::published),
              .responses = {response(200, {}, json(array_of<core::ServiceRequest>()))},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/service-requests/{id}/accept",
      .access = takers,
      .commit = Commit::before_answer,
      .handler = accept_request,
      .operation =
          Operation{
              .id = "acceptServiceRequest",
              .tag = "service",
              .summary = "Accepts a request. `order`: its lines go to the table's open order "
                         "(or\na new dine-in order at that table). They are also sent to the "
                         "kitchen\nwhen the tablet that asked is in \"straight to the kitchen\" "
                         "mode;\notherwise the waiter reviews and sends them as usual. The body "
                         "is\noptional: `{ \"confirmLowStock\": true }` answers a low-stock "
                         "warning\n(409 `insufficient_stock`) when sending.",
              // Not required: the document writes it as the record or null, "Optional".
              .request_body = RequestBodyDoc{.content = json(ref<SendInput>()), .required = false},
              .responses = {response(200, {}, json(ref<core::AcceptResult>())),
                            error_response(400,
                                           "`invalid_json` (a body, other than white space "
                                           "alone, that does not read as the record)"),
                            error_response(404, "`not_found`"),
                            error_response(409,
                                           "`request_handled`, `insufficient_stock`, "
                                           "`table_occupied`\u2026"),
                            error_response(422, "`invalid_line` (a dish became unavailable)")},
          },
  });
  table.add(Route{
      .method = Method::post,
      .path = "/service-requests/{id}/dismiss",
      .access = takers,
      .handler = dismiss_request,
      .operation =
          Operation{
              .id = "dismissServiceRequest",
              .tag = "service",
              .summary = "Dismisses a request (already handled in person, or a mistake).",
              .responses = {response(200, {}, json(ref<core::ServiceRequest>())),
                            error_response(404), error_response(409, "`request_handled`")},
          },
  });
}

}  // namespace kelpo::hub::routes
