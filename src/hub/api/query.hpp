#pragma once

#include <expected>

#include "core/json/query.hpp"
#include "hub/api/http.hpp"

namespace kelpo::hub {

// A route's query record. A query that cannot be read is answered by the HTTP layer's own form:
// 400 with a plain-text body beginning "Failed to deserialize query string", not the error body.
// Unknown names are ignored.
template <class T>
std::expected<T, Response> read_query(const Request& request) {
  auto record = core::json::read_query<T>(request.query);
  if (!record) return std::unexpected(Response::text(400, record.error().text()));
  return std::move(*record);
}

}  // namespace kelpo::hub
