#include "hub/realtime/upgrade.hpp"

#include "core/text.hpp"

namespace kelpo::hub::realtime {

namespace {

// Whether a comma-separated header value holds `token`, ignoring ASCII case.
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (core::text::ascii_iequal(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<Response> handshake_refusal(const Request& request) {
  if (request.method != Method::get) {
    return Response::text(405, "Request method must be `GET`");
  }
  if (!has_token(request.headers.find("Connection").value_or(""), "upgrade")) {
    return Response::text(400, "Connection header did not include 'upgrade'");
  }
  if (!core::text::ascii_iequal(request.headers.find("Upgrade").value_or(""), "websocket")) {
    return Response::text(400, "`Upgrade` header did not include 'websocket'");
  }
  if (!request.headers.find("Sec-WebSocket-Key")) {
    return Response::text(400, "`Sec-WebSocket-Key` header missing");
  }
  if (request.headers.find("Sec-WebSocket-Version") != std::optional<std::string_view>("13")) {
    return Response::text(400, "`Sec-WebSocket-Version` header did not include '13'");
  }
  return std::nullopt;
}

Response handshake_refusal_h2(const Request& request) {
  if (request.method_name != "CONNECT") {
    return Response::text(405, "Request method must be `CONNECT`");
  }
  if (request.headers.find("Sec-WebSocket-Version") != std::optional<std::string_view>("13")) {
    return Response::text(400, "`Sec-WebSocket-Version` header did not include '13'");
  }
  return Response::text(
      426, "WebSocket request couldn't be upgraded since no upgrade state was present");
}

}  // namespace kelpo::hub::realtime
