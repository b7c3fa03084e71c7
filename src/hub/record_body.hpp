#pragma once

#include <expected>

#include "core/json/read.hpp"
#include "hub/api_error.hpp"
#include "hub/http.hpp"
#include "hub/json_body.hpp"

namespace kelpo::hub {

// Reads a JSON request body as the record T: 415 and 413 as json_body_bytes answers them,
// 400 `invalid_json` or 422 `invalid_body` when the text does not read as a T.
template <class T>
std::expected<T, ApiError> read_record(const Request& request) {
  auto bytes = json_body_bytes(request);
  if (!bytes) return std::unexpected(bytes.error());
  auto record = core::json::read<T>(*bytes);
  if (!record) return std::unexpected(body_read_error(record.error()));
  return std::move(*record);
}

}  // namespace kelpo::hub
