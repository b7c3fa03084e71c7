#pragma once

#include <optional>

#include "hub/api/http.hpp"

namespace kelpo::hub::realtime {

// The checks of a WebSocket opening request in their order; the first that fails is answered
// with a plain-text body, not the API error body.
std::optional<Response> handshake_refusal(const Request& request);

// The same checks for a request over HTTP/2. The hub offers no extended CONNECT there, so even a
// request that passes them cannot be taken over and gets the last check's answer.
Response handshake_refusal_h2(const Request& request);

}  // namespace kelpo::hub::realtime
