#include "hub/api/auth.hpp"

#include <utility>

#include "core/digest.hpp"
#include "hub/api/current_device.hpp"
#include "hub/api/token.hpp"
#include "hub/api_error/api_error.hpp"

namespace kelpo::hub::auth {

namespace {

Response unauthorized() { return ApiError(401, "unauthorized", "Missing or invalid device token"); }

}  // namespace

std::optional<std::string_view> bearer_token(const Request& request) {
  const auto header = request.headers.find("authorization");
  if (!header) return std::nullopt;
  for (const char c : *header) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return std::nullopt;
  }
  constexpr std::string_view kScheme = "Bearer ";
  if (header->size() < kScheme.size() || !header->starts_with(kScheme)) return std::nullopt;
  return header->substr(kScheme.size());
}

bool tokens_equal(std::string_view a, std::string_view b) {
  return core::constant_time_equal(a, b);
}

bool kind_allows(std::string_view kind, const Route* route) {
  if (route == nullptr) return KindSet{kRegister, kMobile}.contains(kind);
  return route->access.kinds.contains(kind);
}

HeadCheck require_device(std::shared_ptr<const ServerState> state) {
  return [state = std::move(state)](Request& request) -> std::optional<Response> {
    const auto token = bearer_token(request);
    if (!token) return unauthorized();
    if (!request.from_network) {
      // The hub's own interface: only the local token, and no database access.
      if (!tokens_equal(*token, state->local_token)) return unauthorized();
      request.device.reset();
      return std::nullopt;
    }
    // A paired device: looked up by the hash of its token on every request.
    if (!state->find_device) return unauthorized();
    auto device = state->find_device(hash_token(*token), request.peer);
    if (!device) return unauthorized();
    if (!kind_allows(device->kind, request.route)) {
      return ApiError(403, "forbidden",
                      "This device can't do that. Use a register or the waiter app.");
    }
    request.device = std::move(device);
    return std::nullopt;
  };
}

}  // namespace kelpo::hub::auth
