#include "hub/api_error/api_error.hpp"

#include <cstdio>
#include <string>

#include "core/json/writer.hpp"

namespace kelpo::hub {

using core::json::Json;

ApiError ApiError::with_details(Json value) && {
  details = std::move(value);
  return std::move(*this);
}

ApiError ApiError::with_details(Json value) const& {
  ApiError copy = *this;
  copy.details = std::move(value);
  return copy;
}

ApiError ApiError::validation_from(
    const std::vector<std::pair<std::string_view, std::string_view>>& field_codes) {
  std::string message = "invalid input (";
  Json fields = Json::array();
  bool first = true;
  for (const auto& [field, code] : field_codes) {
    if (!first) message += ", ";
    first = false;
    message.append(field).append(": ").append(code);
    Json item = Json::object();
    item["field"] = Json(field);
    item["code"] = Json(code);
    fields.push_back(std::move(item));
  }
  message += ")";
  Json details = Json::object();
  details["fields"] = std::move(fields);
  return ApiError(422, "validation_failed", std::move(message)).with_details(std::move(details));
}

ApiError ApiError::internal(std::string_view store_error_text) {
  // Written straight to the process's standard error, not through the loggers.
  std::string line = "store error: ";
  line.append(store_error_text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return error::internal_error();
}

std::string ApiError::body() const {
  Json detail = Json::object();
  detail["code"] = Json(code);
  detail["message"] = Json(message);
  if (details) detail["details"] = *details;
  Json root = Json::object();
  root["error"] = std::move(detail);
  return core::json::to_compact(root);
}

Response ApiError::into_response() const { return Response::json(status, body()); }

namespace error {

ApiError internal_error() {
  return ApiError(500, "internal_error", "Something went wrong on the hub");
}

}  // namespace error

}  // namespace kelpo::hub
