#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/orders/order_records.hpp"
#include "core/service_requests/records.hpp"
#include "hub/api/http.hpp"
#include "hub/api/staff_session.hpp"
#include "hub/api_error/api_error.hpp"
#include "hub/printing/kitchen.hpp"
#include "store/db/transaction.hpp"

// The kitchen side of an accepted order request: whether it goes to the kitchen at all, and the
// send itself with its stock gate and ticket jobs. Both run on the acceptance's own write
// transaction, begin and commit nothing and print nothing, so a refusal leaves no acceptance, no
// send, no spent manager token and no audit row once the caller drops the transaction.
namespace kelpo::hub::service_requests {

// Whether an accepted request's lines go straight to the kitchen: only an order request that a
// live (not revoked) table tablet in `kitchen` mode asked for. A store failure is the logged 500.
std::expected<bool, ApiError> kitchen_mode(store::db::Connection& tx,
                                           const core::ServiceRequest& request, bool has_order);

// Who sends: a signed-in person with the request (for `x-override-token`), or nobody when a
// tablet's order is accepted automatically.
struct Sender {
  const staff_auth::CurrentStaff* who = nullptr;
  const Request* request = nullptr;  // set together with `who`
  bool confirm_low_stock = false;
};

struct SentRequest {
  core::ServiceRequest request;  // `sent` true
  core::Order order;             // as the send left it
  printing::KitchenJobs tickets;
};

// Sends the order's unsent lines (the request's and any a waiter left unsent): when stock is taken
// on sending, a person passes the register's stock gate (`warn` needs `confirm_low_stock`, `block`
// the role or a manager's token, audited), nobody passes only without any shortage (409
// `insufficient_stock` "Some ingredients are running low; a person has to confirm"); then the
// kitchen send, the ticket jobs of the sent lines and the request marked sent.
std::expected<SentRequest, ApiError> send_accepted(store::db::WriteTransaction& tx,
                                                   std::string_view request_id,
                                                   const core::Order& order, const Sender& sender,
                                                   std::int64_t now_ms);

}  // namespace kelpo::hub::service_requests
