#include "store/service_requests/service_requests.hpp"
#include "store/orders/cart.hpp"
#include "store/orders/order_create.hpp"

#include <string>
#include <utility>

#include "core/enums.hpp"
#include "core/id.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/stored_enum.hpp"
#include "store/event_types.hpp"
#include "store/events.hpp"
#include "store/floor/floor.hpp"
#include "store/orders/order_append.hpp"
#include "store/rows/service_requests.hpp"
#include "store/service_requests/service_requests_json.hpp"
#include "store/try.hpp"

namespace kelpo::store::service_requests {
namespace {

// The payload of a request's events: the request and the waiter whose table it is, to whom the
// realtime alerts go first.
struct RequestEvent {
  core::ServiceRequest request;
  std::optional<std::string> owner_staff_id;
};

constexpr auto describe(core::json::For<RequestEvent>) {
  using core::json::field;
  return core::json::record<RequestEvent>("RequestEvent",
                                          core::json::flatten(&RequestEvent::request),
                                          field("ownerStaffId", &RequestEvent::owner_staff_id));
}

constexpr std::string_view kSelect =
    "SELECT r.id, r.table_id, t.name AS table_name, r.kind, r.lines, r.items, r.note, r.covers,\n"
    "       r.status, r.device_id, d.name AS device_name, r.order_id, r.sent, r.created_at,\n"
    "       r.handled_at, r.handled_by, s.name AS handled_by_name\n"
    "  FROM service_request r\n"
    "  JOIN dining_table t ON t.id = r.table_id\n"
    "  LEFT JOIN device d ON d.id = r.device_id\n"
    "  LEFT JOIN staff s ON s.id = r.handled_by\n";

// A request this transaction has just written reads back; a missing one is `not_found` rather
// than a fault, so that a caller's mistake never ends the hub's request with a crash.
ServiceRequestResult<core::ServiceRequest> reread(db::Connection& connection, std::string_view id) {
  KELPO_TRY_ASSIGN(auto request, get(connection, id));
  if (!request) return std::unexpected(ServiceRequestError::Kind::not_found);
  return std::move(*request);
}

// The request's own change failed its `pending` condition: someone handled it between the read
// and the write. Says how it now stands.
ServiceRequestError lost_race(db::Connection& connection, std::string_view id) {
  auto now = get_pending(connection, id);
  if (!now) return std::move(now).error();
  return ServiceRequestError::Kind::handled;
}

core::RequestItem item_of(const core::QuotedLine& line) {
  core::RequestItem item;
  item.product_id = line.product_id;
  item.name = line.name;
  item.quantity = line.quantity;
  item.ingredients = line.ingredients;
  item.notes = line.notes;
  item.modifiers.reserve(line.modifiers.size());
  for (const auto& modifier : line.modifiers) item.modifiers.push_back(modifier.name);
  return item;
}

}  // namespace

}  // namespace kelpo::store::service_requests

namespace kelpo::store {

core::ServiceRequest ServiceRequestRow::record() && {
  request.kind = core::read_stored<core::ServiceKind>(kind);
  request.lines = service_requests::lines_or_empty(lines);
  request.items = service_requests::items_or_empty(items);
  request.status = core::read_stored<core::ServiceStatus>(status);
  return std::move(request);
}

}  // namespace kelpo::store

namespace kelpo::store::service_requests {

StoreResult<std::optional<core::ServiceRequest>> get(db::Connection& connection,
                                                     std::string_view id) {
  const std::string sql = std::string(kSelect) + " WHERE r.id = ?";
  KELPO_TRY_ASSIGN(auto row, connection.query(sql, id).fetch_optional<ServiceRequestRow>());
  if (!row) return std::optional<core::ServiceRequest>();
  return std::optional<core::ServiceRequest>(std::move(*row).record());
}

StoreResult<std::vector<core::ServiceRequest>> list(db::Connection& connection,
                                                    std::optional<core::ServiceStatus> status,
                                                    std::int64_t limit) {
  const std::string sql = std::string(kSelect) +
                          " WHERE (?1 IS NULL OR r.status = ?1) ORDER BY r.created_at, r.id"
                          " LIMIT ?2";
  std::optional<std::string> status_text;
  if (status) status_text = std::string(core::to_text(*status));
  KELPO_TRY_ASSIGN(auto rows,
                   connection.query(sql, status_text, limit).fetch_all<ServiceRequestRow>());
  std::vector<core::ServiceRequest> requests;
  requests.reserve(rows.size());
  for (auto& row : rows) requests.push_back(std::move(row).record());
  return requests;
}

ServiceRequestResult<core::ServiceRequest> get_pending(db::Connection& connection,
                                                       std::string_view id) {
  KELPO_TRY_ASSIGN(auto request, get(connection, id));
  if (!request) return std::unexpected(ServiceRequestError::Kind::not_found);
  if (request->status != core::ServiceStatus::Pending) {
    return std::unexpected(ServiceRequestError::Kind::handled);
  }
  return std::move(*request);
}

ServiceRequestResult<void> record_event(db::WriteTransaction& tx, std::string_view id,
                                        EventType type, std::optional<std::string_view> staff_id) {
  KELPO_TRY_ASSIGN(auto request, reread(tx, id));
  KELPO_TRY_ASSIGN(auto owner,
                   tx.query("SELECT staff_id FROM orders WHERE table_id = ? AND status = 'open'",
                            request.table_id)
                       .fetch_optional_scalar<std::optional<std::string>>());
  const RequestEvent payload{.request = std::move(request),
                             .owner_staff_id = owner ? std::move(*owner) : std::nullopt};
  std::optional<std::string_view> device;
  if (payload.request.device_id) device = *payload.request.device_id;
  KELPO_TRY(events::append(tx, {.type = type,
                                .entity_id = id,
                                .payload = payload,
                                .device_id = device,
                                .staff_id = staff_id}));
  return {};
}

ServiceRequestResult<core::ServiceRequest> create(db::WriteTransaction& tx, const NewRequest& input,
                                                  std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const bool live, floor::table_exists(tx, input.table_id));
  if (!live) return std::unexpected(ServiceRequestError::Kind::table_not_found);

