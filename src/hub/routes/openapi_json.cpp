#include "hub/api_error.hpp"
#include "hub/openapi/document.hpp"
#include "hub/routes/routes.hpp"

namespace kelpo::hub::routes {

void add_openapi_json(RouteTable& table, std::weak_ptr<const RouteTable> self) {
  table.add(Route{
      .method = Method::get,
      .path = "/openapi.json",
      .access = Access::public_route,
      .handler =
          [self](Request&) {
            const auto routes = self.lock();
            if (!routes) return error::internal_error().into_response();
            return Response::json(200, openapi::document_json(routes->routes()));
          },
      .operation = std::nullopt,  // the document does not describe itself
  });
}

}  // namespace kelpo::hub::routes
