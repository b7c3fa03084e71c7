#include "hub/errors/service_requests.hpp"

#include "hub/errors/orders.hpp"

namespace kelpo::hub::error {

ApiError map_service_requests_error(const store::service_requests::ServiceRequestError& e) {
  using Kind = store::service_requests::ServiceRequestError::Kind;
  switch (e.kind()) {
    case Kind::not_found:
      return no_such("request");
    case Kind::table_not_found:
      return field_error("tableId", "unknown");
    case Kind::handled:
      return ApiError(409, "request_handled", "Someone already took care of this request");
    case Kind::orders:
      return map_orders_error(*e.orders());
    case Kind::store:
      break;
  }
  return store_failure(e, "service request change failed");
}

}  // namespace kelpo::hub::error