  std::vector<core::RequestItem> items;
  if (input.kind == core::ServiceKind::Order) {
    KELPO_TRY_ASSIGN(const auto quote, cart::price_lines(tx, input.lines));
    items.reserve(quote.lines.size());
    for (const auto& line : quote.lines) items.push_back(item_of(line));
  } else {
    // Guests tap "call" again while they wait: the waiter already on the way is the answer.
    KELPO_TRY_ASSIGN(const auto pending,
                     tx.query("SELECT id FROM service_request"
                              " WHERE table_id = ? AND kind = ? AND status = 'pending'",
                              input.table_id, core::to_text(input.kind))
                         .fetch_optional_scalar<std::string>());
    if (pending) return reread(tx, *pending);
  }

  const std::string id = core::id::new_id();
  const std::vector<core::CartLine> lines(input.lines.begin(), input.lines.end());
  KELPO_TRY(tx.query("INSERT INTO service_request (id, table_id, kind, lines, items, note, covers,"
                     " device_id, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     id, input.table_id, core::to_text(input.kind), core::json::write(lines),
                     core::json::write(items), input.note, input.covers, input.device_id,
                     input.staff_id, now_ms)
                .execute());
  KELPO_TRY(record_event(tx, id, EventType::ServiceRequestCreated, input.staff_id));
  return reread(tx, id);
}

ServiceRequestResult<core::ServiceRequest> dismiss(db::WriteTransaction& tx, std::string_view id,
                                                   std::string_view staff_id, std::int64_t now_ms) {
  KELPO_TRY(get_pending(tx, id));
  KELPO_TRY_ASSIGN(const std::uint64_t changed,
                   tx.query("UPDATE service_request SET status = 'dismissed', handled_by = ?,"
                            " handled_at = ? WHERE id = ? AND status = 'pending'",
                            staff_id, now_ms, id)
                       .execute());
  if (changed != 1) return std::unexpected(lost_race(tx, id));
  KELPO_TRY(record_event(tx, id, EventType::ServiceRequestDismissed, staff_id));
  return reread(tx, id);
}

ServiceRequestResult<Accepted> accept(db::WriteTransaction& tx, std::string_view id,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms) {
  KELPO_TRY_ASSIGN(const auto request, get_pending(tx, id));

  std::optional<core::Order> order;
  if (request.kind == core::ServiceKind::Order) {
    KELPO_TRY_ASSIGN(
        const auto open,
        tx.query("SELECT id FROM orders WHERE table_id = ? AND status = 'open'", request.table_id)
            .fetch_optional_scalar<std::string>());
    if (open) {
      KELPO_TRY_ASSIGN(order, orders::append_lines(tx, *open, request.lines, staff_id, now_ms));
    } else {
      // The guest's note is for the staff who read the request, not for the order.
      core::OrderInput input;
      input.type = core::OrderType::DineIn;
      input.table_id = request.table_id;
      input.covers = request.covers;
      for (const auto& line : request.lines) {
        input.lines.push_back({.line = line, .item_id = std::nullopt});
      }
      KELPO_TRY_ASSIGN(order, orders::create_order(tx, input, staff_id, std::nullopt, now_ms));
    }
  }

  std::optional<std::string_view> order_id;
  if (order) order_id = order->id;
  KELPO_TRY_ASSIGN(const std::uint64_t changed,
                   tx.query("UPDATE service_request SET status = 'accepted', handled_by = ?,"
                            " handled_at = ?, order_id = ? WHERE id = ? AND status = 'pending'",
                            staff_id, now_ms, order_id, id)
                       .execute());
  if (changed != 1) return std::unexpected(lost_race(tx, id));
  KELPO_TRY(record_event(tx, id, EventType::ServiceRequestAccepted, staff_id));
  KELPO_TRY_ASSIGN(auto accepted, reread(tx, id));
  return Accepted{.request = std::move(accepted), .order = std::move(order)};
}

ServiceRequestResult<core::ServiceRequest> mark_sent(db::WriteTransaction& tx,
                                                     std::string_view id) {
  KELPO_TRY(tx.query("UPDATE service_request SET sent = 1 WHERE id = ?", id).execute());
  KELPO_TRY(record_event(tx, id, EventType::ServiceRequestSent, std::nullopt));
  return reread(tx, id);
}

}  // namespace kelpo::store::service_requests
