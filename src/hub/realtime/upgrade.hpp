#pragma once

#include <optional>

#include "hub/http.hpp"

namespace kelpo::hub::realtime {

// The checks of a WebSocket opening request in their order; the first that fails is answered
// with a plain-text body, not the API error body.
std::optional<Response> handshake_refusal(const Request& request);

}  // namespace kelpo::hub::realtime
