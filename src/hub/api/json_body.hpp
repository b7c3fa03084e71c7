#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "hub/api/http.hpp"
#include "hub/api_error/api_error.hpp"

namespace kelpo::hub {

// The largest JSON body a route reads.
inline constexpr std::size_t kJsonBodyLimit = 2 * 1024 * 1024;

// Whether the Content-Type names JSON: application/json or application/*+json (letters in any
// case), visible ASCII and tabs only, and the whole value a media type: parameters are allowed
// but each must be a token "=" a token or a quoted string.
bool is_json_media_type(const Request& request);

// The body bytes of a JSON request, or its refusal: 415 `unsupported_media_type` (body not looked
// at), 413 `invalid_json` above the limit.
std::expected<std::string_view, ApiError> json_body_bytes(const Request& request);

// The answer to a body that could not be buffered: `status` `invalid_json` with "Failed to buffer
// the request body: " and `reason` (the transport's own text, or "length limit exceeded").
ApiError body_buffer_error(std::uint16_t status, std::string_view reason);

// The answer to a body that failed to read: 400 `invalid_json` for text that is not JSON,
// 422 `invalid_body` for JSON of the wrong shape.
ApiError body_read_error(const core::json::ReadError& error);

// The one JSON body reader of route handlers: the media type, the size limit, then the record's
// own reading. Call it after the request head has been checked (device, staff session, path)
// and before the handler's own checks (permissions, validation).
template <class T>
std::expected<T, ApiError> read_json_body(const Request& request) {
  auto bytes = json_body_bytes(request);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto record = core::json::read<T>(*bytes);
  if (!record) return std::unexpected(body_read_error(record.error()));
  return std::move(*record);
}

// Reads the body as a generic JSON value (for routes without a request record).
std::expected<core::json::Json, ApiError> read_json_value(const Request& request);

}  // namespace kelpo::hub
