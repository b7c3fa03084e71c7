#pragma once

#include "hub/errors/common.hpp"
#include "store/service_requests/errors.hpp"

// Guests' service requests: each refusal as the API answers it (status, code, message, details).
namespace kelpo::hub::error {

// Service requests: 404 `not_found` "No such request", 409 `request_handled` "Someone already
// took care of this request", 422 `tableId` `unknown` for a table that is gone; the order's and
// the cart's refusals as their own conversions answer them; store failures are logged 500s.
ApiError map_service_requests_error(const store::service_requests::ServiceRequestError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::service_requests::ServiceRequestError>
    : ConvertedBy<error::map_service_requests_error> {};

}  // namespace kelpo::hub
