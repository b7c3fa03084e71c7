#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/orders/cart.hpp"
#include "core/orders/order_records.hpp"
#include "core/service_requests/records.hpp"
#include "store/db/transaction.hpp"
#include "store/domain_error.hpp"
#include "store/event_type.hpp"
#include "store/service_requests/errors.hpp"
#include "store/store_error.hpp"

// What guests at a table tablet (or waiters for them) ask of the staff: an order, a waiter or the
// bill (table `service_request`). Reads take any connection (a transaction to see its own
// writes); writes take the caller's write transaction, append their `service_request.*` event
// there and never commit, so a refused or failed change leaves nothing behind. Every answer after
// a write is the request read back in that transaction, with the current names it joins.
namespace kelpo::store::service_requests {

// The request with that id, or none. Stored lines or items that do not read come back empty.
StoreResult<std::optional<core::ServiceRequest>> get(db::Connection& connection,
                                                     std::string_view id);

// Requests of one status (or of all), oldest first by creation time and then id, at most `limit`
// (the caller keeps it within 1 to 500).
StoreResult<std::vector<core::ServiceRequest>> list(db::Connection& connection,
                                                    std::optional<core::ServiceStatus> status,
                                                    std::int64_t limit);

// The request while it is pending; else `not_found` or `handled`.
ServiceRequestResult<core::ServiceRequest> get_pending(db::Connection& connection,
                                                       std::string_view id);

// A request to file; the note already trimmed (none when blank) and the shape already checked.
struct NewRequest {
  std::string_view table_id;
  core::ServiceKind kind = core::ServiceKind::Call;
  std::span<const core::CartLine> lines;  // `order` only
  std::optional<std::string_view> note;
  std::optional<std::int64_t> covers;
  std::optional<std::string_view> device_id;  // the tablet that asks
  std::optional<std::string_view> staff_id;   // the waiter who files it
};

// Files a request: the table must be live (`table_not_found`); a `call` or `bill` while one of
// the same kind is pending for the table answers that one unchanged (nothing written, no event);
// an `order`'s lines are priced now (the first refused line fails as the cart refuses it) and
// their display items kept beside them. Appends `service_request.created`.
ServiceRequestResult<core::ServiceRequest> create(db::WriteTransaction& tx, const NewRequest& input,
                                                  std::int64_t now_ms);

// Pending to dismissed by `staff_id`; appends `service_request.dismissed`. The change is
// conditioned on `pending` in SQL, so of two answers to one request exactly one takes effect.
ServiceRequestResult<core::ServiceRequest> dismiss(db::WriteTransaction& tx, std::string_view id,
                                                   std::string_view staff_id, std::int64_t now_ms);

// What an acceptance gives: the request as now stored and, for an `order`, its table's order
// with the new lines (unsent).
struct Accepted {
  core::ServiceRequest request;
  std::optional<core::Order> order;
};

// Accepts a pending request (`staff_id` none when a tablet's order is accepted automatically).
// An `order` request's lines go onto the table's open order (`order.updated`) or a new dine-in
// order with the request's covers (`order.created`), priced now against the live menu; then the
// request is marked accepted, conditioned on `pending` in SQL, and `service_request.accepted` is
// appended. Stock is not looked at and nothing is sent.
ServiceRequestResult<Accepted> accept(db::WriteTransaction& tx, std::string_view id,
                                      std::optional<std::string_view> staff_id,
                                      std::int64_t now_ms);

// Marks an accepted order request's lines as sent to the kitchen and appends
// `service_request.sent` (no staff member). The caller has just sent them.
ServiceRequestResult<core::ServiceRequest> mark_sent(db::WriteTransaction& tx, std::string_view id);

// Appends `type` for the request as it now reads, its payload the request plus `ownerStaffId`
// (the staff member of the table's open order, or null), its device the tablet that asked.
ServiceRequestResult<void> record_event(db::WriteTransaction& tx, std::string_view id,
                                        EventType type, std::optional<std::string_view> staff_id);

}  // namespace kelpo::store::service_requests
