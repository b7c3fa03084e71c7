#include "hub/api/json_body.hpp"

#include <optional>
#include <string>
#include <utility>

#include "hub/errors/common.hpp"

namespace kelpo::hub {

namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

bool is_token_char(char c) {
  static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?={} \t";
  const auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b < 0x7f && kSpecials.find(c) == std::string_view::npos;
}

// Reads a token at `at`; empty when there is none.
std::string_view take_token(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_token_char(text[at])) ++at;
  return text.substr(start, at - start);
}

// Reads a quoted-string at `at` (which holds the opening quote); false when it never closes.
// The header holds only visible ASCII and tabs, so every byte left is qdtext or escapable.
bool take_quoted(std::string_view text, std::size_t& at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '"') {
      ++at;
      return true;
    }
    if (text[at] == '\\' && ++at == text.size()) return false;
  }
  return false;
}

// The type and subtype of a media type, when the whole value parses as one:
//   type "/" subtype *( OWS ";" OWS [ token "=" ( token / quoted-string ) ] )
// with blanks allowed around the whole value.
std::optional<std::pair<std::string_view, std::string_view>> parse_media_type(
    std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_ows(text[at])) ++at;
  const auto type = take_token(text, at);
  if (type.empty() || at == text.size() || text[at] != '/') return std::nullopt;
  ++at;
  const auto subtype = take_token(text, at);
  if (subtype.empty()) return std::nullopt;
  while (true) {
    while (at < text.size() && is_ows(text[at])) ++at;
    if (at == text.size()) return std::pair{type, subtype};
    if (text[at] != ';') return std::nullopt;
    ++at;
    while (at < text.size() && is_ows(text[at])) ++at;
    if (at == text.size() || text[at] == ';') continue;  // an empty parameter
    if (take_token(text, at).empty() || at == text.size() || text[at] != '=') return std::nullopt;
    ++at;
    if (at < text.size() && text[at] == '"') {
      if (!take_quoted(text, at)) return std::nullopt;
    } else if (take_token(text, at).empty()) {
      return std::nullopt;
    }
  }
}

}  // namespace

bool is_json_media_type(const Request& request) {
  const auto header = request.headers.find("content-type");
  if (!header) return false;
  for (const char c : *header) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return false;
  }
  const auto media = parse_media_type(*header);
  if (!media) return false;
  const auto [type, subtype] = *media;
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
    return std::unexpected(body_buffer_error(413, "length limit exceeded"));
  }
  return std::string_view(request.body);
}

ApiError body_buffer_error(std::uint16_t status, std::string_view reason) {
  std::string message = "Failed to buffer the request body: ";
  message.append(reason);
  return ApiError(status, "invalid_json", std::move(message));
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
