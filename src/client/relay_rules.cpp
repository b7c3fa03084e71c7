#include "client/relay_rules.hpp"

#include "core/digest.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"

namespace kelpo::client::relay {

namespace {

bool visible_ascii(std::string_view text, bool tab_allowed) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\t' && tab_allowed) continue;
    if (b < 0x20 || b > 0x7e) return false;
  }
  return true;
}

// "*" stands for one path segment (an id).
struct SlowRoute {
  std::string_view method;
  std::string_view path;
};
constexpr SlowRoute kPrintingRoutes[] = {
    {"POST", "/api/v1/orders/*/send"},    {"POST", "/api/v1/orders/*/payments"},
    {"POST", "/api/v1/orders/*/receipt"}, {"POST", "/api/v1/payments/*/refunds"},
    {"POST", "/api/v1/service-requests"}, {"POST", "/api/v1/service-requests/*/accept"},
    {"POST", "/api/v1/shifts/*/close"},   {"POST", "/api/v1/shifts/*/report/print"},
    {"POST", "/api/v1/printers/*/test"},  {"POST", "/api/v1/drawer/open"},
    {"GET", "/api/v1/printers/status"},   {"GET", "/api/v1/printers/bluetooth"},
};

bool path_matches(std::string_view pattern, std::string_view path) {
  for (;;) {
    const auto pattern_end = pattern.find('/');
    const auto path_end = path.find('/');
    const auto want = pattern.substr(0, pattern_end);
    const auto got = path.substr(0, path_end);
    if (want == "*" ? got.empty() : want != got) return false;
    if (pattern_end == std::string_view::npos || path_end == std::string_view::npos) {
      return pattern_end == path_end;
    }
    pattern.remove_prefix(pattern_end + 1);
    path.remove_prefix(path_end + 1);
  }
}

}  // namespace

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

bool is_socket_request(std::string_view path, std::string_view upgrade) {
  return path.size() >= 3 && path.ends_with("/ws") && visible_ascii(upgrade, false) &&
         core::text::ascii_iequal(upgrade, "websocket");
}

bool exempt_from_token(std::string_view method, std::string_view path) {
  return method == "OPTIONS" || path == "/api/v1/health" || path == "/api/v1/openapi.json";
}

bool authorization_matches(std::string_view header, std::string_view local_token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (!visible_ascii(header, true) || !header.starts_with(kScheme)) return false;
  return core::constant_time_equal(header.substr(kScheme.size()), local_token);
}

bool may_print(std::string_view method, std::string_view path) {
  for (const auto& route : kPrintingRoutes) {
    if (route.method == method && path_matches(route.path, path)) return true;
  }
  return false;
}

std::string error_body(std::string_view code, std::string_view message) {
  core::json::Json error = core::json::Json::document_object();
  error["code"] = code;
  error["message"] = message;
  core::json::Json body = core::json::Json::object();
  body["error"] = std::move(error);
  return core::json::to_compact(body);
}

HelloVerdict check_hello(std::string_view text, std::string_view local_token,
                         std::string_view device_token) {
  auto parsed = core::json::parse(text);
  if (!parsed) return {HelloVerdict::Kind::not_json, {}};
  if (!parsed->is_object()) return {HelloVerdict::Kind::unauthorized, {}};
  const auto* type = parsed->find("type");
  const auto* token = parsed->find("token");
  if (type == nullptr || !type->is_string() || type->as_string() != "hello" || token == nullptr ||
      !token->is_string() || !core::constant_time_equal(token->as_string(), local_token)) {
    return {HelloVerdict::Kind::unauthorized, {}};
  }
  // A parsed object keeps its members sorted by name, so the rewritten hello comes out in
  // ascending key order.
  core::json::Object members = parsed->as_object();
  members.set("token", std::string(device_token));
  return {HelloVerdict::Kind::accepted,
          core::json::to_compact(core::json::Json(std::move(members)))};
}

}  // namespace kelpo::client::relay
