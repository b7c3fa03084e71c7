#include "hub/json_body.hpp"

#include "hub/error_map.hpp"

namespace kelpo::hub {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?={} \t";
  const auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b < 0x7f && kSpecials.find(c) == std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

}  // namespace

bool is_json_media_type(const Request& request) {
  const auto header = request.headers.find("content-type");
  if (!header) return false;
  for (const char c : *header) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return false;
  }
  const auto essence = trim(header->substr(0, header->find(';')));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const auto type = essence.substr(0, slash);
  const auto subtype = essence.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return false;
  return iequals(type, "application") &&
         (iequals(subtype, "json") ||
          (subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json")));
}

std::expected<std::string_view, ApiError> json_body_bytes(const Request& request) {
  if (!is_json_media_type(request)) {
    return std::unexpected(ApiError(415, "unsupported_media_type",
                                    "Expected request with `Content-Type: application/json`"));
  }
  if (request.body_too_large || request.body.size() > kJsonBodyLimit) {
    return std::unexpected(
        ApiError(413, "invalid_json", "Failed to buffer the request body: length limit exceeded"));
  }
  return std::string_view(request.body);
}

ApiError body_read_error(const core::json::ReadError& error) {
  return error::map_read_error(error);
}

std::expected<core::json::Json, ApiError> read_json_value(const Request& request) {
  auto bytes = json_body_bytes(request);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = core::json::parse(*bytes);
  if (!value) return std::unexpected(body_read_error(value.error()));
  return std::move(*value);
}

}  // namespace kelpo::hub
