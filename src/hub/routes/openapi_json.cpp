#include "hub/routes/openapi_json.hpp"

#include "hub/api/openapi/document.hpp"

namespace kelpo::hub::routes {

namespace {

Result get_openapi_json(Context& ctx) {
  return Response::json(200, openapi::document_json(ctx.routes().routes()));
}

}  // namespace

void add_openapi_json(RouteTable& table) {
  table.add(Route{
      .method = Method::get,
      .path = "/openapi.json",
      .access = public_route(),
      .needs_store = false,
      .handler = get_openapi_json,
      .operation = std::nullopt,  // the document does not describe itself
  });
}

}  // namespace kelpo::hub::routes
