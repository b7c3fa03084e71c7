#pragma once

#include "hub/api/api_error.hpp"
#include "store/service_requests.hpp"

// The conversion of service request errors, which lives with every other in error_map.cpp; kept
// in a header of its own so that only the routes that meet these errors see the store's types.
namespace kelpo::hub::error {

// Service requests: 404 `not_found` "No such request", 409 `request_handled` "Someone already
// took care of this request", 422 `tableId` `unknown` for a table that is gone; the order's and
// the cart's refusals as their own conversions answer them; store failures are logged 500s.
ApiError map_service_requests_error(const store::service_requests::ServiceRequestError& error);

}  // namespace kelpo::hub::error

namespace kelpo::hub {

template <>
struct ApiErrorFrom<store::service_requests::ServiceRequestError> {
  static ApiError convert(const store::service_requests::ServiceRequestError& e) {
    return error::map_service_requests_error(e);
  }
};

}  // namespace kelpo::hub
